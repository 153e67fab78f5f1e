// The plug rule against patterns of looks on an injected clock: when a port's device is taken,
// and that nothing a port does while its device is in progress takes it again.
#include "station/plug_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace brindle::station {
namespace {

using namespace std::chrono_literals;

// One thing that happens to the fixture's port: a look that finds it (or not), or the end of the
// operation in progress there.
struct Step {
    // Counted from the start of the pattern. The steps are played in the order they stand, so each
    // pattern has to list them by rising time.
    int at_ms;
    enum Kind { present, absent, end } kind;
    // Only a look that finds the port uses the instance and the serial number. Another instance
    // stands for a device made anew under the same port name, and an empty serial number for a
    // listing that named none.
    const char* instance = "a";
    const char* serial = "";
};

// A run of steps and the times at which it must lead to a start; an empty list means never.
struct Pattern {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> starts_ms;  // when the device was taken, each time
};

// Looks every step_ms from from_ms to to_ms with the port present as instance and serial.
std::vector<Step> held(int from_ms, int to_ms, const char* instance = "a",
                       const char* serial = "") {
    // Looks are 100 ms apart and both bounds are included: 0 to 200 gives looks at 0, 100 and 200.
    std::vector<Step> steps;
    for (int at = from_ms; at <= to_ms; at += 100) {
        steps.push_back({at, Step::present, instance, serial});
    }
    return steps;
}

// Looks that do not find the port, at the same spacing and with the same bounds as held.
std::vector<Step> gone(int from_ms, int to_ms) {
    std::vector<Step> steps;
    for (int at = from_ms; at <= to_ms; at += 100) {
        steps.push_back({at, Step::absent});
    }
    return steps;
}

// Joins two runs as they stand and does not sort them, so a pattern reads from left to right in
// time.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

std::vector<Step> ending(int at_ms) {
    return {{at_ms, Step::end}};
}

// The times at which the rule took the port's device.
std::vector<int> starts_of(const std::vector<Step>& steps) {
    // An hour past the clock's zero, so no look falls on the value of a default time_point.
    const auto zero = Clock::time_point{} + 1h;
    PlugRule rule(500ms);
    std::vector<int> starts;
    for (const Step& step : steps) {
        const auto now = zero + std::chrono::milliseconds(step.at_ms);
        // An end is no look: the rule is told at once, but a device can be taken only at the next
        // look.
        if (step.kind == Step::end) {
            rule.ended("port");
            continue;
        }
        // An absent port is simply missing from the list, so the rule has to notice that it is
        // gone by comparing looks.
        rule.seen(now, step.kind == Step::present
                           ? std::vector<SeenPort>{{"port", step.instance, step.serial}}
                           : std::vector<SeenPort>{});
        // The order matters: seen first brings the rule up to this look, ready names the ports to
        // take, and started marks each as busy until its end.
        for (const std::string& name : rule.ready(now)) {
            EXPECT_FALSE(rule.busy(name)) << "a port taken while busy";
            rule.started(name);
            starts.push_back(step.at_ms);
        }
    }
    return starts;
}

// The 500 ms count from the look at which the device last came back: the bouncing port returns for
// good at 800 and is taken at 1300. A new instance during an operation is not taken even after the
// end, but after the end one first seen at 1600 is taken at 2100. Another serial number is a new
// device even during the operation: B2, there since 1100, is taken at 2000, the first look after
// the end at 1950. A look without a serial number does not count as a change.
TEST(PlugRule, TakesEachDeviceOnceItHasSettledAndNeverAgainUntilReplugged) {
    const Pattern patterns[] = {
        {"Steady", held(0, 3000), {500}},
        {"BouncingAtATenthOfASecond",
         held(0, 200) + gone(300, 300) + held(400, 600) + gone(700, 700) + held(800, 2000),
         {1300}},
        {"ContactsShorterThanTheSettleNeverStart",
         held(0, 300) + gone(400, 500) + held(600, 900) + gone(1000, 1500),
         {}},
        {"GoneAndBackWhileInProgress",
         held(0, 700) + gone(800, 800) + held(900, 1000, "b") + gone(1100, 1100) +
             held(1200, 1900, "c") + ending(1950) + held(2000, 4000, "c"),
         {500}},
        {"MadeAnewBetweenTwoLooksWhileInProgress",
         held(0, 1000) + held(1100, 1500, "b") + ending(1550) + held(1600, 3000, "b"),
         {500}},
        {"StaysAfterItsEnd", held(0, 1000) + ending(1050) + held(1100, 4000), {500}},
        {"UnpluggedASecondAfterItsEnd",
         held(0, 1000) + ending(1050) + held(1100, 2000) + gone(2100, 3000),
         {500}},
        {"UnpluggedMidOperationAndReplacedAfterItsEnd",
         held(0, 1000) + gone(1100, 1200) + ending(1250) + gone(1300, 1400) + held(1500, 3000, "b"),
         {500, 2000}},
        {"ReplacedWhileStillInProgressWaitsForAReplug",
         held(0, 1000) + gone(1100, 1200) + held(1300, 1400, "b") + ending(1450) +
             held(1500, 3000, "b"),
         {500}},
        {"MadeAnewBetweenTwoLooksAfterItsEnd",
         held(0, 1000) + ending(1050) + held(1100, 1500) + held(1600, 3000, "b"),
         {500, 2100}},
        {"AnotherUsbSerialAfterItsEnd",
         held(0, 1000, "a", "A1") + ending(1050) + held(1100, 1500, "a", "A1") +
             held(1600, 3000, "a", "B2"),
         {500, 2100}},
        {"AnotherUsbSerialWhileInProgress",
         held(0, 1000, "a", "A1") + held(1100, 1900, "a", "B2") + ending(1950) +
             held(2000, 3000, "a", "B2"),
         {500, 2000}},
        {"TheSameUsbSerialAfterAListingThatNamedNone",
         held(0, 1000, "a", "A1") + ending(1050) + held(1100, 1100, "a", "") +
             held(1200, 3000, "a", "A1"),
         {500}},
    };
    for (const Pattern& pattern : patterns) {
        EXPECT_EQ(starts_of(pattern.steps), pattern.starts_ms) << pattern.name;
    }
}

// A port counts as done from its end until a look misses it. The first is done after its end and
// forgotten at 700 ms, while the second is still busy, so it is present but neither done nor
// ready.
TEST(PlugRule, CountsThePortsPresentAndThoseWaitingToBeUnplugged) {
    const auto now = Clock::time_point{} + 1h;
    PlugRule rule(500ms);
    rule.seen(now, {{"first", "a", ""}, {"second", "a", ""}});
    rule.seen(now + 600ms, {{"first", "a", ""}, {"second", "a", ""}});
    // Asking which ports are ready does not take them; that needs the two calls to started below.
    ASSERT_EQ(rule.ready(now + 600ms), (std::vector<std::string>{"first", "second"}));
    rule.started("first");
    rule.started("second");
    rule.ended("first");
    EXPECT_EQ(rule.present(), 2U);
    EXPECT_EQ(rule.done(), 1U);
    rule.seen(now + 700ms, {{"second", "a", ""}});
    EXPECT_EQ(rule.present(), 1U);
    EXPECT_EQ(rule.done(), 0U);
    EXPECT_TRUE(rule.ready(now + 700ms).empty());
}

}  // namespace
}  // namespace brindle::station
