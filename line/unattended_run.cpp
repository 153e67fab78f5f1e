#include "line/unattended_run.h"

#include <variant>

#include "base/overloaded.h"
#include "base/text_format.h"
#include "port/port_choice.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

UnattendedRun::UnattendedRun(const OperatorChoices& choices, RunOutput& output,
                             const RunTiming& timing)
    : started_(Clock::now()),
      choices_(choices),
      output_(output),
      last_activity_(started_),
      watch_(timing.watch),
      stopped_gap_(timing.engine.stopped_gap),
      // Nobody reads the steps as they come: the device's pauses stay, the operator's go.
      engine_({*this, *this}, timing.engine.unattended()) {}

ExitCode UnattendedRun::run(const StopWait& wait_for_stop) {
    if (const auto refusal = engine_.start_flashing(choices_)) {
        return finish(refused(*refusal));
    }
    auto last_turn = Clock::now();
    for (;;) {
        const std::string stop = wait_for_stop(watch_.interval);
        std::optional<Ending> end;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            // A stop of the program (SIGSTOP, Ctrl+Z) or a machine that slept is no silence of the
            // device: the give-up counts afresh, while the engine reads what waited on the line.
            if (now - last_turn >= stopped_gap_) {
                last_activity_ = now;
            }
            last_turn = now;
            end = ending(now);
            if (!end && !stop.empty() && ended_ && ended_->outcome == Outcome::completed) {
                end = Ending{ExitCode::Completed, completion_message()};
            }
        }
        if (!end && !stop.empty()) {
            // A stop (SIGINT, SIGTERM, SIGQUIT, the station's Stop now) ends the operation as the
            // window's Done does; the end the stop reports says how far the device had come.
            engine_.stop_flashing();
            std::lock_guard lock(mutex_);
            end = Ending{ExitCode::Interrupted, interruption_message(stop)};
        }
        if (end) {
            return finish(*end);
        }
    }
}

ExitCode UnattendedRun::finish(const Ending& end) {
    // Every end takes the threads down and closes the port before the program says how it ended.
    engine_.shutdown();
    std::lock_guard lock(mutex_);
    flush_progress();
    result_ = PortResult{
        .port = choices_.port(),
        .code = end.code,
        .message = end.message,
        .seconds = seconds_since(started_),
        .bytes = end.code == ExitCode::Completed ? image_.bytes : bytes_acknowledged(),
        .sha256 = image_.sha256,
        .image_bytes = image_.bytes,
        .ended = ended_,
    };
    output_.result(result_);
    return end.code;
}

UnattendedRun::Ending UnattendedRun::refused(const StartRefusal& refusal) const {
    const ExitCode code = exit_code_for(refusal.reason);
    // A firmware path whose status could not be read comes with the system's reason.
    if (!refusal.detail.empty()) {
        return Ending{code, "cannot use the firmware file: " + refusal.detail};
    }
    const std::string text = refusal_text(refusal.reason);
    switch (refusal.reason) {
        case StartRefusal::Reason::firmware_file_missing:
            return Ending{code, text + ": " + choices_.firmware_path};
        case StartRefusal::Reason::no_port:
        case StartRefusal::Reason::no_firmware_file:
        case StartRefusal::Reason::no_rate:
            break;
    }
    return Ending{code, text};
}

std::string UnattendedRun::completion_message() const {
    const std::string port = choices_.port();
    const std::string seconds = seconds_text(seconds_since(started_));
    switch (choices_.operation) {
        case OperationKind::flash:
            return "firmware flashed into " + port + ": " + with_thousands(image_.bytes) +
                   " bytes in " + seconds + " s";
        case OperationKind::factory_reset:
            return "factory reset completed on " + port + " in " + seconds + " s";
    }
    return {};
}

std::string UnattendedRun::interruption_message(const std::string& stop) const {
    const std::string by = "interrupted by " + stop;
    const std::string bytes = with_thousands(image_.bytes) + " bytes";
    if (reached().install_acknowledged) {
        return by + " after the device acknowledged the install: all " + bytes +
               " were acknowledged and the device was told to install them; it had not yet "
               "confirmed leaving the bootloader when the port was closed";
    }
    if (reached().all_acknowledged) {
        return by + " after the device acknowledged every package (" + bytes +
               "); the install it was told to start was not acknowledged, and the port was "
               "closed";
    }
    return by + ": the operation was stopped and the port closed";
}

Milestones UnattendedRun::reached() const {
    return ended_ ? ended_->reached : Milestones{};
}

std::uint64_t UnattendedRun::bytes_acknowledged() const {
    return reached().all_acknowledged ? image_.bytes : acknowledged_;
}

std::optional<UnattendedRun::Ending> UnattendedRun::reported_ending() const {
    if (!ended_) {
        return std::nullopt;
    }
    const std::string& reason = ended_->reason;
    const ExitCode code = exit_code_for(ended_->outcome);
    switch (ended_->outcome) {
        case Outcome::completed:
            return Ending{code, completion_message()};
        case Outcome::timed_out:
            return Ending{code, "the operation ran out of time: " + reason};
        case Outcome::file_refused:
            return Ending{code, "cannot use the firmware file: " + reason};
        case Outcome::port_failure:
            return Ending{code, "cannot open the port: " + reason};
        case Outcome::no_answer:
            return Ending{code, "no answer from the bootloader on " + choices_.port() + " at " +
                                    (choices_.rate ? choices_.rate->text() : std::string("no")) +
                                    " baud: " + std::to_string(ended_->boot_requests) +
                                    " boot requests went unanswered (is the device connected and "
                                    "powered, and does its bootloader use this rate?)"};
        case Outcome::stopped:
            return Ending{code, "the operation was stopped"};
        case Outcome::device_error:
            break;
    }
    return Ending{code, "the operation failed: " + reason};
}

std::optional<UnattendedRun::Ending> UnattendedRun::ending(Clock::time_point now) {
    // An operation that has ended gives the controls back once the port is closed, or at once
    // when it never opened; where the window would wait for Done the command line gives up.
    if (ended_ && (controls_back_ || ended_->outcome == Outcome::no_answer)) {
        return reported_ending();
    }
    if (now - last_activity_ >= watch_.no_progress_limit) {
        if (auto reported = reported_ending()) {
            return reported;
        }
        return Ending{ExitCode::TimedOut,
                      "no progress for " + std::to_string(watch_.no_progress_limit.count()) +
                          " s (last log line: \"" + last_line_ +
                          "\"): the operation was given up and the port closed"};
    }
    return std::nullopt;
}

void UnattendedRun::note_activity() {
    last_activity_ = Clock::now();
}

void UnattendedRun::flush_progress() {
    if (progress_pending_) {
        progress_pending_ = false;
        output_.progress(progress_);
    }
}

void UnattendedRun::show(DisplayEvent event) {
    const std::string time =
        std::holds_alternative<shown::LogLine>(event) ? time_of_day() : std::string();
    std::lock_guard lock(mutex_);
    std::visit(overloaded{
                   [&](const shown::LogLine& item) {
                       flush_progress();
                       note_activity();
                       log(time, item);
                   },
                   [&](const shown::Status& item) {
                       flush_progress();
                       note_activity();
                       output_.status(item.text, item.tone);
                   },
                   [&](const shown::Progress& item) {
                       flush_progress();
                       progress_.percent = item.percent;
                       progress_pending_ = true;
                   },
                   [&](const shown::ImageLoaded& item) {
                       image_ = item;
                       progress_.total_bytes = item.bytes;
                   },
                   [&](const shown::Packages& item) { packages(item); },
                   // The offset is the last of a package's reports: the step is complete.
                   [&](const shown::Offset&) { flush_progress(); },
                   // The rate is on the command line and in the "Connected" line; there is no
                   // status row for it.
                   [](const shown::LineRate&) {},
                   // The end carries the same milestones.
                   [](const shown::Reached&) {},
                   [&](const shown::Controls& item) {
                       // There are no controls to take away; their return ends the operation.
                       if (item.enabled) {
                           flush_progress();
                           note_activity();
                           controls_back_ = true;
                       }
                   },
                   [&](const shown::Ended& item) {
                       note_activity();
                       ended_ = item;
                   },
               },
               event);
}

void UnattendedRun::log(const std::string& time, const shown::LogLine& line) {
    last_line_ = line.text;
    output_.log(time, line.text, line.tone, line.package_step);
}

void UnattendedRun::packages(const shown::Packages& item) {
    // A new package is progress; the same package sent again is not.
    if (item.index != progress_.package) {
        note_activity();
    }
    const auto now = Clock::now();
    if (item.index == 1 && !first_package_sent_) {
        first_package_sent_ = now;
    }
    progress_.package = item.index;
    progress_.packages = item.count;
    progress_.bytes_sent = item.bytes_sent;
    acknowledged_ = item.bytes_acknowledged;
    // The packages before this one have been acknowledged: that is the rate the line achieves.
    if (item.index >= 2 && first_package_sent_) {
        const auto acknowledged = static_cast<double>(item.bytes_acknowledged);
        const double elapsed = std::chrono::duration<double>(now - *first_package_sent_).count();
        if (elapsed > 0) {
            progress_.bytes_per_second = acknowledged / elapsed;
            progress_.seconds_left =
                (static_cast<double>(image_.bytes) - acknowledged) / progress_.bytes_per_second;
        }
    }
}

void UnattendedRun::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    ui_thread_.post(delay, std::move(work));
}

}  // namespace brindle
