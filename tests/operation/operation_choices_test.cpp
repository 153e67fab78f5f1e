// An operation is what Start fixed: the operator may change the rate, the operation, the port or
// the file while it runs, in any phase, and the running flash sends, logs and ends exactly as it
// would have; the next Start takes the new choice.
#include <algorithm>

#include "firmware/image_digest.h"
#include "operation_fixture.h"

namespace brindle::testing {
namespace {

class ChangedChoice;

// A phase of the flash, and the device that keeps the operation in it for a while.
struct HeldPhase {
    const char* name;
    devsim::Faults faults;
    FrameKind provoking;  // the frame whose answer the device holds
};

// A choice the operator changes, and what the next operation does with it.
struct Change {
    const char* name;
    // The new choices, from those the running flash was started with.
    std::function<OperatorChoices(OperatorChoices, ChangedChoice&)> change;
    // The next operation took the change.
    std::function<void(ChangedChoice&)> check_next;
};

void PrintTo(const HeldPhase& phase, std::ostream* out) {
    *out << phase.name;
}

void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

constexpr auto kHeld = 300ms;

const HeldPhase kPhases[] = {
    // The first boot requests go unanswered.
    {"WaitingForTheBootloader", {.answer_boot_from = 4}, FrameKind::BootRequest},
    {"Transferring", {.hold_first_reply = ACK_SENDPACKAGE, .hold_for = kHeld}, FrameKind::Package},
    {"WaitingForTheInstall",
     {.hold_first_reply = ACK_STARTUPDATE, .hold_for = kHeld},
     FrameKind::StartUpdate},
    {"WaitingForTheExit",
     {.hold_first_reply = ACK_EXITBOOT, .hold_for = kHeld},
     FrameKind::ExitBoot},
};

class ChangedChoice : public OperationTest,
                      public ::testing::WithParamInterface<std::tuple<HeldPhase, Change>> {
  public:
    // The lines of the flash as it runs with the choices given at its Start, the seconds of its
    // worker's report left out.
    std::vector<std::string> unchanged_lines() const {
        return {"Starting Firmware Flash at 115200 baud",
                "Starting firmware flash...",
                "Firmware loaded: app.bin",
                "app.bin is sent as raw bytes: it is not Intel HEX or S-records",
                "File size: 600 bytes",
                "Packets to transfer: 3",
                "Image SHA-256: " + sha256_hex(image) + "; 600 bytes",
                "Connected to " + device->port_path() + " at 115200 baud",
                "Requesting boot mode...",
                "Bootloader ready to receive commands",
                "Starting firmware transfer...",
                "Package 1 acknowledged, sending package 2",
                "Package 2 acknowledged, sending package 3",
                "All packages transferred successfully",
                "115200",
                "Firmware transferred, exiting boot mode. Done.",
                "Operation completed successfully!",
                "Operation completed successfully in N seconds",
                "Serial port closed"};
    }

    // The log lines from the count-th Start on, up to the next. A boot request the engine sent
    // again before the answer came draws a second answer, set aside in the log as the device's
    // pace has it: left out.
    std::vector<std::string> lines_of_operation(int count) const {
        std::vector<std::string> lines;
        int starts = 0;
        for (std::string line : front->log_lines()) {
            starts += line.starts_with("Starting Firmware Flash") ||
                      line.starts_with("Starting Factory Reset");
            if (starts == count && !line.starts_with("Ignored reply 0x32")) {
                static const std::regex seconds(R"(in \d+\.\d\d seconds)");
                lines.push_back(std::regex_replace(line, seconds, "in N seconds"));
            }
        }
        return lines;
    }

    // Runs to the clean-up's end, the count-th time.
    ::testing::AssertionResult ends(int count) {
        if (!front->wait_for_log("Serial port closed", 60s, count) ||
            !front->wait_for_enable(count, 10s)) {
            return ::testing::AssertionFailure() << "operation " << count << " did not end\n"
                                                 << dump();
        }
        return ::testing::AssertionSuccess();
    }

    std::string other_file() { return write_image(other_image, "other.bin"); }

    const std::vector<std::uint8_t> image = awkward_image(600);
    const std::vector<std::uint8_t> other_image = awkward_image(300);
    devsim::SimulatedDevice other_device;
};

TEST_P(ChangedChoice, ChangesNothingOfTheRunningFlashAndTheNextStartTakesIt) {
    // Named references, not a structured binding: the lambdas below capture phase.
    const HeldPhase& phase = std::get<0>(GetParam());
    const Change& change = std::get<1>(GetParam());
    start_device(phase.faults);
    choose(OperationKind::flash, 115200, write_image(image));
    const OperatorChoices started = front->choices();
    ASSERT_FALSE(front->start());
    ASSERT_TRUE(device->wait_until(
        [&](const std::vector<Frame>& frames) {
            return std::any_of(frames.begin(), frames.end(),
                               [&](const Frame& frame) { return frame.kind == phase.provoking; });
        },
        30s))
        << dump();
    front->set_choices(change.change(started, *this));
    ASSERT_TRUE(ends(1));

    std::vector<FrameKind> kinds;
    for (const Frame& frame : frames_without_boot_requests()) {
        kinds.push_back(frame.kind);
    }
    EXPECT_EQ(kinds,
              (std::vector<FrameKind>{FrameKind::Package, FrameKind::Package, FrameKind::Package,
                                      FrameKind::StartUpdate, FrameKind::ExitBoot}));
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_EQ(device->line_settings().baud, 115200);
    EXPECT_EQ(lines_of_operation(1), unchanged_lines()) << dump();
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"completed"});

    ASSERT_FALSE(front->start());
    ASSERT_TRUE(ends(2));
    EXPECT_EQ(front->outcomes(), (std::vector<std::string>{"completed", "completed"}));
    change.check_next(*this);
}

const Change kChanges[] = {
    {"Rate",
     [](OperatorChoices choices, ChangedChoice&) {
         choices.rate = LineRate::of(9600);
         return choices;
     },
     [](ChangedChoice& t) {
         const auto lines = t.lines_of_operation(2);
         ASSERT_FALSE(lines.empty());
         EXPECT_EQ(lines.front(), "Starting Firmware Flash at 9600 baud");
         const auto installed =
             std::find(lines.begin(), lines.end(), "All packages transferred successfully");
         ASSERT_GE(lines.end() - installed, 3);
         EXPECT_EQ(installed[1], "9600");
         EXPECT_EQ(installed[2], "Firmware updated");
         EXPECT_EQ(t.device->line_settings().baud, 9600);
     }},
    {"Operation",
     [](OperatorChoices choices, ChangedChoice&) {
         choices.operation = OperationKind::factory_reset;
         return choices;
     },
     [](ChangedChoice& t) {
         EXPECT_EQ(t.lines_of_operation(2).at(0), "Starting Factory Reset at 115200 baud");
         EXPECT_EQ(t.device->frames().back().kind, FrameKind::ExitBoot);
         const auto frames = t.device->frames();
         EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                                 [](const Frame& f) { return f.kind == FrameKind::FactoryReset; }),
                   1);
     }},
    {"Port",
     [](OperatorChoices choices, ChangedChoice& t) {
         choices.port_choice = t.other_device.port_path() + " - Another simulated device";
         return choices;
     },
     [](ChangedChoice& t) {
         EXPECT_EQ(t.other_device.updated_image(), t.image);
         const auto lines = t.lines_of_operation(2);
         EXPECT_NE(std::find(lines.begin(), lines.end(),
                             "Connected to " + t.other_device.port_path() + " at 115200 baud"),
                   lines.end());
     }},
    {"File",
     [](OperatorChoices choices, ChangedChoice& t) {
         choices.firmware_path = t.other_file();
         return choices;
     },
     [](ChangedChoice& t) {
         EXPECT_EQ(t.device->updated_image(), t.other_image);
         EXPECT_EQ(t.lines_of_operation(2).at(2), "Firmware loaded: other.bin");
     }},
};

INSTANTIATE_TEST_SUITE_P(PhasesAndChoices, ChangedChoice,
                         ::testing::Combine(::testing::ValuesIn(kPhases),
                                            ::testing::ValuesIn(kChanges)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace brindle::testing
