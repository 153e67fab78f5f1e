// The last-resort guard: an exception that escapes a handler, a timer's work or a thread is shown
// and the controls come back; the program goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "engine/last_resort.h"
#include "testing/recording_front_end.h"
#include "tests/support/temp_folder.h"

namespace brindle {
namespace {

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

    RecordingFrontEnd other;
    last_resort(other, [] { throw 42; });
    EXPECT_EQ(other.events(), escape_report("an exception of unknown type"));

    RecordingFrontEnd quiet;
    bool ran = false;
    last_resort(quiet, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(quiet.events().empty());
}

// Reads the choices well at Start, then fails in the worker with something that is no
// std::exception, which the worker's own error path does not take.
class FailingChoices : public RecordingFrontEnd {
  public:
    using RecordingFrontEnd::RecordingFrontEnd;
    OperatorChoices choices() const override {
        if (reads_.fetch_add(1) > 0) {
            throw 42;
        }
        return RecordingFrontEnd::choices();
    }

  private:
    mutable std::atomic<int> reads_{0};
};

TEST(LastResort, AnExceptionLeavingTheWorkerThreadEndsNothingButTheOperation) {
    testing::TempFolder folder;
    FailingChoices front;
    FlashEngine& engine = front.engine;
    front.set_choices(
        {"/dev/null", "115200", folder.write("app.bin", std::vector<std::uint8_t>(600)), "flash"});
    engine.start_flashing();
    ASSERT_TRUE(front.wait_for_enable());
    const auto events = front.events();
    const std::vector<Event> last(events.end() - 4, events.end());
    EXPECT_EQ(last, escape_report("an exception of unknown type"));
    EXPECT_EQ(front.log_lines().front(), "Starting Firmware Flash at 115200 baud");
}

}  // namespace
}  // namespace brindle
