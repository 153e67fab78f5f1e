// The reply path against a device that behaves as a real bootloader may: it answers every boot
// request at any time, holds, splits or joins its replies, and sends bytes that are no reply.
#include <sys/ioctl.h>

#include <fcntl.h>
#include <unistd.h>

#include "operation_fixture.h"

namespace brindle::testing {
namespace {

// Frames in the order the device took them, boot requests before the first other frame dropped:
// what the tool sent once the bootloader had answered.
std::vector<Frame> after_boot(const std::vector<Frame>& frames) {
    // A boot request that comes after the first other frame stays in the result, so a comparison
    // with the expected frames fails on it. With boot requests alone, or no frames, the result is
    // empty.
    const auto first = std::find_if(frames.begin(), frames.end(), [](const Frame& frame) {
        return frame.kind != FrameKind::BootRequest;
    });
    return {first, frames.end()};
}

std::vector<std::string> kinds_of(const std::vector<Frame>& frames) {
    std::vector<std::string> kinds;
    for (const Frame& frame : frames) {
        // The package number is part of the text, so a package sent twice, left out or out of
        // order makes the lists differ.
        kinds.push_back(frame.kind == FrameKind::Package
                            ? "package " + std::to_string(frame.package_index)
                            : to_string(frame.kind));
    }
    return kinds;
}

// The frames of a whole flash after the boot requests: flash_frames(3) gives package 1, package 2,
// package 3, START_UPDATE, EXIT_BOOT.
std::vector<std::string> flash_frames(int packages) {
    std::vector<std::string> kinds;
    for (int i = 1; i <= packages; ++i) {
        kinds.push_back("package " + std::to_string(i));
    }
    kinds.insert(kinds.end(), {"START_UPDATE", "EXIT_BOOT"});
    return kinds;
}

// The device has taken a frame of this kind. Not "as its last": more frames may have come by
// the time a busy machine wakes the waiting thread.
bool took(devsim::SimulatedDevice& device, FrameKind kind) {
    // Looks through all the frames taken so far, so it also succeeds at once when the frame came
    // before the call. It gives false after 60 seconds.
    return device.wait_until(
        [kind](const std::vector<Frame>& frames) {
            return std::any_of(frames.begin(), frames.end(),
                               [kind](const Frame& frame) { return frame.kind == kind; });
        },
        60s);
}

const std::vector<std::string> kResetFrames = {"FACTORY_RESET", "EXIT_BOOT"};

// Needs the elapsed time with exactly two decimals, as in "12.34 seconds", and exactly one line
// after it. Testing for the end first keeps at + 1 from stepping past it when no line matches.
bool ends_with_elapsed_time(const std::vector<std::string>& lines) {
    static const std::regex kElapsed(R"(Operation completed successfully in \d+\.\d\d seconds)");
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return std::regex_match(line, kElapsed);
    });
    // Only the clean-up's own lines follow it.
    return at != lines.end() && std::vector<std::string>(at + 1, lines.end()) ==
                                    std::vector<std::string>{"Serial port closed"};
}

struct DeviceCase {
    const char* name;
    devsim::Faults faults;
};

void PrintTo(const DeviceCase& c, std::ostream* out) {
    *out << c.name;
}

// Each test gets a way for the device to misbehave and a line rate, so that a fault is met at slow
// and at fast lines alike.
class RealisticDevice : public OperationTest,
                        public ::testing::WithParamInterface<std::tuple<DeviceCase, int>> {};

TEST_P(RealisticDevice, GetsEachFrameOnceAndTheImageWhole) {
    const auto& [device_case, rate] = GetParam();
    start_device(device_case.faults);
    // The real re-send pause, so that an answer the line holds back meets a boot request re-sent;
    // the clean-up comes after it, as with the real pauses.
    timing().boot_resend_pause = Timing{}.boot_resend_pause;
    timing().cleanup_delay = 600ms;
    const auto image = awkward_image(1000);
    ASSERT_NO_FATAL_FAILURE(flash(image, rate));

    // 1000 bytes in packages of 256 make four. The whole list is compared, so a frame sent twice
    // because of an odd reply fails here even if the image arrives intact.
    EXPECT_EQ(kinds_of(after_boot(device->frames())), flash_frames(4)) << dump();
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"completed"});
    EXPECT_TRUE(ends_with_elapsed_time(front->log_lines())) << dump();
    // The device answers each boot request, so re-sent requests can bring several boot answers.
    // Only the first may start the operation's next step.
    EXPECT_EQ(front->count_log("Bootloader ready to receive commands"), 1);
}

// Eight faults at three rates make 24 tests, with names such as Plain_9600.
INSTANTIATE_TEST_SUITE_P(
    Faults, RealisticDevice,
    ::testing::Combine(
        ::testing::Values(
            DeviceCase{"Plain", {}},
            DeviceCase{"SplitReplies", {.split_replies = true, .split_pause = 30ms}},
            DeviceCase{"StrayBytesBeforeEachReply",
                       {.stray_bytes_before_reply = 2, .noise_byte = 0x13}},
            DeviceCase{"ALone55FiftyMillisecondsBeforeEachReply",
                       {.stray_bytes_before_reply = 1, .noise_byte = 0x55, .stray_lead = 50ms}},
            DeviceCase{"A55AfterEachReply", {.reply_extra_bytes = 1, .noise_byte = 0x55}},
            DeviceCase{"RepliesTwoInOneWrite", {.replies_together = true}},
            DeviceCase{"FirstBootAnswerLate",
                       {.hold_first_reply = ACK_ENTERBOOT, .hold_for = 40ms}},
            DeviceCase{"BootAnswerAfterThreeResends",
                       {.hold_first_reply = ACK_ENTERBOOT, .hold_for = 1200ms}}),
        ::testing::Values(9600, 115200, 921600)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param));
    });

// A reply that comes when the operation awaits another: which reply, and which it came before.
struct UnawaitedCase {
    OperationKind operation;
    int reply;
    int before;
};

const char* name_of(OperationKind operation) {
    return operation == OperationKind::flash ? "flash" : "reset";
}

void PrintTo(const UnawaitedCase& c, std::ostream* out) {
    *out << name_of(c.operation) << " " << c.reply << " before " << c.before;
}

std::vector<UnawaitedCase> unawaited_cases() {
    constexpr auto flash = OperationKind::flash;
    constexpr auto reset = OperationKind::factory_reset;
    // The replies each kind of operation waits for, in the order it waits for them.
    const std::vector<std::pair<OperationKind, int>> awaited = {
        {flash, ACK_ENTERBOOT}, {flash, ACK_SENDPACKAGE}, {flash, ACK_STARTUPDATE},
        {flash, ACK_EXITBOOT},  {reset, ACK_ENTERBOOT},   {reset, ACK_FACTORYRESET},
        {reset, ACK_EXITBOOT},
    };
    std::vector<UnawaitedCase> cases;
    for (const auto& [operation, before] : awaited) {
        // Counts through the reply codes, which relies on ACK_ENTERBOOT being the lowest and
        // ACK_FACTORYRESET the highest. For a reset awaiting ACK_EXITBOOT this gives one case for
        // each code in that range but ACK_EXITBOOT itself. A new reply code outside the range
        // would need the bounds moved.
        for (int reply = ACK_ENTERBOOT; reply <= ACK_FACTORYRESET; ++reply) {
            if (reply != before) {
                cases.push_back({operation, reply, before});
            }
        }
    }
    return cases;
}

class UnawaitedReply : public OperationTest, public ::testing::WithParamInterface<UnawaitedCase> {};

TEST_P(UnawaitedReply, IsIgnoredAndTheOperationGoesOnToItsEnd) {
    const auto& [operation, reply, before] = GetParam();
    // The device slips the unawaited reply in ahead of the awaited one, so the operation must pass
    // over the first and still act on the second.
    start_device({.inject_reply = reply, .inject_before = before});
    const auto image = awkward_image(700);
    choose(operation, 115200, write_image(image));
    front->start();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 30s)) << dump();

    // 700 bytes make packages of 256, 256 and 188 bytes, hence three. An unawaited reply taken for
    // the awaited one would show as a missing or early frame.
    EXPECT_EQ(kinds_of(after_boot(device->frames())),
              operation == OperationKind::flash ? flash_frames(3) : kResetFrames)
        << dump();
    if (operation == OperationKind::flash) {
        EXPECT_EQ(device->updated_image(), image);
    }
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"completed"});
    const auto lines = front->log_lines();
    // Only the start of the line is compared, since the rest names the phase, which differs from
    // case to case.
    const std::string ignored =
        "Ignored reply " + char_to_hex_str(std::array{static_cast<std::uint8_t>(reply)});
    const auto events = front->events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Event& event) {
        return event.kind == "log" && event.text.starts_with(ignored) && event.tone == "detail";
    })) << dump();
    // Holds also where the injected reply is a second ACK_ENTERBOOT: it is ignored and does not
    // start the operation again.
    EXPECT_EQ(front->count_log("Bootloader ready to receive commands"), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, UnawaitedReply, ::testing::ValuesIn(unawaited_cases()),
                         [](const auto& info) {
                             // Both codes are written in hexadecimal, as in flash_33_Before_32,
                             // because a test name may hold only letters, digits and underscores
                             // and must differ from the others.
                             char name[64];
                             std::snprintf(name, sizeof name, "%s_%02X_Before_%02X",
                                           name_of(info.param.operation), info.param.reply,
                                           info.param.before);
                             return std::string(name);
                         });

TEST_F(OperationTest, AStoppedResetsLateAnswerDoesNotCompleteTheNextFlash) {
    start_device({.hold_first_reply = ACK_FACTORYRESET, .hold_for = 800ms});
    timing().boot_resend_pause = Timing{}.boot_resend_pause;
    choose(OperationKind::factory_reset, 115200);
    front->start();
    // Once the device has the command, its acknowledgement is owed but held for 800 ms. Stopping
    // now leaves that answer to arrive after the reset has ended, when the flash may already be
    // running.
    ASSERT_TRUE(took(*device, FrameKind::FactoryReset));
    engine->stop_flashing();

    const auto image = awkward_image(1000);
    choose(OperationKind::flash, 115200, write_image(image));
    front->start();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 30s)) << dump();

    // Only the lines of the second operation count; the reset's own lines come before this one.
    const auto flash_lines = logs_after("Starting Firmware Flash at 115200 baud");
    EXPECT_EQ(std::count(flash_lines.begin(), flash_lines.end(), "Factory reset acknowledged"), 0)
        << dump();
    const auto installed =
        std::find(flash_lines.begin(), flash_lines.end(), "All packages transferred successfully");
    const auto completed =
        std::find(flash_lines.begin(), flash_lines.end(), "Operation completed successfully!");
    // A line that is not found gives the end of the list, so a missing transfer line fails here. A
    // missing completion line would pass, and is caught by the outcomes below.
    EXPECT_LT(installed, completed) << dump();
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_EQ(front->outcomes(), (std::vector<std::string>{"stopped", "completed"}));
    // There is one reason for each outcome, and it is empty for an operation that completed.
    EXPECT_EQ(front->reasons(), (std::vector<std::string>{"Operation stopped by user", ""}));
}

TEST_F(OperationTest, AReplyStartedByAnEndedOperationDoesNotSpoilTheNextOnesFirstReply) {
    // Every reply ends with a 55: each operation ends with the start of a reply pending.
    start_device({.reply_extra_bytes = 1, .noise_byte = 0x55});
    const auto image = awkward_image(600);
    ASSERT_NO_FATAL_FAILURE(flash(image));
    // The second flash is the one under test. If the 55 left by the first were kept and joined to
    // the new reply, the reader would see 55 55 66 and must still find the header in it.
    ASSERT_NO_FATAL_FAILURE(flash(image));
    EXPECT_EQ(front->outcomes(), (std::vector<std::string>{"completed", "completed"}));
    EXPECT_EQ(front->count_log("Bootloader ready to receive commands"), 2);
}

// The pauses the bootloader needs, at their real length.
TEST_F(OperationTest,
       TheBootloaderGetsASecondBeforeTheFirstFrameAndFiveMillisecondsAfterEachPackage) {
    start_device();
    // A default Timing holds the real pauses; the times measured below mean nothing with the
    // shortened ones.
    timing() = Timing{};
    choose(OperationKind::flash, 921600, write_image(awkward_image(256 * 41)));
    front->start();
    ASSERT_TRUE(took(*device, FrameKind::StartUpdate)) << dump();
    // One copy of the record, taken after START_UPDATE has arrived, so that the packages are all
    // in it and frames and replies belong to the same moment.
    const auto record = device->record();
    ASSERT_FALSE(record.replies.empty());
    ASSERT_EQ(record.replies.front().code, ACK_ENTERBOOT);
    std::vector<Frame> packages = record.frames;
    std::erase_if(packages, [](const Frame& f) { return f.kind != FrameKind::Package; });
    // 256 * 41 bytes fill 41 packages exactly. The lower bound used below for the time between
    // packages is then (41 - 3) * 5 ms = 190 ms.
    ASSERT_EQ(packages.size(), 41U);
    // Measured from the device's first reply, checked above to be the boot answer, with a
    // millisecond of slack on the second.
    EXPECT_GE(packages.front().time - record.replies.front().time, 999ms);

    // The device read package 2 before the tool sent package 3 (it answers what it has read),
    // and the last package after the tool sent it: between those reads lie at least the pauses
    // from package 3 to the last, however late the device's own reads are on a busy machine.
    EXPECT_GE(packages.back().time - packages[1].time, static_cast<int>(packages.size() - 3) * 5ms);
    // The test has what it needs and ends the flash here without waiting for the installation.
    engine->stop_flashing();
}

TEST_F(OperationTest, TheResetCommandComesASecondAfterTheBootloadersAnswer) {
    start_device();
    timing() = Timing{};
    choose(OperationKind::factory_reset, 115200);
    front->start();
    ASSERT_TRUE(took(*device, FrameKind::FactoryReset));
    const auto record = device->record();
    const auto reset = std::find_if(record.frames.begin(), record.frames.end(), [](const Frame& f) {
        return f.kind == FrameKind::FactoryReset;
    });
    // Must hold before reset is dereferenced below.
    ASSERT_NE(reset, record.frames.end());
    ASSERT_FALSE(record.replies.empty());
    EXPECT_GE(reset->time - record.replies.front().time, 999ms);
    engine->stop_flashing();
}

struct DoneCase {
    const char* name;
    devsim::Faults faults;
    bool real_timing;
    // Waits until the operation is in the phase to be stopped in; false means that the phase was
    // not reached in time.
    std::function<bool(OperationTest&)> reached;
};

void PrintTo(const DoneCase& c, std::ostream* out) {
    *out << c.name;
}

class DoneAlone : public OperationTest, public ::testing::WithParamInterface<DoneCase> {};

TEST_P(DoneAlone, StopsEveryThreadEvenWithNoStartAfterIt) {
    start_device(GetParam().faults);
    if (GetParam().real_timing) {
        timing() = Timing{};
    }
    // A hundred packages, so that the transfer is still far from its end when the stop comes.
    choose(OperationKind::flash, 115200, write_image(awkward_image(256 * 100)));
    front->start();
    ASSERT_TRUE(GetParam().reached(*this)) << dump();
    engine->stop_flashing();
    // Counted as soon as the stop returns: from here on no further event is allowed, while frames
    // still get time to settle.
    const auto events = front->events().size();
    // A frame whose write had begun when Done came still reaches the device; let it land.
    auto frames = device->frames().size();
    // Waits for three turns of 100 ms in a row without a new frame, and gives up after 50 turns,
    // about five seconds. A new frame sets the count back: from 7 frames, readings of 8, 8, 8, 8
    // give quiet 0, 1, 2, 3.
    for (int quiet = 0, turn = 0; quiet < 3 && turn < 50; ++turn) {
        std::this_thread::sleep_for(100ms);
        const auto now = device->frames().size();
        quiet = now == frames ? quiet + 1 : 0;
        frames = now;
    }

    // Longer than the one-second pause after the boot answer, so a thread still sleeping in that
    // pause would wake within this time and show itself by a frame or an event.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(front->events().size(), events) << dump();
    EXPECT_EQ(device->frames().size(), frames);
    // One outcome only: a thread that noticed the stop late must not report an end of its own.
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"stopped"});
}

// The silent device has taken two frames, so the tool is already re-sending its boot request. In
// the second case the first reply starts the real one-second pause, and the stop falls into it. In
// the third, a 20 ms turnaround slows the device so that the stop meets a running transfer.
INSTANTIATE_TEST_SUITE_P(
    Phases, DoneAlone,
    ::testing::Values(DoneCase{"WhileAskingForBoot",
                               {.silent = true},
                               true,
                               [](OperationTest& t) { return t.device->wait_for_frames(2, 20s); }},
                      DoneCase{"InThePauseAfterTheBootloadersAnswer",
                               {},
                               true,
                               [](OperationTest& t) {
                                   return t.device->wait_for(
                                       [](const devsim::Record& r) { return !r.replies.empty(); },
                                       20s);
                               }},
                      DoneCase{"MidTransfer",
                               {.turnaround = 20ms},
                               false,
                               [](OperationTest& t) {
                                   return t.front->wait_for_log(
                                       "Package 5 acknowledged, sending package 6");
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationTest, APortThatFailsToOpenGivesTheControlsBack) {
    start_device();
    front->set_choices(
        {"/dev/brindle-no-such-port", LineRate::of(115200), "", OperationKind::factory_reset});
    front->start();
    // The controls must come back although no port was opened and so none will be closed.
    ASSERT_TRUE(front->wait_for_enable(1));
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"port_failure"});
    const auto lines = front->log_lines();
    // The general line comes last; the line with the system's text comes before it.
    EXPECT_EQ(lines.back(), "Failed to connect to serial port");
    // The reason is the system's own words, from the first of the two red lines.
    ASSERT_EQ(front->reasons().size(), 1U);
    EXPECT_TRUE(front->reasons()[0].starts_with("Failed to connect to /dev/brindle-no-such-port: "))
        << front->reasons()[0];
}

// Exclusive use of the line ends with the operation, however it ends: another program that
// holds the line open must not keep a user off it.
bool exclusive(const std::string& path) {
    // Opens the line a second time just to ask about it. O_NOCTTY keeps it from becoming the
    // test's controlling terminal, and O_NONBLOCK keeps the open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The failure is recorded here because a caller that expects false would otherwise take a
        // port it could not open for one that was released.
        ADD_FAILURE() << "cannot open " << path;
        return false;
    }
    int set = 0;
    // The flag belongs to the terminal and not to one descriptor, so this one can read what
    // another has set. Should the request fail, set stays 0 and reads as not exclusive, which is
    // why the check on asked is needed.
    const bool asked = ::ioctl(fd, TIOCGEXCL, &set) == 0;
    ::close(fd);
    EXPECT_TRUE(asked);
    return set != 0;
}

struct EndCase {
    const char* name;
    devsim::Faults faults;
    // Adjusts the pauses before the operation starts, so that the wanted end comes about in
    // reasonable time.
    std::function<void(Timing&)> prepare;
    // Brings the operation to its end and returns when the port should be free. A failed ASSERT
    // inside it leaves only this function, and the test still goes on to its last check.
    std::function<void(OperationTest&)> end;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class ExclusiveUse : public OperationTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ExclusiveUse, EndsWithTheOperation) {
    start_device(GetParam().faults);
    GetParam().prepare(timing());
    choose(OperationKind::flash, 115200, write_image(awkward_image(256 * 40)));
    front->start();
    // The port has been opened by the time this line is logged, so the exclusive use can be
    // checked from here on.
    ASSERT_TRUE(front->wait_for_log("Requesting boot mode...")) << dump();
    EXPECT_TRUE(exclusive(device->port_path()));
    GetParam().end(*this);
    EXPECT_FALSE(exclusive(device->port_path())) << dump();
}

// For the timeout, the device holds its answer for 60 s against a limit of 3 s. For the error, it
// stops reading after package 1, and the re-sent frames fill the line until the operation fails.
// The last case waits for no closing line: when shutdown() returns, the port must already be
// released.
INSTANTIATE_TEST_SUITE_P(
    Ends, ExclusiveUse,
    ::testing::Values(
        EndCase{"Completed",
                {},
                [](Timing&) {},
                [](OperationTest& t) {
                    ASSERT_TRUE(t.front->wait_for_log("Serial port closed", 30s));
                }},
        EndCase{"TimedOut",
                {.hold_first_reply = ACK_STARTUPDATE, .hold_for = 60s},
                [](Timing& timing) { timing.operation_timeout = 3s; },
                [](OperationTest& t) {
                    ASSERT_TRUE(t.front->wait_for_outcome("timed_out", 30s));
                    // The outcome alone does not show that the port is closed, so the closing line
                    // is awaited as well.
                    ASSERT_TRUE(t.front->wait_for_log("Serial port closed", 10s));
                }},
        EndCase{"Error",
                {.stop_reading_after_package = 1},
                // Re-send at every loop iteration so that the line's buffers fill within seconds.
                [](Timing& timing) { timing.resend_iterations = 0; },
                [](OperationTest& t) {
                    ASSERT_TRUE(t.front->wait_for_outcome("device_error", 120s));
                    ASSERT_TRUE(t.front->wait_for_log("Serial port closed", 10s));
                }},
        EndCase{"DoneThenTheProgramEnds",
                {.turnaround = 20ms},
                [](Timing&) {},
                [](OperationTest& t) {
                    ASSERT_TRUE(t.front->wait_for_log("Starting firmware transfer..."));
                    t.engine->stop_flashing();
                    t.engine->shutdown();
                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::testing
