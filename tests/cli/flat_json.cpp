/*
 * Parses one line of text as a flat JSON object in a single pass from left to right. A cursor over
 * the text offers small steps, and parse_flat_object strings them together as key, colon, value
 * and comma up to the closing brace. The steps share one position that only moves forward, so once
 * a string or value fails, the whole parse gives up instead of trying another reading. White space
 * between tokens is not skipped, so only compact output is accepted.
 */
#include "flat_json.h"

#include <charconv>
#include <cstdint>

namespace brindle::testing {
namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return at_ == text_.size(); }
    // Consumes c only on a match. After a false the position is unchanged, so callers can test for
    // an optional character or try an alternative at the same place.
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // At the end of the text this yields '\0', which equals none of the characters callers compare
    // it with, so they need no bounds check.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    // Decodes a quoted string and leaves the position just past its closing quote. Text that ends
    // before that quote gives nothing.
    std::optional<std::string> string() {
        if (!take('"')) {
            return std::nullopt;
        }
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return out;
            }
            // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char
            // is signed and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return std::nullopt;  // control characters must be escaped
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                return std::nullopt;
            }
            switch (const char escape = text_[at_++]) {
                case '"':
                case '\\':
                case '/':
                    out += escape;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) {
                        return std::nullopt;
                    }
                    std::uint32_t code = *unit;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!take('\\') || !take('u')) {
                            return std::nullopt;
                        }
                        const auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                            return std::nullopt;
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // The first character picks the kind. Whatever is neither a quote nor null must be a number,
    // so true, false, '{' and '[' fail for want of digits.
    std::optional<JsonValue> value() {
        if (peek() == '"') {
            auto text = string();
            if (!text) {
                return std::nullopt;
            }
            return JsonValue{JsonValue::Kind::Text, *text, 0};
        }
        if (text_.substr(at_).starts_with("null")) {
            at_ += 4;
            // The text is the bare word, so only kind tells this from the string "null".
            return JsonValue{JsonValue::Kind::Null, "null", 0};
        }
        // JSON numbers: no leading '+', no leading zeros before digits, digits after a point.
        const std::size_t start = at_;
        take('-');
        // A leading zero stands alone: of 012 only the 0 is consumed, and parse_flat_object then
        // refuses the 1 where a comma or brace is due.
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return std::nullopt;
        }
        if (take('.') && !digits()) {
            return std::nullopt;
        }
        if (take('e') || take('E')) {
            take('+') || take('-');
            if (!digits()) {
                return std::nullopt;
            }
        }
        // The spelling is kept beside the double because the conversion loses it: 4.50 becomes
        // 4.5.
        const std::string_view written = text_.substr(start, at_ - start);
        double number = 0;
        std::from_chars(written.data(), written.data() + written.size(), number);
        return JsonValue{JsonValue::Kind::Number, std::string(written), number};
    }

  private:
    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        return at_ > start;
    }

    // Needs exactly four hex digits and moves on only if it finds them. The length check comes
    // first because from_chars is handed a pointer four characters ahead.
    std::optional<std::uint32_t> hex4() {
        if (at_ + 4 > text_.size()) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        const auto [end, error] =
            std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
        // from_chars stops without an error at the first character that is no hex digit, so 12G4
        // would pass as 0x12 if the end were not compared.
        if (error != std::errc() || end != text_.data() + at_ + 4) {
            return std::nullopt;
        }
        at_ += 4;
        return value;
    }

    // Spreads the code over one to four bytes, six bits in each byte after the first: 0xE9 becomes
    // 0xC3 0xA9. A surrogate pair yields at most 0x10FFFF, which fits four.
    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<JsonFields> parse_flat_object(std::string_view line) {
    Reader reader(line);
    if (!reader.take('{')) {
        return std::nullopt;
    }
    JsonFields fields;
    // The empty object is settled before the loop, which can then demand a key after each comma
    // and so refuses {"a":1,}.
    if (reader.take('}')) {
        return reader.at_end() ? std::optional(fields) : std::nullopt;
    }
    do {
        auto key = reader.string();
        if (!key || !reader.take(':')) {
            return std::nullopt;
        }
        auto value = reader.value();
        if (!value || !fields.emplace(*key, *value).second) {
            return std::nullopt;
        }
    } while (reader.take(','));
    if (!reader.take('}') || !reader.at_end()) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace brindle::testing
