// The line rates the bootloader can be talked to at: what the window and the command line offer,
// what the port layer opens at and what the simulated device recognises. Free of any system or
// toolkit, so that every one of them reads this one list.
#pragma once

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

// Lowest first.
inline constexpr int SUPPORTED_RATES[] = {9600,   19200,  38400,  57600,
                                          115200, 230400, 460800, 921600};

// The rate a bootloader expects unless told otherwise.
inline constexpr int DEFAULT_RATE = 115200;

constexpr bool is_supported_rate(int rate) {
    return std::find(std::begin(SUPPORTED_RATES), std::end(SUPPORTED_RATES), rate) !=
           std::end(SUPPORTED_RATES);
}

static_assert(is_supported_rate(DEFAULT_RATE));

// One of the offered rates: a front end reads the operator's text into it once, where the text
// comes in, and everything after takes the rate as it is.
class LineRate {
  public:
    // The default rate.
    constexpr LineRate() = default;
    // A rate written in the code, LineRate(9600): one that is not offered does not compile.
    consteval explicit LineRate(int baud) : baud_(baud) {
        if (!is_supported_rate(baud)) {
            throw "not an offered rate";
        }
    }

    // The offered rate of baud, or none.
    static constexpr std::optional<LineRate> of(int baud) {
        return is_supported_rate(baud) ? std::optional(LineRate(Offered{}, baud)) : std::nullopt;
    }
    // The offered rate text names, written exactly as the choices show it ("115200"), or none.
    static std::optional<LineRate> parse(std::string_view text) {
        int baud = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, baud);
        const std::optional<LineRate> rate =
            error == std::errc() && stop == end ? of(baud) : std::nullopt;
        return rate && rate->text() == text ? rate : std::nullopt;
    }

    constexpr int baud() const { return baud_; }
    // "115200", as the choices show it.
    std::string text() const { return std::to_string(baud_); }

    friend constexpr bool operator==(LineRate, LineRate) = default;

  private:
    struct Offered {};
    constexpr LineRate(Offered, int baud) : baud_(baud) {}

    int baud_ = DEFAULT_RATE;
};

}  // namespace brindle
