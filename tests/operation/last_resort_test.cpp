// The last-resort guard: an exception that escapes a handler, a timer's work or a thread is shown
// and the controls come back; the program goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <variant>

#include "devsim/simulated_device.h"
#include "operation/last_resort.h"
#include "testing/engine_probe.h"
#include "testing/recording_front_end.h"
#include "testing/temp_folder.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;
using testing::Event;
using testing::RecordingFrontEnd;

std::vector<Event> escape_report(const std::string& what) {
    return {{"log", "Error: " + what, "error", {}},
            {"status", "Error", "error", {}},
            {"outcome", "device_error", "", {}},
            {"enable", "", "", {}}};
}

TEST(LastResort, ShowsWhatEscapedAndGivesTheControlsBack) {
    RecordingFrontEnd front;
    last_resort(front, [] { throw std::runtime_error("the disk went away"); });
    EXPECT_EQ(front.events(), escape_report("the disk went away"));
    EXPECT_EQ(front.reasons(), std::vector<std::string>{"Error: the disk went away"});

    RecordingFrontEnd other;
    last_resort(other, [] { throw 42; });
    EXPECT_EQ(other.events(), escape_report("an exception of unknown type"));

    RecordingFrontEnd quiet;
    bool ran = false;
    last_resort(quiet, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(quiet.events().empty());
}

// Fails once, at the first event fails_on picks, as a window being torn down or a console whose
// output has gone may; every other event reaches the recorder. Unless told to throw something
// that is no std::exception.
class FailingDisplay : public Display {
  public:
    FailingDisplay(RecordingFrontEnd& recorder, std::function<bool(const DisplayEvent&)> fails_on,
                   bool unknown = false)
        : recorder_(recorder), fails_on_(std::move(fails_on)), unknown_(unknown) {}

    void show(DisplayEvent event) override {
        if (fails_on_ && fails_on_(event) && !failed_.exchange(true)) {
            if (unknown_) {
                throw 42;
            }
            throw std::runtime_error("the display is gone");
        }
        recorder_.show(std::move(event));
    }

  private:
    RecordingFrontEnd& recorder_;
    std::function<bool(const DisplayEvent&)> fails_on_;
    const bool unknown_;
    std::atomic<bool> failed_{false};
};

bool logs(const DisplayEvent& event, const std::string& text) {
    const auto* line = std::get_if<shown::LogLine>(&event);
    return line != nullptr && line->text == text;
}

// Fails in the worker with something that is no std::exception, which the worker's own error path
// does not take.
TEST(LastResort, AnExceptionLeavingTheWorkerThreadEndsNothingButTheOperation) {
    testing::TempFolder folder;
    RecordingFrontEnd front;
    FailingDisplay display(
        front, [](const DisplayEvent& event) { return logs(event, "Starting firmware flash..."); },
        true);
    FlashEngine engine(FrontEnd{display, front});
    ASSERT_FALSE(engine.start_flashing({"/dev/null", LineRate::of(115200),
                                        folder.write("app.bin", std::vector<std::uint8_t>(600)),
                                        OperationKind::flash}));
    ASSERT_TRUE(front.wait_for_enable());
    const auto events = front.events();
    const std::vector<Event> last(events.end() - 4, events.end());
    EXPECT_EQ(last, escape_report("an exception of unknown type"));
    EXPECT_EQ(front.log_lines().front(), "Starting Firmware Flash at 115200 baud");
}

// The recorder's thread, watched: an exception that leaves a timer's work is kept for the test to
// name, where it would otherwise end the test program. When asked, it refuses the first work
// handed to it from within a timer's work, as a front end out of memory would.
class WatchedThread : public FrontEndThread {
  public:
    WatchedThread(RecordingFrontEnd& recorder, bool refuse_from_timer)
        : recorder_(recorder), refuse_from_timer_(refuse_from_timer) {}

    void run_later(std::chrono::milliseconds delay, std::function<void()> work) override {
        if (refuse_from_timer_ && in_timer_work_ && !refused_.exchange(true)) {
            throw std::runtime_error("no room for more work");
        }
        // The work may run after this object has gone; what it records outlives it.
        recorder_.run_later(delay, [escaped = escaped_, work = std::move(work)] {
            in_timer_work_ = true;
            try {
                work();
            } catch (const std::exception& error) {
                escaped->add(error.what());
            } catch (...) {
                escaped->add("an exception of unknown type");
            }
            in_timer_work_ = false;
        });
    }

    std::vector<std::string> escaped() const {
        std::lock_guard lock(escaped_->mutex);
        return escaped_->what;
    }

  private:
    struct Escaped {
        std::mutex mutex;
        std::vector<std::string> what;  // guarded by mutex
        void add(std::string text) {
            std::lock_guard lock(mutex);
            what.push_back(std::move(text));
        }
    };

    static inline thread_local bool in_timer_work_ = false;
    RecordingFrontEnd& recorder_;
    const bool refuse_from_timer_;
    std::atomic<bool> refused_{false};
    std::shared_ptr<Escaped> escaped_ = std::make_shared<Escaped>();
};

bool gives_the_controls_back(const DisplayEvent& event) {
    const auto* controls = std::get_if<shown::Controls>(&event);
    return controls != nullptr && controls->enabled;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) {
        all += "\n  " + text;
    }
    return all;
}

// Every timer's work the engine hands to the front end: the clean-up that closes the port, as a
// completion and the time-out reach it, and the delay before it that a completion starts.
struct TimerCase {
    const char* name;
    devsim::Faults device;
    OperationKind operation;
    std::function<void(Timing&)> timing;
    std::function<bool(const DisplayEvent&)> display_fails_on;  // null: the display never fails
    bool refuse_hand_over;  // the front end's thread refuses work handed on from a timer
    const char* what;       // the text of what escaped
};

void PrintTo(const TimerCase& c, std::ostream* out) {
    *out << c.name;
}

class AFailureInATimersWork : public ::testing::TestWithParam<TimerCase> {};

TEST_P(AFailureInATimersWork, IsShownAndTheNextOperationRunsToItsEnd) {
    const TimerCase& c = GetParam();
    testing::TempFolder folder;
    const std::vector<std::uint8_t> image(600, 0x5A);
    const std::string image_path = folder.write("app.bin", image);
    devsim::SimulatedDevice first(c.device);
    RecordingFrontEnd front;
    FailingDisplay display(front, c.display_fails_on);
    WatchedThread thread(front, c.refuse_hand_over);
    FlashEngine engine(FrontEnd{display, thread});
    testing::EngineProbe probe(engine);
    probe.timing() = testing::fast_timing();
    if (c.timing) {
        c.timing(probe.timing());
    }

    ASSERT_FALSE(
        engine.start_flashing({first.port_path(), LineRate::of(115200), image_path, c.operation}));
    ASSERT_TRUE(front.wait_for_enable()) << "escaped a timer's work:" << joined(thread.escaped());
    const auto events = front.events();
    const auto report = escape_report(c.what);
    EXPECT_NE(std::search(events.begin(), events.end(), report.begin(), report.end()),
              events.end());
    EXPECT_EQ(thread.escaped(), std::vector<std::string>{});

    devsim::SimulatedDevice second;
    const auto shown = events.size();
    ASSERT_FALSE(engine.start_flashing(
        {second.port_path(), LineRate::of(115200), image_path, OperationKind::flash}));
    const Event closed{"log", "Serial port closed", "info", {}};
    const Event enabled{"enable", "", "", {}};
    ASSERT_TRUE(front.wait_until(
        [&](const std::vector<Event>& all) {
            const auto from = all.begin() + static_cast<long>(std::min(shown, all.size()));
            const auto at = std::find(from, all.end(), closed);
            return at != all.end() && std::find(at, all.end(), enabled) != all.end();
        },
        60s))
        << "escaped a timer's work:" << joined(thread.escaped());
    const auto after = front.events();
    const std::vector<Event> next(after.begin() + static_cast<long>(shown), after.end());
    EXPECT_NE(std::find(next.begin(), next.end(), Event{"outcome", "completed", "", {}}),
              next.end());
    EXPECT_EQ(std::find(next.begin(), next.end(), Event{"status", "Error", "error", {}}),
              next.end());
    EXPECT_EQ(second.updated_image(), image);
    EXPECT_EQ(thread.escaped(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryTimer, AFailureInATimersWork,
                         ::testing::Values(TimerCase{"ClosingThePortAfterACompletion",
                                                     {},
                                                     OperationKind::flash,
                                                     {},
                                                     [](const DisplayEvent& event) {
                                                         return logs(event, "Serial port closed");
                                                     },
                                                     false,
                                                     "the display is gone"},
                                           TimerCase{"GivingTheControlsBackAfterACompletion",
                                                     {},
                                                     OperationKind::flash,
                                                     {},
                                                     gives_the_controls_back,
                                                     false,
                                                     "the display is gone"},
                                           TimerCase{"ClosingThePortAfterATimeOut",
                                                     {.silent = true},
                                                     OperationKind::factory_reset,
                                                     [](Timing& timing) {
                                                         // The boot re-sends outlast the time-out.
                                                         timing.boot_resend_pause =
                                                             Timing{}.boot_resend_pause;
                                                         timing.operation_timeout =
                                                             std::chrono::seconds(1);
                                                     },
                                                     [](const DisplayEvent& event) {
                                                         return logs(event, "Serial port closed");
                                                     },
                                                     false,
                                                     "the display is gone"},
                                           TimerCase{"HandingTheCloseOnAfterACompletion",
                                                     {},
                                                     OperationKind::flash,
                                                     {},
                                                     {},
                                                     true,
                                                     "no room for more work"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
