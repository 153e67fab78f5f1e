/*
 * Classifies the front of a byte buffer by its first bytes, then by the length, checksum or exact
 * content that kind of frame requires. The checks follow the order in which the bytes arrive, so a
 * buffer that is too short gives NeedMore before the missing part is read. The size in the result
 * says how far the verdict reaches, from one byte for a stray to a whole package.
 */
#include "devsim/frame_scanner.h"

#include <algorithm>

#include "protocol/constants.h"
#include "protocol/crc.h"
#include "protocol/frames.h"

namespace brindle::devsim {

// The caller makes sure that at + 1 is inside data. The bytes 0x01 0x02 give 258.
int be16(std::span<const std::uint8_t> data, std::size_t at) {
    return (data[at] << 8) | data[at + 1];
}

Scan scan(std::span<const std::uint8_t> in) {
    if (in[0] == BOOTHI) {
        if (in.size() < BOOT_REQUEST_SIZE) {
            return Scan::NeedMore;
        }
        return in[1] == BOOTLO ? Scan{Scan::Boot, BOOT_REQUEST_SIZE} : Scan{Scan::NotAFrame, 1};
    }
    if (in[0] != FRAMEHI) {
        return {Scan::NotAFrame, 1};
    }
    if (in.size() < 2) {
        return Scan::NeedMore;
    }
    if (in[1] != FRAMELO) {
        return {Scan::NotAFrame, 1};
    }
    if (in.size() < 3) {
        return Scan::NeedMore;
    }
    const int command = in[2];
    if (command == SEND_PACKAGE) {
        if (in.size() < PACKAGE_HEAD_SIZE) {
            return Scan::NeedMore;
        }
        const int index = be16(in, 3);
        const int length = be16(in, 5);
        // Checked before waiting for the payload: with such a length the frame's end is unknown,
        // so Bad covers the head alone.
        if (length == 0 || length > PACKAGE_FRAME) {
            return {
                Scan::Bad, PACKAGE_HEAD_SIZE,
                "bad length " + std::to_string(length) + " in package " + std::to_string(index)};
        }
        const std::size_t total = PACKAGE_HEAD_SIZE + static_cast<std::size_t>(length) + CRC_SIZE;
        if (in.size() < total) {
            return Scan::NeedMore;
        }
        // The CRC covers everything before it, head included.
        if (be16(in, total - CRC_SIZE) != calc_crc(in.first(total - CRC_SIZE))) {
            return {Scan::Bad, total, "bad CRC in package " + std::to_string(index)};
        }
        return {Scan::Package, total};
    }
    if (command == START_UPDATE || command == EXIT_BOOT || command == FACTORY_RESET) {
        if (in.size() < COMMAND_FRAME_SIZE) {
            return Scan::NeedMore;
        }
        const auto expected = prepare_command(command);
        if (!std::equal(expected.begin(), expected.end(), in.begin())) {
            return {Scan::Bad, COMMAND_FRAME_SIZE,
                    "bad command frame: " + char_to_hex_str(in.first(COMMAND_FRAME_SIZE))};
        }
        return {Scan::Command, COMMAND_FRAME_SIZE};
    }
    return {Scan::Bad, 3, "unknown command " + char_to_hex_str(in.subspan(2, 1))};
}

}  // namespace brindle::devsim
