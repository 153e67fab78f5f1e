// An operation without a person at it: it holds an engine, gives it choices fixed at the start in
// place of the operator's, hands what it reports to an output (the command line's console, a
// panel of the station window), and watches the operation to its end, which the single-device
// window leaves to a person, turning it into an exit status.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/delayed_runner.h"
#include "line/exit_codes.h"
#include "line/run_output.h"
#include "line/run_timing.h"
#include "operation/flash_engine.h"

namespace brindle {

// Waits up to the time given for a stop of the operation; what stopped it, as its end names it
// ("SIGINT", "Stop now"), or "" when nothing did.
using StopWait = std::function<std::string(std::chrono::milliseconds)>;

class UnattendedRun : public Display, public FrontEndThread {
  public:
    UnattendedRun(const OperatorChoices& choices, RunOutput& output, const RunTiming& timing = {});
    UnattendedRun(const UnattendedRun&) = delete;
    UnattendedRun& operator=(const UnattendedRun&) = delete;

    // Starts the operation, watches it to its end and reports the end; the port is closed and the
    // engine's threads have ended when it returns.
    ExitCode run(const StopWait& wait_for_stop);
    // How the operation ended, once run has returned.
    const PortResult& result() const { return result_; }
    FlashEngine& engine() { return engine_; }

    void show(DisplayEvent event) override;
    void run_later(std::chrono::milliseconds delay, std::function<void()> work) override;

  private:
    using Clock = std::chrono::steady_clock;

    struct Ending {
        ExitCode code;
        std::string message;
    };

    // The end the operation has reached, if any; called with mutex_ held.
    std::optional<Ending> ending(Clock::time_point now);
    // The end as the engine reported it; called with mutex_ held.
    std::optional<Ending> reported_ending() const;
    // Start began no operation.
    Ending refused(const StartRefusal& refusal) const;
    std::string completion_message() const;
    // After the stop, whose end says how far the device had come; called with mutex_ held.
    std::string interruption_message(const std::string& stop) const;
    // How far the device had come, as the engine said with its end; called with mutex_ held.
    Milestones reached() const;
    // The image's bytes the device acknowledged; called with mutex_ held.
    std::uint64_t bytes_acknowledged() const;
    void note_activity();
    void flush_progress();
    // Takes the threads down and reports the end.
    ExitCode finish(const Ending& end);
    // What the engine shows, each called with mutex_ held.
    void log(const std::string& time, const shown::LogLine& line);
    void packages(const shown::Packages& item);

    const Clock::time_point started_;
    const OperatorChoices choices_;
    RunOutput& output_;

    // Guards everything below and orders the output of every thread. Taken by show, under the
    // engine's locks (engine/operation_lock.h): never held while calling the engine.
    std::mutex mutex_;
    std::optional<shown::Ended> ended_;  // how the engine says the operation ended
    bool controls_back_ = false;         // the engine ended the operation and gave them back
    std::string last_line_;
    Clock::time_point last_activity_;
    shown::ImageLoaded image_;  // the image read for the operation, if any
    Progress progress_;
    bool progress_pending_ = false;
    std::optional<Clock::time_point> first_package_sent_;
    std::uint64_t acknowledged_ = 0;  // as the last package reported
    PortResult result_;
    const WatchTiming watch_;
    const std::chrono::milliseconds stopped_gap_;

    DelayedRunner ui_thread_;
    // Last, so that it goes first, while everything it reports to still exists.
    FlashEngine engine_;
};

}  // namespace brindle
