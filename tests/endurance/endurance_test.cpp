// A thousand operations in a row through one engine against simulated devices: flashes and
// factory resets at two rates, Done in every phase, silent devices and devices that vanish, with
// the pauses shortened. Afterwards the process holds as many file descriptors and threads as
// before; under the asan preset LeakSanitizer checks at exit that no memory leaked.
// BRINDLE_ENDURANCE_OPERATIONS sets another number of operations.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "devsim/simulated_device.h"
#include "protocol/constants.h"
#include "testing/engine_probe.h"
#include "testing/recording_front_end.h"
#include "testing/temp_folder.h"

namespace brindle::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Resources {
    long descriptors;
    long threads;
    bool operator==(const Resources&) const = default;
};

long entries_in(const char* folder) {
    return std::distance(std::filesystem::directory_iterator(folder),
                         std::filesystem::directory_iterator());
}

Resources resources() {
    return {entries_in("/proc/self/fd"), entries_in("/proc/self/task")};
}

// Every pause short, but in the order the engine relies on: the bootloader's answer is awaited
// longer than the first boot re-send takes, so that a second request reaches the device before
// package 1 does.
Timing endurance_timing() {
    Timing timing;
    timing.wait_loop_poll = 2ms;
    timing.boot_resend_pause = 5ms;
    timing.resend_iterations = 20;
    timing.after_enter_boot = 20ms;
    timing.after_factory_reset_sent = 1ms;
    timing.after_first_package = 1ms;
    timing.after_start_update = 1ms;
    timing.after_exit_boot_ack = 1ms;
    timing.after_factory_reset_ack = 1ms;
    timing.cleanup_delay = 5ms;
    timing.cleanup_pause = 1ms;
    return timing;
}

enum class Play {
    flash,
    flash_9600,
    reset,
    done_awaiting_bootloader,
    done_bootloader_answered,
    done_transfer,
    done_install,
    done_leave_boot,
    done_reset,
    silent,
    vanish,
};

const char* name_of(Play play) {
    switch (play) {
        case Play::flash:
            return "flash";
        case Play::flash_9600:
            return "flash at 9600";
        case Play::reset:
            return "factory reset";
        case Play::done_awaiting_bootloader:
            return "Done awaiting the bootloader";
        case Play::done_bootloader_answered:
            return "Done once the bootloader answered";
        case Play::done_transfer:
            return "Done in the transfer";
        case Play::done_install:
            return "Done awaiting the install";
        case Play::done_leave_boot:
            return "Done awaiting the exit";
        case Play::done_reset:
            return "Done awaiting the reset";
        case Play::silent:
            return "silent device";
        case Play::vanish:
            return "device that vanishes";
    }
    return "";
}

// One round of the mix, repeated for the whole run.
constexpr Play kRound[] = {
    Play::flash,
    Play::reset,
    Play::done_awaiting_bootloader,
    Play::flash_9600,
    Play::done_bootloader_answered,
    Play::silent,
    Play::flash,
    Play::done_transfer,
    Play::reset,
    Play::done_install,
    Play::vanish,
    Play::done_leave_boot,
    Play::done_reset,
    Play::flash_9600,
};

class Endurance : public ::testing::Test {
  protected:
    Endurance() {
        probe.timing() = endurance_timing();
        std::vector<std::uint8_t> bytes(700);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
        }
        image = files.write("app.bin", bytes);
    }

    // The next event of kind after those already examined; its text, or "" at the deadline.
    std::string next(const std::string& kind, std::chrono::milliseconds deadline = 30s) {
        std::string text;
        front.wait_until(
            [&](const std::vector<Event>& events) {
                while (seen < events.size()) {
                    const Event& event = events[seen++];
                    if (event.kind == kind) {
                        text = event.text;
                        return true;
                    }
                }
                return false;
            },
            deadline);
        return text;
    }

    void start(const devsim::SimulatedDevice& target, OperationKind operation, int rate = 115200) {
        front.set_choices({target.port_path() + " - Simulated device",
                           LineRate::of(rate),
                           image,
                           operation,
                           {},
                           ImageReading::by_content,
                           1ms});
        front.start();
    }

    // The operation ends with outcome, then gives the controls back with its port closed.
    void expect_end(const char* outcome) {
        ASSERT_EQ(next("outcome"), outcome);
        ASSERT_EQ(next("enable"), "");
        ASSERT_FALSE(probe.port()->is_open());
    }

    // Done ends the operation at once; its port stays open until the next Start.
    void stop() {
        engine.stop_flashing();
        ASSERT_EQ(next("outcome"), "stopped");
        ASSERT_EQ(next("enable"), "");
        ASSERT_TRUE(probe.port()->is_open());
    }

    // A device that holds its answer with code until the test is over, so that Done finds the
    // operation in the phase that awaits it.
    void done_while_held(OperationKind operation, int code, devsim::FrameKind provoking,
                         Phase expected) {
        devsim::SimulatedDevice holding({.hold_first_reply = code, .hold_for = 1h});
        start(holding, operation);
        ASSERT_TRUE(holding.wait_until(
            [&](const std::vector<devsim::Frame>& frames) {
                return std::any_of(frames.begin(), frames.end(),
                                   [&](const devsim::Frame& f) { return f.kind == provoking; });
            },
            30s));
        ASSERT_EQ(probe.phase(), expected);
        ASSERT_NO_FATAL_FAILURE(stop());
        ++done_phases[phase_text(expected)];
    }

    // The bootloader's answer starts a pause before package 1; Done comes as soon as the answer
    // is seen. The package's acknowledgement is held, so that the operation cannot end otherwise.
    void done_once_answered() {
        devsim::SimulatedDevice holding({.hold_first_reply = ACK_SENDPACKAGE, .hold_for = 1h});
        start(holding, OperationKind::flash);
        ASSERT_TRUE(holding.wait_for_frames(1, 30s));
        const auto deadline = Clock::now() + 30s;
        while (probe.phase() == Phase::awaiting_bootloader && Clock::now() < deadline) {
            std::this_thread::yield();
        }
        const Phase at_done = probe.phase();
        ASSERT_NO_FATAL_FAILURE(stop());
        ++done_phases[phase_text(at_done)];
    }

    void play(Play kind) {
        using devsim::FrameKind;
        switch (kind) {
            case Play::flash:
                start(device, OperationKind::flash);
                expect_end("completed");
                break;
            case Play::flash_9600:
                start(device, OperationKind::flash, 9600);
                expect_end("completed");
                break;
            case Play::reset:
                start(device, OperationKind::factory_reset);
                expect_end("completed");
                break;
            case Play::done_awaiting_bootloader:
                done_while_held(OperationKind::flash, ACK_ENTERBOOT, FrameKind::BootRequest,
                                Phase::awaiting_bootloader);
                break;
            case Play::done_bootloader_answered:
                done_once_answered();
                break;
            case Play::done_transfer:
                done_while_held(OperationKind::flash, ACK_SENDPACKAGE, FrameKind::Package,
                                Phase::transfer);
                break;
            case Play::done_install:
                done_while_held(OperationKind::flash, ACK_STARTUPDATE, FrameKind::StartUpdate,
                                Phase::install_awaited);
                break;
            case Play::done_leave_boot:
                done_while_held(OperationKind::flash, ACK_EXITBOOT, FrameKind::ExitBoot,
                                Phase::leave_boot_awaited);
                break;
            case Play::done_reset:
                done_while_held(OperationKind::factory_reset, ACK_FACTORYRESET,
                                FrameKind::FactoryReset, Phase::reset_awaited);
                break;
            case Play::silent:
                // The operation goes on listening; the next Start ends it and closes its port.
                start(silent, OperationKind::flash);
                ASSERT_EQ(next("outcome"), "no_answer");
                break;
            case Play::vanish: {
                devsim::SimulatedDevice vanishing({.vanish_after_package = 1});
                start(vanishing, OperationKind::flash);
                expect_end("device_error");
                break;
            }
        }
    }

    TempFolder files;
    std::string image;
    devsim::SimulatedDevice device;
    devsim::SimulatedDevice silent{{.silent = true}};
    RecordingFrontEnd front;
    FlashEngine& engine = front.engine;
    EngineProbe probe{engine};
    std::size_t seen = 0;  // events examined so far
    std::map<std::string, int> done_phases;
};

int operations() {
    const char* chosen = std::getenv("BRINDLE_ENDURANCE_OPERATIONS");
    return chosen != nullptr ? std::atoi(chosen) : 1000;
}

TEST_F(Endurance, AThousandOperationsLeaveNoDescriptorOrThreadBehind) {
    const int count = operations();
    ASSERT_GT(count, 0);
    // Threads are counted with no operation run yet. The engine keeps its last port, closed,
    // until the next Start replaces it: descriptors are counted after a first flash, so that both
    // counts hold one.
    const long threads = resources().threads;
    ASSERT_NO_FATAL_FAILURE(play(Play::flash));
    const Resources before{resources().descriptors, threads};
    const auto started = Clock::now();
    std::map<std::string, int> played;
    std::map<std::string, double> spent;
    for (int i = 0; i < count; ++i) {
        // The run ends on a completed flash, which leaves no port open and no thread running.
        const Play kind = i == count - 1 ? Play::flash : kRound[i % std::size(kRound)];
        SCOPED_TRACE("operation " + std::to_string(i + 1) + ": " + name_of(kind));
        const auto begun = Clock::now();
        ASSERT_NO_FATAL_FAILURE(play(kind));
        ++played[name_of(kind)];
        spent[name_of(kind)] += std::chrono::duration<double>(Clock::now() - begun).count();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    // The last operation's threads end just after its clean-up.
    const auto deadline = Clock::now() + 20s;
    Resources after = resources();
    while (after != before && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        after = resources();
    }
    std::printf("%d operations in %.1f s (%.1f ms each)\n", count, seconds, seconds * 1000 / count);
    for (const auto& [name, times] : played) {
        std::printf("  %-36s %4d, %5.1f ms each\n", name.c_str(), times,
                    spent[name] * 1000 / times);
    }
    for (const auto& [phase, times] : done_phases) {
        std::printf("  Done %s: %d\n", phase.c_str(), times);
    }
    std::printf("descriptors %ld -> %ld, threads %ld -> %ld\n", before.descriptors,
                after.descriptors, before.threads, after.threads);
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.threads, before.threads);
}

}  // namespace
}  // namespace brindle::testing
