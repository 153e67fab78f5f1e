#include "cli/console_front_end.h"

#include <algorithm>
#include <variant>

#include "cli/interrupt_signals.h"
#include "engine/overloaded.h"
#include "engine/port_choice.h"
#include "engine/text_format.h"
#include "protocol/constants.h"

namespace brindle::cli {
namespace {

using namespace std::chrono_literals;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(const Options& options, ConsoleOutput& output,
                                 const RunTiming& timing)
    : options_(options),
      started_(Clock::now()),
      choices_{options.port,
               parse_rate(options.baud),
               options.firmware,
               options.action == Action::FactoryReset ? OperationKind::factory_reset
                                                      : OperationKind::flash,
               {},
               options.raw},
      output_(output),
      last_activity_(started_),
      watch_(timing.watch),
      engine_({*this, *this, *this}) {
    // Nobody reads the steps as they come: the device's pauses stay, the operator's go.
    engine_.timing = timing.engine.unattended();
    engine_.timing.after_package = std::chrono::milliseconds(options.package_pause);
}

ExitCode ConsoleFrontEnd::run(const SignalWait& wait_for_signal) {
    engine_.start_flashing();
    auto last_turn = Clock::now();
    for (;;) {
        const int signal = wait_for_signal(watch_.interval);
        std::optional<Ending> end;
        bool interrupted = false;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            // A stop of the program (SIGSTOP, Ctrl+Z) or a machine that slept is no silence of the
            // device: the give-up counts afresh, while the engine reads what waited on the line.
            if (now - last_turn >= engine_.timing.stopped_gap) {
                last_activity_ = now;
            }
            last_turn = now;
            // Before anything stops the operation, which ends its phase.
            note_phase(engine_.phase());
            end = ending(now);
            if (!end && signal != 0) {
                if (outcome_ == Outcome::completed) {
                    end = Ending{ExitCode::Completed, completion_message()};
                } else {
                    interrupted = true;
                    end = Ending{ExitCode::Interrupted, interruption_message(signal)};
                }
            }
        }
        if (!end) {
            continue;
        }
        // SIGINT, SIGTERM and SIGQUIT stop the operation as the window's Done does; every end takes
        // the threads down and closes the port before the program says how it ended.
        if (interrupted) {
            engine_.stop_flashing();
        }
        engine_.shutdown();
        std::lock_guard lock(mutex_);
        flush_progress();
        result_ = {port_name_of(options_.port), end->code, end->message, seconds_since(started_),
                   end->code == ExitCode::Completed ? progress_.total_bytes : bytes_acknowledged()};
        // The engine's threads have ended: the image is no longer written.
        result_.sha256 = engine_.image.sha256;
        result_.image_bytes = engine_.image.file_len;
        output_.result(end->code, end->message, result_.seconds, &result_);
        return end->code;
    }
}

std::string ConsoleFrontEnd::completion_message() const {
    const std::string port = port_name_of(options_.port);
    const std::string seconds = seconds_text(seconds_since(started_));
    if (options_.action == Action::FactoryReset) {
        return "factory reset completed on " + port + " in " + seconds + " s";
    }
    return "firmware flashed into " + port + ": " + with_thousands(progress_.total_bytes) +
           " bytes in " + seconds + " s";
}

void ConsoleFrontEnd::note_phase(Phase phase) {
    if (options_.action != Action::Flash) {
        return;
    }
    all_acknowledged_ =
        all_acknowledged_ || phase == Phase::install_awaited || phase == Phase::leave_boot_awaited;
    install_acknowledged_ = install_acknowledged_ || phase == Phase::leave_boot_awaited;
}

std::string ConsoleFrontEnd::interruption_message(int signal) const {
    const std::string by = std::string("interrupted by ") + signal_name(signal);
    const std::string bytes = with_thousands(progress_.total_bytes) + " bytes";
    if (install_acknowledged_) {
        return by + " after the device acknowledged the install: all " + bytes +
               " were acknowledged and the device was told to install them; it had not yet "
               "confirmed leaving the bootloader when the port was closed";
    }
    if (all_acknowledged_) {
        return by + " after the device acknowledged every package (" + bytes +
               "); the install it was told to start was not acknowledged, and the port was "
               "closed";
    }
    return by + ": the operation was stopped and the port closed";
}

std::uint64_t ConsoleFrontEnd::bytes_acknowledged() const {
    if (all_acknowledged_) {
        return progress_.total_bytes;
    }
    // The package being sent has not been acknowledged yet.
    const auto before = static_cast<std::uint64_t>(std::max(progress_.package - 1, 0));
    return std::min<std::uint64_t>(before * PACKAGE_FRAME, progress_.total_bytes);
}

std::optional<ConsoleFrontEnd::Ending> ConsoleFrontEnd::reported_ending() const {
    if (!outcome_) {
        return std::nullopt;
    }
    const ExitCode code = exit_code_for(*outcome_);
    switch (*outcome_) {
        case Outcome::completed:
            return Ending{code, completion_message()};
        case Outcome::timed_out:
            return Ending{code, "the operation ran out of time: " + reason_};
        case Outcome::file_refused:
            return Ending{code, "cannot use the firmware file: " + reason_};
        case Outcome::port_failure:
            return Ending{code, "cannot open the port: " + reason_};
        case Outcome::no_answer:
            return Ending{code, "no answer from the bootloader on " + port_name_of(options_.port) +
                                    " at " + options_.baud +
                                    " baud: " + std::to_string(engine_.timing.boot_resends + 1) +
                                    " boot requests went unanswered (is the device connected and "
                                    "powered, and does its bootloader use this rate?)"};
        case Outcome::stopped:
            return Ending{code, "the operation was stopped"};
        case Outcome::device_error:
            break;
    }
    return Ending{code, "the operation failed: " + reason_};
}

std::optional<ConsoleFrontEnd::Ending> ConsoleFrontEnd::ending(Clock::time_point now) {
    // A firmware path whose status could not be read comes with the system's reason in red.
    if (refusal_ && options_.action == Action::Flash && !refusal_reason_.empty()) {
        return Ending{ExitCode::BadInput, "cannot use the firmware file: " + refusal_reason_};
    }
    if (refusal_) {
        return Ending{ExitCode::BadInput, options_.action == Action::Flash
                                              ? *refusal_ + ": " + options_.firmware
                                              : *refusal_};
    }
    // An operation that has ended gives the controls back once the port is closed, or at once
    // when it never opened; where the window would wait for Done the command line gives up.
    if (outcome_ && (controls_back_ || outcome_ == Outcome::no_answer)) {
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

void ConsoleFrontEnd::note_activity() {
    last_activity_ = Clock::now();
}

void ConsoleFrontEnd::flush_progress() {
    if (progress_pending_) {
        progress_pending_ = false;
        output_.progress(progress_);
    }
}

OperatorChoices ConsoleFrontEnd::choices() const {
    return choices_;
}

void ConsoleFrontEnd::show(DisplayEvent event) {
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
                   [&](const shown::Packages& item) { packages(item); },
                   // The offset is the last of a package's reports: the step is complete.
                   [&](const shown::Offset&) { flush_progress(); },
                   // The rate is on the command line and in the "Connected" line; there is no
                   // status row for it.
                   [](const shown::LineRate&) {},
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
                       outcome_ = item.outcome;
                       reason_ = item.reason;
                   },
               },
               event);
}

void ConsoleFrontEnd::log(const std::string& time, const shown::LogLine& line) {
    last_line_ = line.text;
    if (line.tone == Tone::error && !outcome_ && refusal_reason_.empty()) {
        refusal_reason_ = line.text;
    }
    // During the transfer the info lines are the packages' own steps.
    output_.log(time, line.text, line.tone,
                engine_.phase() == Phase::transfer && line.tone == Tone::info);
}

void ConsoleFrontEnd::packages(const shown::Packages& item) {
    // The image was read by the thread that reports this, before the first report of packages.
    const std::uint64_t total = engine_.image.file_len;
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
    progress_.total_bytes = total;
    progress_.bytes_sent = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(item.index) * static_cast<std::uint64_t>(PACKAGE_FRAME), total);
    // The packages before this one have been acknowledged: that is the rate the line achieves.
    if (item.index >= 2 && first_package_sent_) {
        const double acknowledged = static_cast<double>(item.index - 1) * PACKAGE_FRAME;
        const double elapsed = std::chrono::duration<double>(now - *first_package_sent_).count();
        if (elapsed > 0) {
            progress_.bytes_per_second = acknowledged / elapsed;
            progress_.seconds_left =
                (static_cast<double>(total) - acknowledged) / progress_.bytes_per_second;
        }
    }
}

void ConsoleFrontEnd::show_error(const std::string& message) {
    std::lock_guard lock(mutex_);
    refusal_ = message;
}

void ConsoleFrontEnd::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    ui_thread_.post(delay, std::move(work));
}

}  // namespace brindle::cli
