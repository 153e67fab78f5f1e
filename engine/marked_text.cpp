/*
 * Recognises text that opens with a UTF-16 or UTF-32 byte order mark and re-encodes it as UTF-8.
 * marked_text picks the encoding from the mark, reads the rest one code unit at a time, joins
 * surrogate pairs and appends each character. Along the way it notes whether every character is
 * one that plain text would hold. Content without such a mark gives nullopt.
 */
#include "engine/marked_text.h"

#include <algorithm>
#include <array>

namespace brindle {
namespace {

// Stands in for each unit that is no valid character. is_text rejects it, so one broken unit is
// enough to clear the text flag.
constexpr char32_t kReplacement = 0xFFFD;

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

// Control characters other than tab, line feed, carriage return and form feed do not count as
// text.
bool is_text(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f') {
        return true;
    }
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != kReplacement && c != 0xFFFE &&
           c != 0xFFFF;
}

// Writes one to four bytes by the size of c: 0x20AC becomes E2 82 AC. Callers must have replaced
// surrogates and values above 0x10FFFF first, since nothing is checked here.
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

}  // namespace

std::optional<MarkedText> marked_text(std::span<const std::uint8_t> content) {
    const auto mark = std::find_if(std::begin(kMarks), std::end(kMarks), [&](const Mark& m) {
        return content.size() >= m.width &&
               std::equal(m.bytes.begin(), m.bytes.begin() + m.width, content.begin());
    });
    if (mark == std::end(kMarks)) {
        return std::nullopt;
    }
    MarkedText marked{mark->encoding, {}, true};
    const std::size_t width = mark->width;
    const auto body = content.subspan(width);
    marked.utf8.reserve(body.size());
    const auto add = [&](char32_t c) {
        marked.text = marked.text && is_text(c);
        append_utf8(marked.utf8, c);
    };
    const auto unit = [&](std::size_t at) {
        char32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // Takes the most significant byte first in either order: the little-endian bytes 41 00
            // are read as 00, then 41, giving 0x41.
            const std::size_t byte = mark->big_endian ? i : width - 1 - i;
            value = (value << 8) | body[at + byte];
        }
        return value;
    };
    // Rounds down, so trailing bytes that do not fill a unit are ignored.
    const std::size_t units = body.size() / width;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unit(i * width);
        if (width == 2 && c >= 0xD800 && c < 0xDC00) {
            if (i + 1 == units) {
                break;  // the first half of a pair whose second was cut off
            }
            const char32_t low = unit((i + 1) * width);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The extra step of i skips the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                // Only the first half is replaced; the unit after it is decoded in its own right
                // on the next turn.
                c = kReplacement;
            }
        } else if (is_surrogate(c) || c > 0x10FFFF) {
            c = kReplacement;
        }
        add(c);
    }
    return marked;
}

}  // namespace brindle
