// Intel HEX and S-record lines as a tool would write them, with a checksum that may be set off on
// purpose, for the tests and the fuzzers' round trips.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace brindle::testing {

inline std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

// ":LLAAAATT<data>CC\r\n"; checksum_error is added to the right checksum.
inline std::string ihex(std::uint8_t type, std::uint16_t address,
                        const std::vector<std::uint8_t>& data, int checksum_error = 0) {
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(data.size()),
                                        static_cast<std::uint8_t>(address >> 8),
                                        static_cast<std::uint8_t>(address & 0xFF), type};
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const std::uint8_t byte : record) {
        sum += byte;
    }
    record.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF) + checksum_error));
    return ":" + hex_bytes(record) + "\r\n";
}

inline std::string ihex_eof() {
    return ihex(0x01, 0, {});
}

// Extended linear address: the upper 16 bits of the addresses that follow.
inline std::string ihex_upper(std::uint16_t upper) {
    return ihex(0x04, 0,
                {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper & 0xFF)});
}

// "S<type><count><address><data><checksum>\n", the address as wide as the type takes.
inline std::string srec(int type, std::uint32_t address, const std::vector<std::uint8_t>& data,
                        int checksum_error = 0) {
    static constexpr int kAddressBytes[10] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
    const int width = kAddressBytes[type];
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(width + data.size() + 1)};
    for (int i = width - 1; i >= 0; --i) {
        record.push_back(static_cast<std::uint8_t>((address >> (8 * i)) & 0xFF));
    }
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const std::uint8_t byte : record) {
        sum += byte;
    }
    record.push_back(static_cast<std::uint8_t>(~sum + checksum_error));
    return "S" + std::to_string(type) + hex_bytes(record) + "\n";
}

// An image as Intel HEX in records of up to 16 bytes from address, as objcopy writes it.
inline std::string intel_hex_of(std::uint32_t address, const std::vector<std::uint8_t>& image) {
    std::string text;
    std::uint32_t upper = 0xFFFFFFFF;
    for (std::size_t done = 0; done < image.size();) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(done);
        if (at >> 16 != upper) {
            upper = at >> 16;
            text += ihex_upper(static_cast<std::uint16_t>(upper));
        }
        const std::size_t room = 0x10000 - (at & 0xFFFF);
        const std::size_t size = std::min<std::size_t>({16, image.size() - done, room});
        text += ihex(0x00, static_cast<std::uint16_t>(at & 0xFFFF),
                     std::vector<std::uint8_t>(image.begin() + static_cast<long>(done),
                                               image.begin() + static_cast<long>(done + size)));
        done += size;
    }
    return text + ihex_eof();
}

inline std::vector<std::uint8_t> text_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Text as an editor saves it in UTF-16 (width 2) or UTF-32 (width 4) with its byte-order mark.
// text is UTF-32, so that a test can hold characters beyond the first 65,536.
inline std::vector<std::uint8_t> unicode_text(const std::u32string& text, int width,
                                              bool big_endian) {
    std::u32string units;
    for (const char32_t c : U"\uFEFF" + text) {
        if (width == 2 && c >= 0x10000) {
            units += static_cast<char32_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char32_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += c;
        }
    }
    std::vector<std::uint8_t> bytes;
    for (const char32_t unit : units) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (big_endian ? width - 1 - i : i);
            bytes.push_back(static_cast<std::uint8_t>(unit >> shift));
        }
    }
    return bytes;
}

// ASCII text, as HEX and S-record files hold it, saved so.
inline std::vector<std::uint8_t> unicode_text(const std::string& ascii, int width,
                                              bool big_endian) {
    return unicode_text(std::u32string(ascii.begin(), ascii.end()), width, big_endian);
}

// ASCII text saved in UTF-16 without a byte-order mark, as some editors and scripts save it.
inline std::vector<std::uint8_t> unmarked_utf16(const std::string& ascii, bool big_endian) {
    std::vector<std::uint8_t> bytes = unicode_text(ascii, 2, big_endian);
    bytes.erase(bytes.begin(), bytes.begin() + 2);
    return bytes;
}

}  // namespace brindle::testing
