// Recognises the tool's frames at the front of the bytes the simulated device has read: a boot
// request, a data package or a command frame, a byte that starts none of them, or a frame that
// is wrong on its face (length, checksum, command).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace brindle::devsim {

// What the front of the input holds.
struct Scan {
    enum Kind { NeedMore, NotAFrame, Boot, Package, Command, Bad };
    Scan(Kind found, std::size_t covers = 0, std::string text = {})
        : kind(found), size(covers), error(std::move(text)) {}
    Kind kind;
    std::size_t size;   // bytes it covers
    std::string error;  // for Bad
};

// in must hold at least one byte. A frame is accepted only when its length field and checksum
// hold; NeedMore says the front may still become one once more bytes arrive.
Scan scan(std::span<const std::uint8_t> in);

// The 16-bit number at data[at], high byte first.
int be16(std::span<const std::uint8_t> data, std::size_t at);

}  // namespace brindle::devsim
