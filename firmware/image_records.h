// The text formats that describe an image record by record, each record with its address and
// checksum: Intel HEX and Motorola S-record. Read into the image they describe, from the lowest
// address written to the highest, the gaps between records filled with 0xFF (erased flash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brindle {

// An image read from records, or why the records cannot be read ("line 12: ...").
struct RecordImage {
    bool read = false;
    std::uint32_t first_address = 0;  // the lowest address written
    std::vector<std::uint8_t> bytes;  // from first_address; at least one byte when read
    std::string refusal;              // when not read
};

// Whether the first line is an Intel HEX record (':' and hex digits) or an S-record ('S', its type
// digit and hex digits). Only that: a damaged record further down is the parser's to name.
bool looks_like_intel_hex(std::span<const std::uint8_t> content);
bool looks_like_srecord(std::span<const std::uint8_t> content);

// Every record's checksum, length and type is checked, and the file must end with its end record;
// an image spanning more than limit bytes is refused before any of it is laid out. Overlapping
// records are refused: which one the device should hold is not the reader's guess.
RecordImage read_intel_hex(std::span<const std::uint8_t> content, std::size_t limit);
RecordImage read_srecord(std::span<const std::uint8_t> content, std::size_t limit);

}  // namespace brindle
