/*
 * Builds one flat JSON object as text: each field method appends its key and value to a shared
 * body, and str() adds the braces around it. Names and texts both go through json_string, which
 * takes the input one UTF-8 sequence at a time and escapes what may not stand as it is.
 */
#include "line/json_output.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "line/utf8_text.h"

namespace brindle {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) {
            // U+DC80-U+DCFF, a lone surrogate that no character is: the byte 0x80-0xFF itself.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\udc%02x",
                          static_cast<unsigned>(static_cast<unsigned char>(text.front())));
            out += escaped;
            text.remove_prefix(1);
            continue;
        }
        // The C1 controls escaped too, so that a terminal showing the lines takes none for a
        // command.
        if (length == 2 && text[0] == '\xC2' && static_cast<unsigned char>(text[1]) < 0xA0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          static_cast<unsigned>(static_cast<unsigned char>(text[1])));
            out += escaped;
            text.remove_prefix(2);
            continue;
        }
        if (length > 1) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        const char c = text.front();
        text.remove_prefix(1);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

void JsonObject::key(std::string_view name) {
    // The body is empty only before the first field, so commas stand between fields and never
    // lead.
    body_ += body_.empty() ? "" : ",";
    body_ += json_string(name);
    body_ += ':';
}

JsonObject& JsonObject::text(std::string_view name, std::string_view value) {
    key(name);
    body_ += json_string(value);
    return *this;
}

JsonObject& JsonObject::integer(std::string_view name, std::int64_t value) {
    key(name);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::number(std::string_view name, double value, int decimals) {
    key(name);
    // JSON has no spelling for infinity or NaN.
    if (!std::isfinite(value)) {
        body_ += "null";
        return *this;
    }
    // Not printf: its decimal point follows the locale.
    char digits[400];
    // The largest double has 309 digits before the point; with a sign, the point and the default
    // two decimals that is 313 characters, well inside the buffer.
    const auto end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals)
            .ptr;
    body_.append(digits, end);
    return *this;
}

// The body stays without braces, so more fields can still be added after a call.
std::string JsonObject::str() const {
    return "{" + body_ + "}";
}

}  // namespace brindle
