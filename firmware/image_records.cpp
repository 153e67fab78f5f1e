/*
 * Recognises Intel HEX and S-record text by its first record and turns such text into one
 * contiguous image. Both readers take the same path: Lines hands out trimmed lines, decode_hex
 * turns a line into bytes in a reused buffer, the reader checks count, checksum and type, and data
 * goes to an Assembly. Once the end record has been seen, Assembly::image sorts the pieces,
 * refuses overlaps and spans over the limit, and lays the rest out. Bad input is reported through
 * a RecordImage whose read stays false, not by an exception.
 */
#include "firmware/image_records.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/text_format.h"

namespace brindle {
namespace {

// The longest record either format can write: 255 data bytes and a 32-bit address, in hex.
constexpr std::size_t kLongestRecord = 600;
// Blank lines a record file may start with before its first record.
constexpr std::size_t kBlankLinesBeforeRecords = 16;
// One past the highest 32-bit address, held in 64 bits so that an address plus a length can be
// compared with it without wrapping.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

// Returns -1 for anything but a hex digit; decode_hex tests for that before it computes with the
// values.
int hex_digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFU);
    return text;
}

// The content line by line, each without its line break, counted from 1.
class Lines {
  public:
    // A byte-order mark that an editor put before the first line is no part of it.
    explicit Lines(std::span<const std::uint8_t> content) : rest_(content) {
        static constexpr std::uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
        if (rest_.size() >= 3 && std::equal(rest_.begin(), rest_.begin() + 3, kByteOrderMark)) {
            rest_ = rest_.subspan(3);
        }
    }

    // The line is a view into the content, which must outlive it. A last line without a line break
    // is still handed out, and a break at the very end adds no empty line.
    bool next(std::span<const std::uint8_t>& line) {
        if (rest_.empty()) {
            return false;
        }
        const auto end = std::find(rest_.begin(), rest_.end(), std::uint8_t{'\n'});
        const auto length = static_cast<std::size_t>(end - rest_.begin());
        line = rest_.first(length);
        // Steps over the line break too. A last line without one makes length + 1 exceed what is
        // left, and subspan must not start past the end.
        rest_ = rest_.subspan(std::min(length + 1, rest_.size()));
        // A CR of a CR LF pair, and blanks an editor left, are no part of the record.
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line = line.first(line.size() - 1);
        }
        // Blank lines count as well, so the number matches what an editor shows; after next has
        // returned false it is still that of the last line.
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }

  private:
    std::span<const std::uint8_t> rest_;
    std::size_t number_ = 0;
};

// The first line that is not blank, if it is no longer than a record can be: the readers skip
// blank lines, so a file that a tool or a join started with one is still records.
std::optional<std::span<const std::uint8_t>> first_line(std::span<const std::uint8_t> content) {
    Lines lines(content);
    std::span<const std::uint8_t> line;
    for (std::size_t blank = 0; blank < kBlankLinesBeforeRecords && lines.next(line); ++blank) {
        // The longest Intel HEX record is ':' and 255 + 5 bytes in hex, 521 characters, so a
        // longer line than the constant allows cannot be a record.
        if (line.size() > kLongestRecord) {
            return std::nullopt;
        }
        if (!line.empty()) {
            return line;
        }
    }
    return std::nullopt;
}

// True for an empty run as well, so the callers test the line's length first.
bool all_hex(std::span<const std::uint8_t> digits) {
    return std::all_of(digits.begin(), digits.end(),
                       [](std::uint8_t c) { return hex_digit(c) >= 0; });
}

// A run of data at its address, as one record wrote it.
struct Chunk {
    // 64 bits wide, because address + size may reach 0x100000000 for data that ends at the top of
    // the address space.
    std::uint64_t address;
    std::size_t offset;  // into Assembly::data
    std::size_t size;
    std::size_t line;
};

// The records' data as read, laid out as one image once every record has been checked.
class Assembly {
  public:
    // Dropping empty data keeps every chunk at least one byte long, which image needs for its end
    // - 1. The bytes are copied because the readers overwrite their record buffer with the next
    // line.
    void add(std::uint64_t address, std::span<const std::uint8_t> bytes, std::size_t line) {
        if (bytes.empty()) {
            return;
        }
        chunks_.push_back({address, data_.size(), bytes.size(), line});
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }

    RecordImage image(std::size_t limit) {
        RecordImage result;
        if (chunks_.empty()) {
            result.refusal = "no data record in it";
            return result;
        }
        // Stable, so that chunks at the same address stay in file order and the refusal names the
        // later line as overlapping the earlier one.
        std::stable_sort(chunks_.begin(), chunks_.end(),
                         [](const Chunk& a, const Chunk& b) { return a.address < b.address; });
        const Chunk* furthest = &chunks_.front();
        for (std::size_t i = 1; i < chunks_.size(); ++i) {
            const Chunk& chunk = chunks_[i];
            // As long as nothing overlapped, the previous chunk in address order also reaches
            // furthest, so one comparison is enough. After 16 bytes at 0x100, a chunk at 0x110
            // fits and one at 0x10F is refused.
            if (chunk.address < furthest->address + furthest->size) {
                result.refusal = "line " + std::to_string(chunk.line) + ": the data at " +
                                 hex_offset(chunk.address) + " overlaps line " +
                                 std::to_string(furthest->line) + "'s";
                return result;
            }
            furthest = &chunk;
        }
        const std::uint64_t first = chunks_.front().address;
        const std::uint64_t end = furthest->address + furthest->size;
        const std::uint64_t span = end - first;
        // Must come before the allocation: one byte at 0 and one at 0x08000000 already span
        // 134,217,729 bytes.
        if (span > limit) {
            result.refusal = "the records span " + hex_offset(first) + "-" + hex_offset(end - 1) +
                             ", " + with_thousands(span) + " bytes; the bootloader takes at most " +
                             with_thousands(limit) + " bytes";
            return result;
        }
        // Chunks of 16 bytes at 0x1000 and 0x1020 give 48 bytes, of which the middle 16 keep this
        // fill.
        result.bytes.assign(static_cast<std::size_t>(span), 0xFF);
        for (const Chunk& chunk : chunks_) {
            std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(chunk.offset), chunk.size,
                        result.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.address - first));
        }
        result.read = true;
        // The cast loses nothing: both readers refuse data that would end past the 32-bit address
        // space, and a chunk is never empty.
        result.first_address = static_cast<std::uint32_t>(first);
        return result;
    }

  private:
    std::vector<Chunk> chunks_;
    std::vector<std::uint8_t> data_;
};

RecordImage refused(std::size_t line, const std::string& why) {
    RecordImage result;
    result.refusal = "line " + std::to_string(line) + ": " + why;
    return result;
}

// The bytes a record's hex digits spell; nullopt when one is no hex digit or one is left over.
std::optional<std::string> decode_hex(std::span<const std::uint8_t> digits,
                                      std::vector<std::uint8_t>& bytes) {
    // The return value is the complaint; nullopt means success, with the decoded bytes in the
    // buffer. It is cleared first because the readers pass the same one for each line.
    bytes.clear();
    // Checking every digit before the length reports a stray character rather than an odd count,
    // and lets the loop below use hex_digit without testing for -1.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (hex_digit(digits[i]) < 0) {
            return "'" + std::string(1, static_cast<char>(digits[i])) + "' (" +
                   hex_byte(digits[i]) + ") is no hex digit";
        }
    }
    if (digits.size() % 2 != 0) {
        return std::string("an odd number of hex digits");
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(hex_digit(digits[i]) * 16 + hex_digit(digits[i + 1])));
    }
    return std::nullopt;
}

// The sum modulo 256, which is what both formats' checksums are built on.
unsigned sum_of(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (const std::uint8_t byte : bytes) {
        sum += byte;
    }
    return sum & 0xFFU;
}

// The bytes 0x08 0x00 give 0x0800. The callers pass two to four bytes, well within the 64 bits.
std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    return value;
}

}  // namespace

// Eleven characters are ':' and the five bytes that even a record without data has, as in
// ":00000001FF".
bool looks_like_intel_hex(std::span<const std::uint8_t> content) {
    const auto line = first_line(content);
    return line && line->size() >= 11 && (*line)[0] == ':' && all_hex(line->subspan(1));
}

// Any type digit passes, S4 included, and neither count nor checksum is looked at, so that
// read_srecord can refuse such a record by its line and reason.
bool looks_like_srecord(std::span<const std::uint8_t> content) {
    const auto line = first_line(content);
    return line && line->size() >= 8 && (*line)[0] == 'S' && (*line)[1] >= '0' &&
           (*line)[1] <= '9' && all_hex(line->subspan(2));
}

// What carries over from one line to the next is base, which places the data records that follow,
// and ended. A refusal returns at once and drops the data gathered so far.
RecordImage read_intel_hex(std::span<const std::uint8_t> content, std::size_t limit) {
    Lines lines(content);
    Assembly assembly;
    std::vector<std::uint8_t> record;
    std::uint64_t base = 0;  // from the last extended segment or linear address record
    bool ended = false;
    std::span<const std::uint8_t> line;
    while (lines.next(line)) {
        const std::size_t number = lines.number();
        if (line.empty()) {
            continue;
        }
        // Tested after the blank-line check, so empty lines may follow the end record but nothing
        // else may.
        if (ended) {
            return refused(number, "a record after the end-of-file record");
        }
        if (line[0] != ':') {
            return refused(number, "the record does not start with ':'");
        }
        if (const auto bad = decode_hex(line.subspan(1), record)) {
            return refused(number, *bad);
        }
        // Count, two offset bytes, type and checksum are five bytes. The check comes before
        // record[0] is read and keeps size - 5 below from wrapping.
        if (record.size() < 5) {
            return refused(number, "too short for a record");
        }
        const std::size_t count = record[0];
        if (record.size() != count + 5) {
            return refused(number, "its count says " + std::to_string(count) +
                                       " data bytes, the record holds " +
                                       std::to_string(record.size() - 5));
        }
        // The checksum is the two's complement of the other bytes' sum, so a whole record adds up
        // to 0 modulo 256. In ":0100000041BE" the others give 0x42, and 0x42 + 0xBE = 0x100.
        if (sum_of(record) != 0) {
            const unsigned expected =
                (0x100U - sum_of(std::span(record).first(record.size() - 1))) & 0xFFU;
            return refused(number, "checksum " + hex_byte(record.back()) +
                                       ", the record's bytes call for " + hex_byte(expected));
        }
        const std::uint64_t offset = big_endian(std::span(record).subspan(1, 2));
        const std::uint8_t type = record[3];
        const std::span<const std::uint8_t> data = std::span(record).subspan(4, count);
        // Returns a refusal for the caller to pass on when the data length is wrong for the type,
        // or nullopt to carry on.
        const auto expect_count = [&](std::size_t wanted) -> std::optional<RecordImage> {
            if (count != wanted) {
                return refused(number, "a type " + hex_byte(type) + " record holds " +
                                           std::to_string(wanted) + " data bytes, this one " +
                                           std::to_string(count));
            }
            return std::nullopt;
        };
        switch (type) {
            case 0x00:
                // The offset counts within a 64 KiB segment; readers differ on what lies past it.
                if (offset + count > 0x10000) {
                    return refused(number, "the data runs past the end of its 64 KiB segment");
                }
                // With base 0x08000000, offset 0x4000 puts the data at 0x08004000. Until an
                // address record sets it, base is 0.
                assembly.add(base + offset, data, number);
                break;
            case 0x01:
                if (auto bad = expect_count(0)) {
                    return *bad;
                }
                ended = true;
                break;
            case 0x02:
                if (auto bad = expect_count(2)) {
                    return *bad;
                }
                // A segment counts in steps of 16 bytes: 0x1000 becomes 0x10000. This replaces the
                // whole base, whichever record type set it before.
                base = big_endian(data) << 4;
                break;
            case 0x04:
                if (auto bad = expect_count(2)) {
                    return *bad;
                }
                // The two bytes are the upper half of a 32-bit address: 0x0800 becomes 0x08000000.
                base = big_endian(data) << 16;
                break;
            // Where the program starts: nothing to send.
            case 0x03:
            case 0x05:
                if (auto bad = expect_count(4)) {
                    return *bad;
                }
                break;
            default:
                return refused(number, "unknown record type " + hex_byte(type));
        }
    }
    // A file cut between two lines passes every check on its records; the absent end record is
    // what gives it away.
    if (!ended) {
        return refused(
            lines.number(),
            "the file ends without its end-of-file record (type 01): it may be cut short");
    }
    return assembly.image(limit);
}

RecordImage read_srecord(std::span<const std::uint8_t> content, std::size_t limit) {
    Lines lines(content);
    Assembly assembly;
    std::vector<std::uint8_t> record;
    std::uint64_t data_records = 0;
    bool ended = false;
    std::span<const std::uint8_t> line;
    while (lines.next(line)) {
        const std::size_t number = lines.number();
        if (line.empty()) {
            continue;
        }
        if (ended) {
            return refused(number, "a record after the termination record");
        }
        // The length is tested first, so that the type digit is read only from a line that has
        // one.
        if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
            return refused(number, "the record does not start with 'S' and its type digit");
        }
        const int type = line[1] - '0';
        if (const auto bad = decode_hex(line.subspan(2), record)) {
            return refused(number, *bad);
        }
        // A line of just 'S' and a digit decodes to no bytes, which leaves no count to read.
        if (record.empty()) {
            return refused(number, "too short for a record");
        }
        const std::size_t count = record[0];
        // The count covers address, data and checksum but not itself, hence the one byte more.
        if (record.size() != count + 1) {
            return refused(number, "its count says " + std::to_string(count) +
                                       " bytes follow, the record holds " +
                                       std::to_string(record.size() - 1));
        }
        // The checksum is the ones' complement of the sum of the count, address and data bytes.
        if (sum_of(record) != 0xFF) {
            // For "S9030000FC" the other bytes add up to 0x03, whose complement is 0xFC.
            const unsigned expected = ~sum_of(std::span(record).first(record.size() - 1)) & 0xFFU;
            return refused(number, "checksum " + hex_byte(record.back()) +
                                       ", the record's bytes call for " + hex_byte(expected));
        }
        // Indexed by the type digit: the width of the address field, which in S5 and S6 holds a
        // record count instead. The 0 for S4 is not used, as that type is refused next.
        static constexpr std::size_t kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
        if (type == 4) {
            return refused(number, "record type S4 is reserved");
        }
        const std::size_t address_bytes = kAddressBytes[type];
        // The extra byte is the checksum. Without this check the data length computed below would
        // wrap below zero.
        if (count < address_bytes + 1) {
            return refused(number, "too short for an S" + std::to_string(type) + " record");
        }
        const std::uint64_t address = big_endian(std::span(record).subspan(1, address_bytes));
        const std::span<const std::uint8_t> data =
            std::span(record).subspan(1 + address_bytes, count - address_bytes - 1);
        switch (type) {
            case 1:
            case 2:
            case 3:
                // 16 bytes at 0xFFFFFFF0 end exactly at the limit and pass; 17 are refused.
                if (address + data.size() > kAddressSpace) {
                    return refused(number, "the data runs past the end of the address space");
                }
                assembly.add(address, data, number);
                // Counts records without data too, although the assembly drops them, because the
                // count records are compared with the number of records.
                ++data_records;
                break;
            // A count that differs means records were lost or doubled.
            case 5:
            case 6:
                if (address != data_records) {
                    return refused(number, "the count record says " + std::to_string(address) +
                                               " data records, the file has " +
                                               std::to_string(data_records) + " before it");
                }
                break;
            case 7:
            case 8:
            case 9:
                // The start address in these records is decoded but not used.
                ended = true;
                break;
            default:
                break;  // S0, the header: a name, nothing to send
        }
    }
    if (!ended) {
        return refused(lines.number(),
                       "the file ends without its termination record (S7, S8 or S9): it may be "
                       "cut short");
    }
    // A file with nothing but a header and a termination record gets this far and is refused there
    // for having no data.
    return assembly.image(limit);
}

}  // namespace brindle
