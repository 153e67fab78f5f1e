// A line rate is one of the offered rates, read from the text the choices show it as and from
// nothing else.
#include "protocol/line_rates.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

// A text and the rate it must give, with 0 for a text that must be rejected.
struct RateText {
    const char* name;
    const char* text;
    int baud;  // 0: no rate
};

void PrintTo(const RateText& c, std::ostream* out) {
    *out << c.name;
}

class LineRateText : public ::testing::TestWithParam<RateText> {};

// An accepted text has to come back unchanged from text(), and the same rate has to be reached
// from its number through of().
TEST_P(LineRateText, IsAnOfferedRateWrittenAsTheChoicesShowIt) {
    const RateText& c = GetParam();
    const std::optional<LineRate> rate = LineRate::parse(c.text);
    // Stops the case on a mismatch, so the checks below run only for a text that was rightly
    // accepted.
    ASSERT_EQ(rate.has_value(), c.baud != 0);
    if (rate) {
        EXPECT_EQ(rate->baud(), c.baud);
        EXPECT_EQ(rate->text(), c.text);
        EXPECT_EQ(LineRate::of(c.baud), rate);
    }
}

// Number parsing alone would accept some of these: 09600 has the value 9600 but is not how the
// choices write it. A number too large for an int gives no rate.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineRateText,
    ::testing::Values(RateText{"Lowest", "9600", 9600}, RateText{"Default", "115200", 115200},
                      RateText{"Highest", "921600", 921600}, RateText{"NotOffered", "12345", 0},
                      RateText{"Empty", "", 0}, RateText{"TrailingSpace", "9600 ", 0},
                      RateText{"LeadingZero", "09600", 0}, RateText{"Signed", "+9600", 0},
                      RateText{"Word", "fast", 0}, RateText{"Negative", "-9600", 0},
                      RateText{"Overflow", "99999999999", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero and 4800 show that of() rejects numbers outside the list and does not round to a near one.
TEST(LineRate, TheDefaultIsTheRateABootloaderExpectsAndEveryOfferedRateIsOne) {
    EXPECT_EQ(LineRate().baud(), DEFAULT_RATE);
    for (const int baud : SUPPORTED_RATES) {
        ASSERT_TRUE(LineRate::of(baud)) << baud;
        EXPECT_EQ(LineRate::of(baud)->baud(), baud);
    }
    EXPECT_FALSE(LineRate::of(0));
    EXPECT_FALSE(LineRate::of(4800));
}

}  // namespace
}  // namespace brindle
