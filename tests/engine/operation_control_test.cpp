// Start's checks, Done in every phase, the time-out and operations in a row.
#include "operation_fixture.h"

namespace brindle::testing {
namespace {

// One row of the table of Start's checks. A row with an error expects a refusal; a row with
// nullptr expects the operation to begin.
struct StartCheck {
    const char* name;
    bool with_port;
    OperationKind operation;
    const char* path;  // "good" stands for an existing firmware file
    int rate;
    const char* error;  // nullptr: Start accepts
};

// GoogleTest finds this by the argument's namespace when it prints a parameter; without it a
// failing row would be shown as raw bytes.
void PrintTo(const StartCheck& c, std::ostream* out) {
    *out << c.name;
}

class StartChecks : public OperationTest, public ::testing::WithParamInterface<StartCheck> {};

TEST_P(StartChecks, RefuseInOrderWithAnErrorBoxAndChangeNothingElse) {
    const StartCheck& c = GetParam();
    // The device is started for the refused rows too, so that the check for no frames has
    // something to observe.
    start_device({.silent = true});
    // The file can be written only once the fixture exists, so the table holds the word "good" and
    // the real path is put in here. Turning c.path into a std::string makes the comparison one of
    // text and not of pointers.
    const std::string good = write_image(awkward_image(10));
    const std::string path = std::string(c.path) == "good" ? good : c.path;
    front->set_choices({c.with_port ? device->port_path() : "", c.rate, path, c.operation});
    engine->start_flashing();
    if (c.error != nullptr) {
        // The whole event list is compared, so a refusal that also logged a line, disabled the
        // controls or reported an outcome would fail here.
        EXPECT_EQ(front->events(), (std::vector<Event>{{"error", c.error, "", {}}}));
        EXPECT_FALSE(engine->state.running);
        EXPECT_TRUE(device->frames().empty());
    } else {
        // A frame at the device shows that the worker is really running. By then the Start has
        // shown the baud rate as event 0 and disabled the controls as event 1. The row ends with
        // Done so that the operation isn't left running.
        ASSERT_TRUE(device->wait_for_frames(1, 10s));
        EXPECT_EQ(front->events()[1].kind, "disable");
        engine->stop_flashing();
    }
}

// The first row lacks both port and file and expects the port's message, which fixes the order of
// those two checks. The reset row names a file that doesn't exist and is still accepted, because
// only a flash needs one. GoogleTest requires the generated names to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Choices, StartChecks,
    ::testing::Values(
        StartCheck{"NoPortComesFirst", false, OperationKind::flash, "", 115200,
                   "Please select a serial port"},
        StartCheck{"NoFirmwareFile", true, OperationKind::flash, "", 115200,
                   "Please select a firmware file"},
        StartCheck{"MissingFirmwareFile", true, OperationKind::flash, "/no/such/app.bin", 115200,
                   "Selected file does not exist"},
        StartCheck{"NoRate", true, OperationKind::flash, "good", 0, "Invalid baud rate selected"},
        StartCheck{"ResetIgnoresThePath", true, OperationKind::factory_reset, "/no/such/app.bin",
                   115200, nullptr},
        StartCheck{"FlashAccepted", true, OperationKind::flash, "good", 115200, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Done, pressed at a given moment, ends the operation with its own lines and nothing after; the
// next Start on the same port then waits for the ended operation's threads and takes the port over.
struct DonePhase {
    const char* name;
    devsim::Faults faults;
    OperationKind operation;
    // Blocks until the moment for pressing Done has come. It returns false when its own wait runs
    // out, and the test then stops without pressing Done.
    std::function<bool(OperationTest&)> reached;
};

void PrintTo(const DonePhase& c, std::ostream* out) {
    *out << c.name;
}

bool logged(OperationTest& test, const std::string& line) {
    return test.front->wait_for_log(line, 30s);
}

class DoneInEveryPhase : public OperationTest, public ::testing::WithParamInterface<DonePhase> {};

// The first operation is brought to the row's moment and stopped, and a second Start follows with
// no wait between them. The images differ in length, 256 * 30 = 7680 bytes against 600, so the
// device's final content tells which flash wrote it.
TEST_P(DoneInEveryPhase, EndsTheOperationAtOnceAndTheNextStartTakesOver) {
    start_device(GetParam().faults);
    engine->timing = Timing{};  // the real pauses: Done must cut them short
    choose(GetParam().operation, 115200, write_image(awkward_image(256 * 30)));
    engine->start_flashing();
    ASSERT_TRUE(GetParam().reached(*this)) << dump();
    engine->stop_flashing();

    // The second image gets its own file name, so the first operation's file isn't overwritten.
    const auto image = awkward_image(600);
    choose(OperationKind::flash, 115200, write_image(image, "next.bin"));
    engine->start_flashing();
    // The stopped operation leaves no such line, as the list below shows, so this one marks the
    // end of the second flash and the device's image can be read.
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 60s)) << dump();
    EXPECT_EQ(device->image(), image);

    const auto events = front->events();
    // Equality of events leaves out the time, so an empty fourth field matches.
    const auto stop = std::find(events.begin(), events.end(),
                                Event{"log", "Operation stopped by user", "error", {}});
    // Both checks must end the test on failure: stop + 8 may be formed only if eight events exist
    // from stop on. The first four belong to Done, the last four to the next Start, and nothing
    // may stand between them.
    ASSERT_NE(stop, events.end());
    ASSERT_GE(events.end() - stop, 8);
    // The new worker logs its first line only once the stopped operation's threads have ended.
    EXPECT_EQ(std::vector<Event>(stop, stop + 8),
              (std::vector<Event>{{"log", "Operation stopped by user", "error", {}},
                                  {"status", "Stopped", "error", {}},
                                  {"outcome", "stopped", "", {}},
                                  {"enable", "", "", {}},
                                  {"baud", "115200", "", {}},
                                  {"disable", "", "", {}},
                                  {"log", "Starting Firmware Flash at 115200 baud", "info", {}},
                                  {"log", "Starting firmware flash...", "info", {}}}))
        << dump();
}

// Most rows recognise their moment by a log line. They cover the time before the boot reply, the
// transfer itself, a reset already sent and a wait loop that has given up.
INSTANTIATE_TEST_SUITE_P(
    Phases, DoneInEveryPhase,
    ::testing::Values(
        DonePhase{"WhileAskingForBoot",
                  {.answer_boot_from = 3},
                  OperationKind::flash,
                  [](OperationTest& t) { return logged(t, "Requesting boot mode..."); }},
        DonePhase{"InTheReadersPauseAfterTheBootReply",
                  {},
                  OperationKind::flash,
                  [](OperationTest& t) {
                      // This moment is read from the device's own record of bytes sent, not from a
                      // log line.
                      return t.device->wait_for(
                          [](const devsim::Record& r) { return r.bytes_sent >= 3; }, 30s);
                  }},
        DonePhase{"MidTransfer",
                  {.turnaround = 20ms},
                  OperationKind::flash,
                  [](OperationTest& t) {
                      // The first image is long enough for a sixth package, so Done falls between
                      // the first and the last one.
                      return logged(t, "Package 5 acknowledged, sending package 6");
                  }},
        DonePhase{"AfterTheResetCommand",
                  {},
                  OperationKind::factory_reset,
                  [](OperationTest& t) { return logged(t, "Sending factory reset command..."); }},
        DonePhase{"AfterTheWaitLoopGaveUp",
                  {.answer_boot_from = 7},
                  OperationKind::flash,
                  [](OperationTest& t) { return logged(t, "Bootloader may be busy"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationTest, TheTimeOutEndsTheOperationAndClosesThePort) {
    start_device({.silent = true});
    // The pause is set back to its default because a re-send within the one second would add lines
    // to the log that is compared below.
    engine->timing.boot_resend_pause = Timing{}.boot_resend_pause;  // outlasts the time-out
    engine->timing.operation_timeout = std::chrono::seconds(1);
    choose(OperationKind::factory_reset, 115200);
    engine->start_flashing();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 30s)) << dump();
    // The port's closing is logged before the controls come back, so waiting for both lets the
    // clean-up finish before the events are read.
    ASSERT_TRUE(front->wait_for_enable());
    const auto lines = logs_after("Requesting boot mode...");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Operation timed out (5 minutes)", "Serial port closed"}));
    const auto events = front->events();
    // The status is looked for anywhere in the list, since its place among the other events isn't
    // what this test is about.
    EXPECT_NE(std::find(events.begin(), events.end(), Event{"status", "Timed out", "error", {}}),
              events.end());
    EXPECT_FALSE(engine->port()->is_open());
}

// The rate is chosen anew while the transfer runs. The closing lines follow the new choice, while
// the line itself stays at 115200 and the image arrives whole.
TEST_F(OperationTest, ARateChangedToNineThousandSixHundredDuringAFlashEndsItAsAtThatRate) {
    start_device({.turnaround = 10ms});
    const auto image = awkward_image(256 * 8);
    choose(OperationKind::flash, 115200, write_image(image));
    engine->start_flashing();
    ASSERT_TRUE(front->wait_for_log("Starting firmware transfer...")) << dump();
    // This has to take effect before the last package is acknowledged, because the lines after
    // that point are the ones expected to show 9600. The image is the same, so only the rate
    // changes.
    choose(OperationKind::flash, 9600, write_image(image));
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 30s)) << dump();
    const auto after = logs_after("All packages transferred successfully");
    // Guards the two index reads below; a shorter list would be read past its end.
    ASSERT_GE(after.size(), 2U);
    EXPECT_EQ(after[0], "9600");
    EXPECT_EQ(after[1], "Firmware updated");
    EXPECT_EQ(device->line_settings().baud, 115200);
    EXPECT_EQ(front->events().front(), (Event{"baud", "115200", "", {}}));
    EXPECT_EQ(device->image(), image);
}

// A front end's thread that holds the work handed to it until the test runs it.
class HeldWork : public FrontEndThread {
  public:
    // The delay is ignored: work waits for run_all however short its delay was. The lock is needed
    // because the engine's threads and the test's thread share the list.
    void run_later(std::chrono::milliseconds, std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        handed_.notify_all();
    }

    bool wait_for_work(std::chrono::milliseconds deadline) {
        std::unique_lock lock(mutex_);
        return handed_.wait_for(lock, deadline, [this] { return !work_.empty(); });
    }

    void run_all() {
        // The list is swapped out and run without the lock. An item that calls run_later can then
        // take the mutex, and what it adds waits for the next run_all instead of growing the
        // vector being looped over.
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(work_);
        }
        for (auto& item : work) {
            item();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable handed_;
    std::vector<std::function<void()>> work_;
};

TEST_F(OperationTest, WorkLeftWithTheFrontEndDoesNothingOnceTheEngineIsGone) {
    start_device();
    HeldWork held;
    // A separate engine is used so that the test can destroy it at will. It reports to the
    // fixture's front end but hands its delayed work to held, which is declared first and so
    // outlives it.
    auto own = std::make_unique<FlashEngine>(FrontEnd{*front, *front, held});
    own->timing = fast_timing();
    choose(OperationKind::flash, 115200, write_image(awkward_image(600)));
    own->start_flashing();
    ASSERT_TRUE(front->wait_for_outcome("completed")) << dump();
    // The clean-up after completion is handed to the front end's thread, which has not run it.
    ASSERT_TRUE(held.wait_for_work(10s)) << dump();
    own.reset();
    // The events are copied after the engine is gone, so whatever its destruction records isn't
    // blamed on the held work. Running that work must then add nothing, and the closing line must
    // be missing because the clean-up never ran.
    const auto before = front->events();
    held.run_all();
    EXPECT_EQ(front->events(), before);
    EXPECT_EQ(front->count_log("Serial port closed"), 0);
}

}  // namespace
}  // namespace brindle::testing
