/*
 * Runs the production line as a loop of short rounds on one thread, with each device's operation
 * on a thread of its own. A round looks at the ports when due, collects ended devices, hands out
 * serials, starts new devices and shows the tally, then pauses. The station's state belongs to the
 * looping thread; what crosses between threads is the mutex-guarded serials, the cut signal and a
 * device's end, published by its atomic flag. The run returns once the station is ending and no
 * device is in progress.
 */
#include "station/station.h"

#include <algorithm>
#include <exception>

namespace brindle::station {
namespace {

// How often the station looks for ended devices, serials and stops between two looks.
constexpr std::chrono::milliseconds kRound{50};

// Why the line halted: the failures in a row, by their common reason where they share their end.
std::string halt_reason(const std::vector<DeviceEnd>& streak) {
    const DeviceEnd& last = streak.back();
    const bool alike = std::all_of(streak.begin(), streak.end(), [&](const DeviceEnd& end) {
        return end.outcome == last.outcome;
    });
    return std::to_string(streak.size()) + " devices in a row" +
           (alike ? ": " : " failed, the last: ") + last.reason +
           "; check the fixture, the rate and the image";
}

}  // namespace

void CutSignal::raise() {
    {
        // Setting the flag under the lock keeps a waiter from checking it, missing the
        // notification and sleeping on until its timeout.
        std::lock_guard lock(mutex_);
        cut_ = true;
    }
    raised_.notify_all();
}

bool CutSignal::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return raised_.wait_for(lock, timeout, [this] { return cut_; });
}

Station::Station(StationParts parts, StationRules rules, StationDisplay& display)
    : parts_(std::move(parts)), rules_(rules), display_(display), rule_(rules.timing.settle) {}

Station::~Station() {
    if (devices_.empty()) {
        return;
    }
    cut_.raise();
    for (Device& device : devices_) {
        if (device.thread.joinable()) {
            device.thread.join();
        }
    }
}

void Station::give_serial(std::string serial) {
    std::lock_guard lock(serials_mutex_);
    serials_.push_back(std::move(serial));
}

void Station::serials_ended() {
    std::lock_guard lock(serials_mutex_);
    serials_ended_ = true;
}

void Station::run(const std::function<bool(std::chrono::milliseconds)>& wait_for_stop) {
    auto next_look = Clock::now();
    while (true) {
        const auto now = Clock::now();
        if (now >= next_look) {
            next_look = now + rules_.timing.look;
            look(now);
        }
        // Ended devices come first: a failure that halts the line then already bars new devices in
        // this same round.
        take_ended();
        take_serials();
        take_new(now);
        show_tally();
        // A failing record is left out of this test, since it can recover; the three conditions
        // named here are never reset.
        const bool ending = stops_ > 0 || halted_ || no_more_serials_;
        if (ending && devices_.empty()) {
            return;
        }
        if (wait_for_stop(kRound)) {
            stop();
        }
    }
}

void Station::look(Clock::time_point now) {
    rule_.seen(now, parts_.look());
    if (!parts_.record_failure) {
        return;
    }
    if (std::string failure = parts_.record_failure(); failure != record_failure_) {
        record_failure_ = std::move(failure);
        display_.show(happened::RecordFailing{record_failure_});
    }
}

void Station::take_ended() {
    for (auto it = devices_.begin(); it != devices_.end();) {
        if (!it->ended) {
            ++it;
            continue;
        }
        it->thread.join();
        rule_.ended(it->start.port);
        const DeviceEnd& end = it->end;
        (end.completed ? completed_ : failed_) += 1;
        display_.show(
            happened::DeviceEnded{it->start.number, it->start.port, it->start.unit_serial, end});
        halt_when_due(end);
        // end refers into this node, so the node is erased only after the last use of it.
        it = devices_.erase(it);
    }
}

void Station::halt_when_due(const DeviceEnd& end) {
    if (end.completed) {
        streak_.clear();
        return;
    }
    if (end.cut) {
        return;  // the operator's stop, not the line's failure
    }
    // With halt_after at 3, two failures, a completion and a failure leave a streak of one; two
    // more failures in a row then halt the line.
    streak_.push_back(end);
    if (rules_.halt_after > 0 && !halted_ && stops_ == 0 &&
        streak_.size() >= static_cast<std::size_t>(rules_.halt_after)) {
        halted_ = true;
        display_.show(happened::Halted{halt_reason(streak_)});
    }
}

bool Station::takes_new() const {
    return stops_ == 0 && !halted_ && !no_more_serials_ && record_failure_.empty();
}

void Station::take_serials() {
    bool ended = false;
    {
        // The lock covers only the move, so give_serial is not held up while devices start or
        // events are shown.
        std::lock_guard lock(serials_mutex_);
        for (std::string& serial : serials_) {
            unanswered_.push_back(std::move(serial));
        }
        serials_.clear();
        ended = serials_ended_;
    }
    if (!takes_new()) {
        // Devices not yet begun are not taken once the station takes no new one.
        for (const std::string& port : asking_) {
            // Going idle does not make the port fresh: the plug rule still wants the same device
            // unplugged before it is taken again.
            rule_.ended(port);
        }
        asking_.clear();
        asked_ = false;
        return;
    }
    // Serials typed ahead answer the questions in order, as they come.
    while (!asking_.empty() && !unanswered_.empty()) {
        const std::string port = asking_.front();
        asking_.pop_front();
        asked_ = false;
        start(port, std::move(unanswered_.front()));
        unanswered_.pop_front();
    }
    if (!asking_.empty() && unanswered_.empty() && ended) {
        no_more_serials_ = true;
        display_.show(happened::SerialsEnded{asking_.front()});
        for (const std::string& port : asking_) {
            rule_.ended(port);
        }
        asking_.clear();
        asked_ = false;
        return;
    }
    if (!asking_.empty() && !asked_) {
        asked_ = true;
        display_.show(happened::SerialWanted{asking_.front()});
    }
}

void Station::take_new(Clock::time_point now) {
    if (!takes_new()) {
        return;
    }
    for (const std::string& port : rule_.ready(now)) {
        // Marked busy at once, even if it only waits for a serial, so that the next round does not
        // offer the port again.
        rule_.started(port);
        if (rules_.scan_serial) {
            asking_.push_back(port);
        } else {
            start(port, "");
        }
    }
    // A second pass puts the question, or uses a serial typed ahead, in this round instead of the
    // next.
    if (rules_.scan_serial) {
        take_serials();
    }
}

void Station::start(const std::string& port, std::string unit_serial) {
    // A list node never moves, so the thread may keep this reference while other devices come and
    // go.
    Device& device = devices_.emplace_back();
    device.start = DeviceStart{++started_, port, std::move(unit_serial)};
    // With serials scanned the port was marked already; marking it again notes the USB serial
    // number present now, should it have changed during the wait.
    rule_.started(port);
    display_.show(happened::DeviceStarted{device.start.number, port, device.start.unit_serial});
    const auto began = Clock::now();
    device.thread = std::thread([&device, began, this] {
        // Nothing may escape the thread: an unexpected failure is this device's end.
        try {
            device.end = parts_.operate(device.start, cut_);
        } catch (const std::exception& error) {
            device.end = DeviceEnd{false, false, "device_error",
                                   std::string("the operation failed: ") + error.what(), 0};
        } catch (...) {
            device.end = DeviceEnd{false, false, "device_error", "the operation failed", 0};
        }
        if (device.end.seconds <= 0) {
            device.end.seconds = std::chrono::duration<double>(Clock::now() - began).count();
        }
        // Written last: take_ended reads end only after seeing this flag, and the atomic store
        // makes the finished result visible to it.
        device.ended = true;
    });
}

void Station::stop() {
    ++stops_;
    if (stops_ == 1) {
        display_.show(happened::Finishing{devices_.size()});
    } else if (stops_ == 2) {
        display_.show(happened::Cutting{devices_.size()});
        cut_.raise();
    }
}

void Station::show_tally() {
    const happened::Tally tally{devices_.size(),
                                completed_,
                                failed_,
                                rule_.done(),
                                stops_ > 0 && !devices_.empty(),
                                halted_,
                                !record_failure_.empty()};
    // tally_shown_ lets the first tally through even when it is all zeros and equals the default.
    if (tally_shown_ && tally == tally_) {
        return;
    }
    tally_ = tally;
    tally_shown_ = true;
    display_.show(tally);
}

}  // namespace brindle::station
