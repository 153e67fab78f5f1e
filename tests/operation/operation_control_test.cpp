// Start's checks, Done in every phase, the time-out and operations in a row.
#include "operation_fixture.h"
#include "tests/support/odd_paths.h"

namespace brindle::testing {
namespace {

// One row of the Start table: the choices to set and the answer expected. A row may be wrong in
// several choices at once, which is how the order of the checks is pinned: NoPortComesFirst has no
// port, no path and rate 0, and only no_port may come back.
struct StartCheck {
    const char* name;
    bool with_port;
    OperationKind operation;
    const char* path;  // "good" stands for an existing firmware file, "loop" for a link loop
    int rate;          // 0: a choice that is no rate
    std::optional<StartRefusal::Reason> refusal;  // none: Start accepts
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's own
// namespace; otherwise a failing row is printed as raw bytes.
void PrintTo(const StartCheck& c, std::ostream* out) {
    *out << c.name;
}

class StartChecks : public OperationTest, public ::testing::WithParamInterface<StartCheck> {};

TEST_P(StartChecks, RefuseInOrderWithTheirReasonAndChangeNothingElse) {
    const StartCheck& c = GetParam();
    // A device that never answers holds an accepted operation at its boot request, so the accepted
    // rows cannot run on to completion before they are stopped.
    start_device({.silent = true});
    const OddPaths odd;
    // The table is built before any test has a folder, so its rows carry the words "good" and
    // "loop", turned into real paths here. Other texts, the empty one included, go through as they
    // are.
    const std::string path = std::string(c.path) == "good"   ? write_image(awkward_image(10))
                             : std::string(c.path) == "loop" ? odd.loop
                                                             : c.path;
    front->set_choices(
        {c.with_port ? device->port_path() : "", LineRate::of(c.rate), path, c.operation});
    const std::optional<StartRefusal> refusal = front->start();
    // An accepted Start is proved by a frame reaching the device, not just by the empty result. By
    // then the events hold the rate first and "disable" second, hence index 1. The operation is
    // stopped before the return so that it does not run on into TearDown.
    if (!c.refusal) {
        ASSERT_FALSE(refusal) << refusal_text(refusal->reason);
        ASSERT_TRUE(device->wait_for_frames(1, 10s));
        EXPECT_EQ(front->events()[1].kind, "disable");
        engine->stop_flashing();
        return;
    }
    // The assertion has to come before the dereferences below: reading an empty optional is
    // undefined.
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, *c.refusal) << refusal_text(refusal->reason);
    EXPECT_FALSE(probe().running());
    EXPECT_TRUE(device->frames().empty());
    // A path whose status cannot be read is missing, with the system's reason in the log.
    const std::string unreadable =
        std::string(c.path) == "loop"
            ? "Unable to check file " + path + ": Too many levels of symbolic links"
            : "";
    EXPECT_EQ(refusal->detail, unreadable);
    std::vector<Event> logged;
    if (!unreadable.empty()) {
        logged.push_back({"log", unreadable, "error", {}});
    }
    // The whole event list is compared, so a refused Start may not show a rate or disable the
    // controls. Only the "loop" row expects an event, its single error line; for the others the
    // list must be empty.
    EXPECT_EQ(front->events(), logged);
}

using Reason = StartRefusal::Reason;

// Each refusal row mends what the one before tripped over: first the port is given, then a path,
// then a file that exists, and last a rate, where 4800 must be refused just like 0. The reset row
// reuses the path that a flash is refused for. The names become test names, so they must be unique
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Choices, StartChecks,
    ::testing::Values(
        StartCheck{"NoPortComesFirst", false, OperationKind::flash, "", 0, Reason::no_port},
        StartCheck{"NoFirmwareFile", true, OperationKind::flash, "", 0, Reason::no_firmware_file},
        StartCheck{"MissingFirmwareFile", true, OperationKind::flash, "/no/such/app.bin", 0,
                   Reason::firmware_file_missing},
        StartCheck{"FirmwarePathThatCannotBeChecked", true, OperationKind::flash, "loop", 0,
                   Reason::firmware_file_missing},
        StartCheck{"NoRate", true, OperationKind::flash, "good", 0, Reason::no_rate},
        StartCheck{"RateNotOffered", true, OperationKind::flash, "good", 4800, Reason::no_rate},
        StartCheck{"ResetIgnoresThePath", true, OperationKind::factory_reset, "/no/such/app.bin",
                   115200, std::nullopt},
        StartCheck{"FlashAccepted", true, OperationKind::flash, "good", 115200, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Done, pressed at a given moment, ends the operation with its own lines and nothing after; the
// next Start on the same port then waits for the ended operation's threads and takes the port over.
struct DonePhase {
    const char* name;
    devsim::Faults faults;
    OperationKind operation;
    // Blocks until the operation is in the wanted phase and returns false if its deadline passes
    // first, which fails the test before Done is pressed.
    std::function<bool(OperationTest&)> reached;
};

void PrintTo(const DonePhase& c, std::ostream* out) {
    *out << c.name;
}

// A free function, like the lambdas in the table, and so limited to the fixture's public members;
// that is why front and device are public there.
bool logged(OperationTest& test, const std::string& line) {
    return test.front->wait_for_log(line, 30s);
}

class DoneInEveryPhase : public OperationTest, public ::testing::WithParamInterface<DonePhase> {};

TEST_P(DoneInEveryPhase, EndsTheOperationAtOnceAndTheNextStartTakesOver) {
    start_device(GetParam().faults);
    timing() = Timing{};  // the real pauses: Done must cut them short
    // 256 * 30 bytes make 30 packages, enough for the transfer to be far from its end when the
    // MidTransfer row stops it at package 6. The factory reset row gets the file too, and ignores
    // it.
    choose(GetParam().operation, 115200, write_image(awkward_image(256 * 30)));
    front->start();
    ASSERT_TRUE(GetParam().reached(*this)) << dump();
    engine->stop_flashing();

    // Start follows Done with no wait in between, because the takeover is what is tested. The
    // second image has 600 bytes against 7,680 in the first, so the comparison below cannot be met
    // by what the stopped flash left behind.
    const auto image = awkward_image(600);
    choose(OperationKind::flash, 115200, write_image(image, "next.bin"));
    front->start();
    // The first such line belongs to the second flash: the events checked below leave no room for
    // one from the stopped operation.
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 60s)) << dump();
    EXPECT_EQ(device->image(), image);

    const auto events = front->events();
    const auto stop = std::find(events.begin(), events.end(),
                                Event{"log", "Operation stopped by user", "error", {}});
    ASSERT_NE(stop, events.end());
    // Guards the range below, which would otherwise run past the end of the events.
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

// The answer_boot_from values are set against the six boot requests the wait loop sends before it
// gives up, as SilentDevice checks: 3 lies within them, while 7 lies beyond, so that row reaches
// "Bootloader may be busy".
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
                      // This phase is recognised from the device's side, by the bytes it has sent,
                      // rather than by a log line.
                      return t.device->wait_for(
                          [](const devsim::Record& r) { return r.bytes_sent >= 3; }, 30s);
                  }},
        DonePhase{"MidTransfer",
                  {.turnaround = 20ms},
                  OperationKind::flash,
                  [](OperationTest& t) {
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

// Each step the device confirms is shown as it comes; once the install's acknowledgement has
// been shown, Done says the firmware is installed and the exit unconfirmed, not that the flash
// was stopped.
TEST_F(OperationTest, MilestonesAreShownAsTheyComeAndDoneAfterTheInstallSaysSo) {
    // Holding back the reply to the exit command for 3 seconds opens the gap in which Done must
    // fall: the install is acknowledged, the exit is not.
    start_device({.hold_first_reply = ACK_EXITBOOT, .hold_for = 3s});
    choose(OperationKind::flash, 115200, write_image(awkward_image(256 * 3)));
    front->start();
    ASSERT_TRUE(front->wait_for_log("Firmware transferred, exiting boot mode. Done.")) << dump();
    engine->stop_flashing();
    // The "enable" event closes the sequence checked below, so the events are read only after it
    // has come.
    ASSERT_TRUE(front->wait_for_enable()) << dump();

    std::vector<Milestones> shown;
    for (const shown::Reached& reached : front->shown_as<shown::Reached>()) {
        shown.push_back(reached.reached);
    }
    // Milestones add up: each event repeats the flags already reached and sets one more. With the
    // exit's reply held back there is no fourth.
    EXPECT_EQ(shown,
              (std::vector<Milestones>{{.bootloader_answered = true},
                                       {.bootloader_answered = true, .all_acknowledged = true},
                                       {.bootloader_answered = true,
                                        .all_acknowledged = true,
                                        .install_acknowledged = true}}));
    EXPECT_EQ(logs_after("Firmware transferred, exiting boot mode. Done."),
              (std::vector<std::string>{
                  "Firmware installed; the exit from boot mode was not confirmed"}));
    const auto events = front->events();
    const auto installed = std::find(
        events.begin(), events.end(),
        Event{
            "log", "Firmware installed; the exit from boot mode was not confirmed", "warning", {}});
    ASSERT_NE(installed, events.end()) << dump();
    // The installed line and the three events after it make four, so installed + 4 stays within
    // the list.
    ASSERT_GE(events.end() - installed, 4);
    EXPECT_EQ(std::vector<Event>(installed + 1, installed + 4),
              (std::vector<Event>{{"status", "Installed, exit not confirmed", "warning", {}},
                                  {"outcome", "stopped", "", {}},
                                  {"enable", "", "", {}}}))
        << dump();
    EXPECT_EQ(front->count_log("Operation stopped by user"), 0);
    const auto ends = front->shown_as<shown::Ended>();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].reached.install_acknowledged);
    EXPECT_FALSE(ends[0].reached.exit_acknowledged);
}

TEST_F(OperationTest, TheTimeOutEndsTheOperationAndClosesThePort) {
    start_device({.silent = true});
    timing().boot_resend_pause = Timing{}.boot_resend_pause;  // outlasts the time-out
    // Boot requests must still be going out when this second is over. With the real pause the six
    // requests lie at least 400 ms apart, as SilentDevice checks, so the loop needs 2 seconds or
    // more; with the shortened pause it could give up first.
    timing().operation_timeout = std::chrono::seconds(1);
    choose(OperationKind::factory_reset, 115200);
    front->start();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 30s)) << dump();
    ASSERT_TRUE(front->wait_for_enable());
    // The exact list also shows that the wait loop does not add its own "Bootloader may be busy"
    // after the time-out.
    const auto lines = logs_after("Requesting boot mode...");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Operation timed out (1 second)", "Serial port closed"}));
    const auto events = front->events();
    EXPECT_NE(std::find(events.begin(), events.end(), Event{"status", "Timed out", "error", {}}),
              events.end());
    EXPECT_FALSE(probe().port()->is_open());
}

// A front end's thread that holds the work handed to it until the test runs it.
class HeldWork : public FrontEndThread {
  public:
    // The delay is ignored, since the test decides when work runs. The lock is released before the
    // notification so that the woken thread does not run straight into a held mutex.
    void run_later(std::chrono::milliseconds, std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        handed_.notify_all();
    }

    // The predicate makes work that was handed over before the call count as well, and filters out
    // spurious wake-ups. Returns false when the deadline passes; the work stays queued either way.
    bool wait_for_work(std::chrono::milliseconds deadline) {
        std::unique_lock lock(mutex_);
        return handed_.wait_for(lock, deadline, [this] { return !work_.empty(); });
    }

    // The queue is swapped out under the lock and run without it: an item that calls run_later
    // would otherwise lock the same mutex twice and hang. Work added meanwhile waits for the next
    // call.
    void run_all() {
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
    // A second engine that reports to the same front but hands its work to held. It is declared
    // after held and is therefore destroyed first, even when an assertion leaves the test early.
    // The pauses have to be shortened again, as start_device did so only for front's engine.
    auto own = std::make_unique<FlashEngine>(FrontEnd{*front, held});
    EngineProbe(*own).timing() = fast_timing();
    choose(OperationKind::flash, 115200, write_image(awkward_image(600)));
    own->start_flashing(front->choices());
    ASSERT_TRUE(front->wait_for_outcome("completed")) << dump();
    // The clean-up after completion is handed to the front end's thread, which has not run it.
    ASSERT_TRUE(held.wait_for_work(10s)) << dump();
    own.reset();
    // Taken after the engine is destroyed, so that only what the held work itself shows could make
    // a difference.
    const auto before = front->events();
    held.run_all();
    EXPECT_EQ(front->events(), before);
    // This line comes from the clean-up, so a count of zero shows that it ran neither during
    // destruction nor from the held work.
    EXPECT_EQ(front->count_log("Serial port closed"), 0);
}

}  // namespace
}  // namespace brindle::testing
