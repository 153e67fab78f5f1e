// Values of the bootloader's serial protocol. Every multi-byte field goes on the line high byte
// first, the checksum included.
#pragma once

#include <cstdint>

namespace brindle {

inline constexpr int PACKAGE_FRAME = 256;  // data bytes in a full data package

inline constexpr std::uint8_t FRAMEHI = 0x55;  // first byte of every frame and reply
inline constexpr std::uint8_t FRAMELO = 0x66;  // second byte of every frame and reply
inline constexpr std::uint16_t FRAME_HEADER = FRAMELO | (FRAMEHI << 8);

inline constexpr std::uint8_t BOOTHI = 0x10;  // boot request, first byte
inline constexpr std::uint8_t BOOTLO = 0x66;  // boot request, second byte
inline constexpr std::uint16_t ENTER_BOOT = BOOTLO | (BOOTHI << 8);

// Reply codes: the third byte of a reply.
inline constexpr int ACK_ENTERBOOT = 0x32;
inline constexpr int ACK_SENDPACKAGE = 0x33;
inline constexpr int ACK_STARTUPDATE = 0x34;
inline constexpr int ACK_EXITBOOT = 0x35;
inline constexpr int ACK_FACTORYRESET = 0x36;

// Commands: each equals the reply code that acknowledges it.
inline constexpr int SEND_PACKAGE = 0x33;
inline constexpr int START_UPDATE = 0x34;
inline constexpr std::uint8_t START_UPDATEDATA = 0xAA;
inline constexpr int EXIT_BOOT = 0x35;
inline constexpr std::uint8_t EXIT_BOOTDATA = 0xAA;
inline constexpr int FACTORY_RESET = 0x36;
inline constexpr std::uint8_t FACTORY_RESETDATA = 0xAA;

// Sizes on the line.
inline constexpr std::size_t BOOT_REQUEST_SIZE = 2;
inline constexpr std::size_t COMMAND_FRAME_SIZE = 8;
inline constexpr std::size_t PACKAGE_HEAD_SIZE = 7;  // header, command, index, length
inline constexpr std::size_t CRC_SIZE = 2;
inline constexpr std::size_t FULL_PACKAGE_SIZE = PACKAGE_HEAD_SIZE + PACKAGE_FRAME + CRC_SIZE;
inline constexpr std::size_t REPLY_SIZE = 3;  // header and reply code; later bytes are not read

// Package numbers travel in 16 bits and start at 1.
inline constexpr int MAX_PACKAGES = 0xFFFF;
inline constexpr std::size_t MAX_IMAGE_SIZE = std::size_t{MAX_PACKAGES} * PACKAGE_FRAME;

}  // namespace brindle
