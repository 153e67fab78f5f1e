/*
 * Makes any bytes fit to show on one line: well-formed UTF-8 is copied, while control characters
 * and malformed bytes become escapes written in ASCII.
 */
#include "line/utf8_text.h"

namespace brindle {
namespace {

// "\x1b" for a byte, "\u009b" for a C1 control: the prefix and two lower-case hex digits.
std::string hex_escape(const char* prefix, unsigned char value) {
    // The high four bits pick the first digit and the low four the second: 0x9b gives "9b".
    constexpr const char* kDigits = "0123456789abcdef";
    return std::string(prefix) + kDigits[value >> 4] + kDigits[value & 0x0F];
}

}  // namespace

// Gives the length in bytes of the character at the front of text, or 0 if it is malformed or cut
// short. text must not be empty, as the first byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) {
        return i < text.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        // No overlong forms, no UTF-16 surrogates.
        const unsigned char second = byte(1);
        // E0 9F BF would spell U+07FF, which fits in two bytes; ED A0 80 would be the surrogate
        // U+D800.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)) {
            return 0;
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const unsigned char second = byte(1);
        // Below F0 90 the value would fit in three bytes; F4 90 80 80 would be U+110000, past the
        // last code point.
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return 0;
        }
        return 4;
    }
    // Left over are stray continuation bytes, C0 and C1, and F5 upwards.
    return 0;
}

std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        const auto lead = static_cast<unsigned char>(text.front());
        // Only one byte is dropped, so reading resumes at the very next: E2 82 41 becomes
        // "\xe2\x82A".
        if (length == 0) {
            out += hex_escape("\\x", lead);
            text.remove_prefix(1);
            continue;
        }
        // U+0080-U+009F: the C1 controls, among them a one-character CSI.
        if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            out += hex_escape("\\u00", static_cast<unsigned char>(text[1]));
        } else if (length > 1 || (lead >= 0x20 && lead != 0x7F)) {
            out.append(text.substr(0, length));
        } else if (lead == '\n') {
            out += "\\n";
        } else if (lead == '\r') {
            out += "\\r";
        } else if (lead == '\t') {
            out += "\\t";
        } else if (lead == 0x1B) {
            out += "\\e";
        } else {
            // The remaining control characters, such as 0x00 and 0x7F.
            out += hex_escape("\\x", lead);
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace brindle
