/*
 * Compares each timed listing of the serial ports with the last one accepted and signals the
 * difference. The vector last is the shared base: poll and list_now both replace it, and after
 * list_now the next poll reports only what has changed since. Failures of a timed listing become a
 * signal, while those of list_now go to its caller. follow_ports needs no watcher: it turns any
 * listing and the current choice into the entries to show.
 */
#include "ui/port_watcher.h"

#include <algorithm>
#include <exception>

namespace brindle {

namespace {

bool lists(const std::vector<PortRecord>& ports, const std::string& name) {
    return std::any_of(ports.begin(), ports.end(),
                       [&](const PortRecord& port) { return port.name == name; });
}

// Order counts as well: the same ports listed in another order are a change, though none appeared
// or vanished. The text is compared too, so another adapter under an old name is noticed.
bool same_ports(const std::vector<PortRecord>& a, const std::vector<PortRecord>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PortRecord& x, const PortRecord& y) {
                          return x.name == y.name && port_choice_text(x) == port_choice_text(y);
                      });
}

}  // namespace

QString gone_port_text(const QString& name) {
    return name + " (not connected)";
}

PortEntries follow_ports(const std::vector<PortRecord>& listed, const QString& chosen) {
    PortEntries result;
    for (const PortRecord& port : listed) {
        const QString name = QString::fromStdString(port.name);
        if (name == chosen) {
            // The size before the push is the index this entry will get: for the second port
            // listed it is 1.
            result.chosen = static_cast<int>(result.entries.size());
        }
        result.entries.push_back({QString::fromStdString(port_choice_text(port)), name});
    }
    // A choice not found goes to the end: with two ports listed it becomes entry 2.
    if (!chosen.isEmpty() && result.chosen < 0) {
        result.chosen = static_cast<int>(result.entries.size());
        result.entries.push_back({gone_port_text(chosen), chosen, true});
    } else if (result.chosen < 0 && !result.entries.empty()) {
        result.chosen = 0;
    }
    return result;
}

PortWatcher::PortWatcher(Lister lister, QObject* parent, std::chrono::milliseconds interval)
    : QObject(parent), lister(std::move(lister)) {
    timer.setInterval(interval);
    connect(&timer, &QTimer::timeout, this, &PortWatcher::poll);
}

void PortWatcher::start() {
    // The first listing comes one interval later, not at once.
    timer.start();
}

void PortWatcher::stop() {
    timer.stop();
}

std::vector<PortRecord> PortWatcher::list_now() {
    // If the lister throws, last and last_failure keep their values.
    last = lister();
    last_failure.clear();
    return last;
}

void PortWatcher::report_failure(const QString& reason) {
    if (reason != last_failure) {
        last_failure = reason;
        emit failed(reason);
    }
}

void PortWatcher::poll() {
    std::vector<PortRecord> now;
    try {
        now = lister();
    } catch (const std::exception& error) {
        report_failure(QString::fromLocal8Bit(error.what()));
        return;
    } catch (...) {
        // A timer's work must not let anything escape into the event loop.
        report_failure("unknown error");
        return;
    }
    // After a success the same failure counts as new and is reported again.
    last_failure.clear();
    if (same_ports(now, last)) {
        return;
    }
    QStringList appeared;
    QStringList vanished;
    for (const PortRecord& port : now) {
        if (!lists(last, port.name)) {
            appeared << QString::fromStdString(port_choice_text(port));
        }
    }
    for (const PortRecord& port : last) {
        if (!lists(now, port.name)) {
            vanished << QString::fromStdString(port.name);
        }
    }
    // Replaced before the signal, so a slot that calls listed sees the new ports.
    last = std::move(now);
    emit changed(appeared, vanished);
}

}  // namespace brindle
