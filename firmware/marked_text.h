// Text in UTF-16 or UTF-32 of either byte order, as editors on Windows save a HEX file, known by
// its byte-order mark; and records saved in UTF-16 without one, known by their characters. Read as
// the UTF-8 text it holds, so that records are read from it as from any other text, and text that
// holds no records is known for text. (UTF-8's own mark is the record reader's to pass over.)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brindle {

struct MarkedText {
    const char* encoding;  // "UTF-16 LE", "UTF-16 BE", "UTF-32 LE" or "UTF-32 BE"
    // The text after the mark, if any; a character that cannot be read stands as U+FFFD.
    std::vector<std::uint8_t> utf8;
    // Every character is one that text holds: readable, and no control character but the tab,
    // line and page breaks. Binary data behind bytes that look like a mark is not.
    bool text = true;
};

// The text behind a byte-order mark at the start of content; nothing when there is no mark. A
// character cut short at the very end, as in the first part of a file, is left out.
std::optional<MarkedText> marked_text(std::span<const std::uint8_t> content);

// The text of content saved in UTF-16 without a byte-order mark, when it plainly is records: it
// starts with ':' or 'S', and through its first lines every character is one of a record's (hex
// digits, line breaks) beside a zero byte. Nothing for anything else, a raw image among it;
// whether the text is records is the record readers' to say.
std::optional<MarkedText> unmarked_records_text(std::span<const std::uint8_t> content);

}  // namespace brindle
