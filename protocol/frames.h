// Building the frames the tool sends and recognising the device's replies.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/constants.h"

namespace brindle {

using Bytes = std::vector<std::uint8_t>;

// "0x55 0x66 0x32": each byte as 0x and two upper-case hex digits, joined by single spaces.
std::string char_to_hex_str(std::span<const std::uint8_t> data);

// The reply code (ACK_ENTERBOOT to ACK_FACTORYRESET) that the chunk's first three bytes carry,
// or 1 when the chunk does not start with a reply.
int check_command(std::span<const std::uint8_t> data);

// The eight-byte command frame for START_UPDATE, EXIT_BOOT or FACTORY_RESET. Any other value
// leaves offsets 2 to 5 zero; the checksum is appended all the same.
std::array<std::uint8_t, COMMAND_FRAME_SIZE> prepare_command(int command_id);

// The two-byte boot request.
std::array<std::uint8_t, BOOT_REQUEST_SIZE> boot_request();

// A data package of 9 + data.size() bytes numbered package_index (from 1).
Bytes build_package(int package_index, std::span<const std::uint8_t> data);

// Appends the checksum of everything in frame, high byte first.
void append_crc(Bytes& frame);

}  // namespace brindle
