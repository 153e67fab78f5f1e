// The station's rules with an injected list of ports and operation: the stops, the halt after
// failures in a row, the record that holds the line and the unit serials asked in order. Each
// device's operation is a function that ends when the test says, or when the station cuts it.
#include "station/station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace brindle::station {
namespace {

using namespace std::chrono_literals;

// Far longer than a passing test needs, since the polls return as soon as their condition holds;
// it only bounds how long a failing test hangs.
constexpr auto kDeadline = 60s;

// Ports that come and go, devices that end when told, and what the station said.
class FakeLine : public StationDisplay {
  public:
    // Joins the station's thread before any member goes away, because its callbacks use the mutex
    // and the lists of this object until run returns.
    ~FakeLine() override { stop_thread(); }

    void plug(const std::string& port) {
        std::lock_guard lock(mutex_);
        ports_.push_back({port, "a", ""});
    }

    // Ends the device on port as told: completed, or failed with reason.
    void end(const std::string& port, bool completed, const std::string& reason = "") {
        // The ending stays in the map after use, so a device started later on the same port ends
        // the same way at once. It may also be set before the device starts.
        std::lock_guard lock(mutex_);
        endings_[port] =
            DeviceEnd{completed, false, completed ? "completed" : "no_answer", reason, 0};
    }

    // Takes precedence over the endings told one by one: operate returns this failure before it
    // looks at them. An empty reason leaves the devices waiting as usual.
    void fail_every_device(const std::string& reason) {
        std::lock_guard lock(mutex_);
        fail_all_ = reason;
    }

    void set_record_failure(const std::string& failure) {
        std::lock_guard lock(mutex_);
        record_failure_ = failure;
    }

    // Only counts the request. The station's thread hands the stops over one per poll, so two
    // quick calls still arrive as two separate stops.
    void ask_stop() { ++stops_asked_; }

    // Builds the station with this object as its ports, its operation, its record check and its
    // display, then runs it on a thread of its own. Settings the first look must find, such as
    // ports or a record failure, belong before this call.
    void start(int halt_after = kHaltAfter, bool scan_serial = false) {
        const StationRules rules{halt_after, scan_serial, {10ms, 50ms}};
        station_ = std::make_unique<Station>(
            StationParts{
                [this] {
                    std::lock_guard lock(mutex_);
                    return ports_;
                },
                [this](const DeviceStart& start, CutSignal& cut) { return operate(start, cut); },
                [this] {
                    std::lock_guard lock(mutex_);
                    return record_failure_;
                }},
            rules, *this);
        thread_ = std::thread([this] {
            // The station's way to wait, which returns true when a stop was asked for. It ignores
            // the requested time and sleeps 2 ms, so the tests run fast. With stops_asked_ at 2 it
            // returns true on two successive calls, raising stops_given_ to 1 and then 2, and
            // false afterwards.
            station_->run([this](std::chrono::milliseconds) {
                std::this_thread::sleep_for(2ms);
                if (stops_given_ < stops_asked_) {
                    ++stops_given_;
                    return true;
                }
                return false;
            });
            // Set only after run has returned, so a test that sees it can join the thread without
            // a long wait.
            ran_ = true;
        });
    }

    // Only valid after start, which creates the station.
    Station& station() { return *station_; }

    // Events arrive while the test's thread is reading, so they are stored in order under the
    // mutex for the test to search later.
    void show(const StationEvent& event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }

    // Until predicate holds on the events so far, or the deadline.
    ::testing::AssertionResult saw(
        const std::function<bool(const std::vector<StationEvent>&)>& what, const char* name) {
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            {
                // The predicate runs with the mutex held, so it must look only at the events it is
                // given. Calling all() or operated() from it would lock the same mutex twice.
                std::lock_guard lock(mutex_);
                if (what(events_)) {
                    return ::testing::AssertionSuccess();
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return ::testing::AssertionFailure() << "never saw " << name;
    }

    template <class Event>
    std::vector<Event> all() {
        // Hands out copies in the order the events were shown, so the test can examine them
        // without the lock while the station goes on adding more.
        std::lock_guard lock(mutex_);
        std::vector<Event> found;
        for (const StationEvent& event : events_) {
            if (const auto* one = std::get_if<Event>(&event)) {
                found.push_back(*one);
            }
        }
        return found;
    }

    template <class Event>
    ::testing::AssertionResult saw_count(std::size_t count) {
        return saw(
            [count](const std::vector<StationEvent>& events) {
                // At least count, not exactly: more events may arrive between two looks. A test
                // that needs an exact number checks the size of all() afterwards.
                return static_cast<std::size_t>(std::count_if(
                           events.begin(), events.end(), [](const StationEvent& event) {
                               return std::holds_alternative<Event>(event);
                           })) >= count;
            },
            typeid(Event).name());
    }

    ::testing::AssertionResult ran_to_its_end() {
        const auto deadline = Clock::now() + kDeadline;
        while (!ran_ && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        if (!ran_) {
            return ::testing::AssertionFailure() << "the station did not end";
        }
        // Joining here leaves nothing for the destructor to stop. After a timeout the thread stays
        // joinable, and the destructor then stops it.
        thread_.join();
        return ::testing::AssertionSuccess();
    }

    // Tells only that run has not returned, so it is also true before start.
    bool running() const { return !ran_; }

    // The ports whose device was operated on, as often as each was.
    std::map<std::string, int> operated() {
        std::lock_guard lock(mutex_);
        return operated_;
    }

  private:
    // Plays one device's operation: counts it, then fails at once under fail_every_device or waits
    // for its ending. The count comes first so that operated() includes devices that fail
    // immediately.
    DeviceEnd operate(const DeviceStart& start, CutSignal& cut) {
        {
            std::lock_guard lock(mutex_);
            ++operated_[start.port];
            if (!fail_all_.empty()) {
                return DeviceEnd{false, false, "no_answer", fail_all_, 0};
            }
        }
        while (true) {
            // The cut is looked at before the ending, so a device that has both reports the cut.
            // The wait happens without the mutex; holding it would keep the test from setting the
            // ending this loop waits for.
            if (cut.wait(2ms)) {
                return DeviceEnd{false, true, "stopped", "cut", 0};
            }
            std::lock_guard lock(mutex_);
            if (const auto ending = endings_.find(start.port); ending != endings_.end()) {
                return ending->second;
            }
        }
    }

    void stop_thread() {
        if (thread_.joinable()) {
            // Two stops, because a test that left early on a failed assertion may have devices
            // nobody will end: the first stop would wait for them, the second cuts them. A thread
            // never started or already joined is not joinable and is skipped.
            stops_asked_ += 2;
            thread_.join();
        }
    }

    // Guards the ports, endings, failures, counts and events, which the test and the station's
    // side both touch. The stop count and ran_ are atomics instead, and stops_given_ is used only
    // by the wait callback.
    std::mutex mutex_;
    std::vector<SeenPort> ports_;
    std::map<std::string, DeviceEnd> endings_;
    std::string fail_all_;
    std::string record_failure_;
    std::map<std::string, int> operated_;
    std::vector<StationEvent> events_;
    std::atomic<int> stops_asked_{0};
    int stops_given_ = 0;
    std::atomic<bool> ran_{false};
    std::unique_ptr<Station> station_;
    std::thread thread_;
};

TEST(Station, TheFirstStopLetsTheDevicesInProgressFinishAndTheSecondCutsThem) {
    FakeLine line;
    line.plug("first");
    line.plug("second");
    line.start();
    // Both must be in progress before the stop, or the count of 2 below would depend on timing.
    ASSERT_TRUE(line.saw_count<happened::DeviceStarted>(2));
    line.ask_stop();
    ASSERT_TRUE(line.saw_count<happened::Finishing>(1));
    EXPECT_EQ(line.all<happened::Finishing>().front().in_progress, 2U);
    // Taken after the stop: never started.
    line.plug("third");
    line.end("first", true);
    ASSERT_TRUE(line.saw_count<happened::DeviceEnded>(1));
    // The first device has ended but the second has not, so one stop alone must keep the station
    // running.
    EXPECT_TRUE(line.running());
    line.ask_stop();
    ASSERT_TRUE(line.ran_to_its_end());

    ASSERT_EQ(line.all<happened::Cutting>().size(), 1U);
    EXPECT_EQ(line.all<happened::Cutting>().front().in_progress, 1U);
    const auto ended = line.all<happened::DeviceEnded>();
    ASSERT_EQ(ended.size(), 2U);
    EXPECT_EQ(ended[0].port, "first");
    EXPECT_TRUE(ended[0].end.completed);
    EXPECT_EQ(ended[1].port, "second");
    EXPECT_TRUE(ended[1].end.cut);
    // The third port is missing from the map: it was plugged in only after Finishing had been
    // shown.
    EXPECT_EQ(line.operated(), (std::map<std::string, int>{{"first", 1}, {"second", 1}}));
    const auto tallies = line.all<happened::Tally>();
    EXPECT_TRUE(std::any_of(tallies.begin(), tallies.end(),
                            [](const happened::Tally& tally) { return tally.finishing; }));
}

TEST(Station, AStopWithNoDeviceInProgressEndsAtOnce) {
    FakeLine line;
    line.start();
    // The first tally shows that the station is at work, so the stop meets a running station with
    // nothing to do.
    ASSERT_TRUE(line.saw_count<happened::Tally>(1));
    line.ask_stop();
    ASSERT_TRUE(line.ran_to_its_end());
    EXPECT_TRUE(line.all<happened::DeviceStarted>().empty());
}

TEST(Station, HaltsAfterSoManyFailuresInARowAndSaysWhy) {
    struct Row {
        const char* name;
        int halt_after;
        bool halts;
    };
    // With a limit of 3 the third failure halts the station; with 0 it never halts, however many
    // fail.
    for (const Row& row : {Row{"AfterThree", 3, true}, Row{"Never", 0, false}}) {
        SCOPED_TRACE(row.name);
        FakeLine line;
        line.fail_every_device("no answer from the bootloader");
        for (const char* port : {"a", "b", "c"}) {
            line.plug(port);
        }
        line.start(row.halt_after);
        ASSERT_TRUE(line.saw_count<happened::DeviceEnded>(3));
        // Plugged in only after three failures have been shown: the halted station must leave it
        // alone, while the one without a limit takes it as its fourth device.
        line.plug("d");
        if (row.halts) {
            ASSERT_TRUE(line.ran_to_its_end());
            const auto halted = line.all<happened::Halted>();
            ASSERT_EQ(halted.size(), 1U);
            EXPECT_EQ(halted.front().why,
                      "3 devices in a row: no answer from the bootloader; check the fixture, the "
                      "rate and the image");
            EXPECT_EQ(line.operated().count("d"), 0U);
            EXPECT_TRUE(line.all<happened::Tally>().back().halted);
        } else {
            ASSERT_TRUE(line.saw_count<happened::DeviceEnded>(4));
            EXPECT_TRUE(line.all<happened::Halted>().empty());
            line.ask_stop();
            ASSERT_TRUE(line.ran_to_its_end());
        }
    }
}

TEST(Station, ACompletedDeviceBreaksTheRunOfFailures) {
    FakeLine line;
    line.plug("a");
    line.plug("b");
    // With a limit of 2 the run of failures goes 1 after a, 0 after b completes and 1 after c. If
    // b did not reset it, c would make 2 and halt the station.
    line.start(2);
    ASSERT_TRUE(line.saw_count<happened::DeviceStarted>(2));
    line.end("a", false, "no answer from the bootloader");
    // Waiting here fixes the order: the failure of a is counted before b completes.
    ASSERT_TRUE(line.saw_count<happened::DeviceEnded>(1));
    line.end("b", true);
    line.plug("c");
    ASSERT_TRUE(line.saw_count<happened::DeviceStarted>(3));
    line.end("c", false, "no answer from the bootloader");
    ASSERT_TRUE(line.saw_count<happened::DeviceEnded>(3));
    EXPECT_TRUE(line.all<happened::Halted>().empty());
    line.ask_stop();
    ASSERT_TRUE(line.ran_to_its_end());
}

TEST(Station, NoNewDeviceWhileTheRecordCannotBeWritten) {
    FakeLine line;
    line.set_record_failure("cannot write record.csv: No space left on device");
    line.plug("a");
    line.start();
    ASSERT_TRUE(line.saw_count<happened::RecordFailing>(1));
    EXPECT_EQ(line.all<happened::RecordFailing>().front().failure,
              "cannot write record.csv: No space left on device");
    // Looks enough to have taken the device many times over.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(line.all<happened::DeviceStarted>().empty());
    EXPECT_TRUE(line.all<happened::Tally>().back().record_failing);
    line.set_record_failure("");
    ASSERT_TRUE(line.saw_count<happened::DeviceStarted>(1));
    // The recovery is an event too: the last one carries an empty failure.
    EXPECT_EQ(line.all<happened::RecordFailing>().back().failure, "");
    line.end("a", true);
    // One stop is enough, as the only device has already been told to end.
    line.ask_stop();
    ASSERT_TRUE(line.ran_to_its_end());
}

TEST(Station, AsksForEachUnitsSerialInTheOrderTheDevicesCame) {
    FakeLine line;
    // Started before any port is plugged in, so the test alone decides the order in which the
    // devices come.
    line.start(kHaltAfter, true);
    line.plug("a");
    ASSERT_TRUE(line.saw_count<happened::SerialWanted>(1));
    line.plug("b");
    // One question at a time: b waits for a's answer.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(line.all<happened::SerialWanted>().size(), 1U);
    EXPECT_TRUE(line.all<happened::DeviceStarted>().empty());
    line.station().give_serial("SN-1");
    // The answer for a releases the question for b, whose port is checked next.
    ASSERT_TRUE(line.saw_count<happened::SerialWanted>(2));
    EXPECT_EQ(line.all<happened::SerialWanted>()[1].port, "b");
    line.station().give_serial("SN-2");
    ASSERT_TRUE(line.saw_count<happened::DeviceStarted>(2));
    const auto started = line.all<happened::DeviceStarted>();
    EXPECT_EQ(started[0].port, "a");
    EXPECT_EQ(started[0].unit_serial, "SN-1");
    EXPECT_EQ(started[1].port, "b");
    EXPECT_EQ(started[1].unit_serial, "SN-2");
    line.end("a", true);
    line.end("b", true);
    // The input ends; the next device waits for a serial that cannot come.
    line.station().serials_ended();
    line.plug("c");
    // No stop is asked for: the station ends by itself once c needs a serial and the input is
    // over.
    ASSERT_TRUE(line.ran_to_its_end());
    ASSERT_EQ(line.all<happened::SerialsEnded>().size(), 1U);
    EXPECT_EQ(line.all<happened::SerialsEnded>().front().port, "c");
    EXPECT_EQ(line.operated().count("c"), 0U);
}

TEST(Station, SerialsTypedAheadAnswerTheQuestionsAsTheyCome) {
    FakeLine line;
    line.start(kHaltAfter, true);
    // Given before any port exists, so the serial has to be kept until a device asks for it.
    line.station().give_serial("SN-1");
    line.station().serials_ended();
    line.plug("a");
    ASSERT_TRUE(line.saw_count<happened::DeviceStarted>(1));
    EXPECT_EQ(line.all<happened::DeviceStarted>().front().unit_serial, "SN-1");
    line.end("a", true);
    ASSERT_TRUE(line.saw_count<happened::DeviceEnded>(1));
    // The end of the input alone does not end the run; only a device left without a serial would.
    // Hence the stop that follows.
    EXPECT_TRUE(line.running()) << "the station ended before a device needed a serial";
    line.ask_stop();
    ASSERT_TRUE(line.ran_to_its_end());
}

}  // namespace
}  // namespace brindle::station
