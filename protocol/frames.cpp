/*
 * Lays out the byte frames sent to the bootloader and recognises its replies. Command frames and
 * data packages share one shape: a two-byte header, a command byte, further fields, then a
 * checksum from calc_crc over everything before it. The checksum therefore comes last, once every
 * other byte is in place. Numbers of two bytes go out high byte first, split by hi and lo.
 */
#include "protocol/frames.h"

#include <algorithm>

#include "protocol/br_flash_package.h"
#include "protocol/crc.h"

namespace brindle {
namespace {

constexpr std::uint8_t hi(unsigned value) {
    return static_cast<std::uint8_t>((value >> 8) & 0xFFU);
}
constexpr std::uint8_t lo(unsigned value) {
    return static_cast<std::uint8_t>(value & 0xFFU);
}

std::uint8_t payload_of(int command_id) {
    switch (command_id) {
        case START_UPDATE:
            return START_UPDATEDATA;
        case EXIT_BOOT:
            return EXIT_BOOTDATA;
        case FACTORY_RESET:
            return FACTORY_RESETDATA;
        default:
            // Zero marks a value without a payload, which prepare_command takes as the sign to
            // leave the middle bytes at zero.
            return 0;
    }
}

}  // namespace

std::vector<std::uint8_t> BrFlashPackage::bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(FULL_PACKAGE_SIZE);
    for (std::span<const std::uint8_t> field :
         {std::span<const std::uint8_t>(header), std::span<const std::uint8_t>(command),
          std::span<const std::uint8_t>(packet_index), std::span<const std::uint8_t>(data_length),
          std::span<const std::uint8_t>(data), std::span<const std::uint8_t>(crc16)}) {
        out.insert(out.end(), field.begin(), field.end());
    }
    return out;
}

std::string char_to_hex_str(std::span<const std::uint8_t> data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Four characters and a space per byte, one more than needed, as the first byte has no space
    // before it: three bytes give 14 characters.
    text.reserve(data.size() * 5);
    for (std::uint8_t byte : data) {
        if (!text.empty()) {
            text += ' ';
        }
        text += "0x";
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

int check_command(std::span<const std::uint8_t> data) {
    // The size is tested first, so a short chunk is rejected before any byte is read.
    if (data.size() < REPLY_SIZE || data[0] != FRAMEHI || data[1] != FRAMELO) {
        return 1;
    }
    const int code = data[2];
    return (code >= ACK_ENTERBOOT && code <= ACK_FACTORYRESET) ? code : 1;
}

std::array<std::uint8_t, COMMAND_FRAME_SIZE> prepare_command(int command_id) {
    std::array<std::uint8_t, COMMAND_FRAME_SIZE> frame{FRAMEHI, FRAMELO};
    if (payload_of(command_id) != 0) {
        frame[2] = static_cast<std::uint8_t>(command_id);
        frame[3] = 0x00;
        frame[4] = 0x01;
        frame[5] = payload_of(command_id);
    }
    const std::uint16_t crc = calc_crc(std::span(frame).first(6));
    frame[6] = hi(crc);
    frame[7] = lo(crc);
    return frame;
}

std::array<std::uint8_t, BOOT_REQUEST_SIZE> boot_request() {
    return {BOOTHI, BOOTLO};
}

Bytes build_package(int package_index, std::span<const std::uint8_t> data) {
    const auto index = static_cast<unsigned>(package_index);
    const auto length = static_cast<unsigned>(data.size());
    Bytes frame(PACKAGE_HEAD_SIZE + data.size());
    frame[0] = FRAMEHI;
    frame[1] = FRAMELO;
    frame[2] = static_cast<std::uint8_t>(SEND_PACKAGE);
    // Only the low 16 bits of index and length are sent: index 258 becomes 01 02, and 65536 would
    // go out as 00 00.
    frame[3] = hi(index);
    frame[4] = lo(index);
    frame[5] = hi(length);
    frame[6] = lo(length);
    std::copy(data.begin(), data.end(), frame.begin() + PACKAGE_HEAD_SIZE);
    frame.reserve(frame.size() + CRC_SIZE);
    append_crc(frame);
    return frame;
}

void append_crc(Bytes& frame) {
    // Computed before the first push_back, so the checksum does not cover its own bytes.
    const std::uint16_t crc = calc_crc(frame);
    frame.push_back(hi(crc));
    frame.push_back(lo(crc));
}

}  // namespace brindle
