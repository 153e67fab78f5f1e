#include "firmware/marked_text.h"

#include <algorithm>
#include <array>

namespace brindle {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Records in UTF-16 without a mark are told by this many whole lines (fewer in a shorter file):
// a raw image may start with a colon and a zero byte, not with lines of records.
constexpr std::size_t kLinesLookedAt = 4;

struct Mark {
    const char* encoding;
    std::array<std::uint8_t, 4> bytes;  // the mark's first width bytes
    std::size_t width;                  // bytes a code unit, and the mark's length
    bool big_endian;
};

// UTF-32 LE first: its mark begins with UTF-16 LE's.
constexpr Mark kMarks[] = {
    {"UTF-32 LE", {0xFF, 0xFE, 0x00, 0x00}, 4, false},
    {"UTF-32 BE", {0x00, 0x00, 0xFE, 0xFF}, 4, true},
    {"UTF-16 LE", {0xFF, 0xFE}, 2, false},
    {"UTF-16 BE", {0xFE, 0xFF}, 2, true},
};

bool is_text(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f') {
        return true;
    }
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != kReplacement && c != 0xFFFE &&
           c != 0xFFFF;
}

void append_utf8(std::vector<std::uint8_t>& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<std::uint8_t>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    }
}

bool is_surrogate(char32_t c) {
    return c >= 0xD800 && c < 0xE000;
}

// The text of body in code units of width bytes; encoding names it.
MarkedText decoded_text(std::span<const std::uint8_t> body, const char* encoding, std::size_t width,
                        bool big_endian) {
    MarkedText decoded{encoding, {}, true};
    decoded.utf8.reserve(body.size());
    const auto add = [&](char32_t c) {
        decoded.text = decoded.text && is_text(c);
        append_utf8(decoded.utf8, c);
    };
    const auto unit = [&](std::size_t at) {
        char32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t byte = big_endian ? i : width - 1 - i;
            value = (value << 8) | body[at + byte];
        }
        return value;
    };
    const std::size_t units = body.size() / width;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unit(i * width);
        if (width == 2 && c >= 0xD800 && c < 0xDC00) {
            if (i + 1 == units) {
                break;  // the first half of a pair whose second was cut off
            }
            const char32_t low = unit((i + 1) * width);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (is_surrogate(c) || c > 0x10FFFF) {
            c = kReplacement;
        }
        add(c);
    }
    return decoded;
}

// What a text of records holds: the start of a record, hex digits and line breaks.
bool record_character(std::uint8_t c) {
    return c == ':' || c == 'S' || c == '\r' || c == '\n' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether content starts as records do in UTF-16 of that byte order without a mark: ':' or 'S',
// then only the characters of records, each beside a zero byte, through the first lines (or the
// whole content when it is shorter).
bool unmarked_records_text(std::span<const std::uint8_t> content, bool big_endian) {
    const std::size_t units = content.size() / 2;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < units && lines < kLinesLookedAt; ++i) {
        const std::uint8_t high = content[2 * i + (big_endian ? 0 : 1)];
        const std::uint8_t low = content[2 * i + (big_endian ? 1 : 0)];
        if (high != 0 || !record_character(low) || (i == 0 && low != ':' && low != 'S')) {
            return false;
        }
        lines += low == '\n' ? 1 : 0;
    }
    return units > 0;
}

}  // namespace

std::optional<MarkedText> marked_text(std::span<const std::uint8_t> content) {
    const auto mark = std::find_if(std::begin(kMarks), std::end(kMarks), [&](const Mark& m) {
        return content.size() >= m.width &&
               std::equal(m.bytes.begin(), m.bytes.begin() + m.width, content.begin());
    });
    if (mark == std::end(kMarks)) {
        return std::nullopt;
    }
    return decoded_text(content.subspan(mark->width), mark->encoding, mark->width,
                        mark->big_endian);
}

std::optional<MarkedText> unmarked_records_text(std::span<const std::uint8_t> content) {
    for (const bool big_endian : {false, true}) {
        if (unmarked_records_text(content, big_endian)) {
            return decoded_text(content, big_endian ? "UTF-16 BE" : "UTF-16 LE", 2, big_endian);
        }
    }
    return std::nullopt;
}

}  // namespace brindle
