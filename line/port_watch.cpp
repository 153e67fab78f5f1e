/*
 * Takes one look at a time at the ports a station waits for. look() expands the selectors into
 * names, keeps those present now, and drops a second name for a device already seen. The system's
 * list is fetched on first need and shared by the whole look, then discarded, so the next look
 * sees fresh ports. check() is static and can refuse bad selectors before a watch exists.
 */
#include "line/port_watch.h"

#include <optional>
#include <set>

#include "line/device_recorder.h"
#include "line/port_presence.h"
#include "line/port_selector.h"
#include "port/port_factory.h"

namespace brindle {

PortWatch::PortWatch(std::vector<std::string> selectors, Lister list)
    : selectors_(std::move(selectors)), list_(std::move(list)) {}

std::string PortWatch::check(const std::vector<std::string>& selectors) {
    for (const std::string& selector : selectors) {
        if (const PortKind& kind = port_kind(selector); !kind.is_device()) {
            return "a station waits for devices plugged into this computer; " + selector + " is " +
                   std::string(kind.what) +
                   ", which is never plugged in: flash it without "
                   "--station";
        }
        if (is_identity(selector)) {
            // An empty list is enough: only a malformed selector gives an error, not one that
            // matches nothing.
            if (std::string error = identity_matches(selector, {}).error; !error.empty()) {
                return error;
            }
        }
    }
    return "";
}

// The caller owns listed, so it can see afterwards whether the list was read and reuse it.
std::vector<std::string> PortWatch::matched_names(std::optional<std::vector<PortRecord>>& listed) {
    const auto list = [&]() -> const std::vector<PortRecord>& {
        if (!listed) {
            listed = list_();
        }
        return *listed;
    };
    std::vector<std::string> names;
    for (const std::string& selector : selectors_) {
        if (is_identity(selector)) {
            // The error is dropped here, so a malformed identity simply matches nothing; check()
            // is what reports it.
            const PortSelection matched = identity_matches(selector, list());
            names.insert(names.end(), matched.ports.begin(), matched.ports.end());
        } else if (has_wildcards(selector)) {
            const std::vector<std::string> found = names_matching(selector, [&] { return list(); });
            names.insert(names.end(), found.begin(), found.end());
        } else {
            names.push_back(port_name_of(selector));
        }
    }
    return names;
}

std::vector<station::SeenPort> PortWatch::look() {
    std::optional<std::vector<PortRecord>> listed;
    std::vector<station::SeenPort> seen;
    std::set<std::string> devices;
    for (const std::string& name : matched_names(listed)) {
        const std::optional<PortPresence> presence = port_presence(name);
        // An absent port is skipped before its device is recorded. The insertion fails for a
        // device already seen, so the earliest selector's name wins.
        if (!presence || !devices.insert(presence->device).second) {
            continue;
        }
        // A look by plain paths alone does not read the list just for serial numbers; they stay
        // empty then.
        seen.push_back(
            {name, presence->instance, listed ? device_facts(name, *listed).serial_number : ""});
    }
    present_ = seen.size();
    return seen;
}

}  // namespace brindle
