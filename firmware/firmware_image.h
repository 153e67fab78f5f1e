// The firmware image and the numbered data packages it is sent in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "firmware/firmware_source.h"
#include "firmware/image_format.h"
#include "protocol/constants.h"

namespace brindle {

// A firmware file as read for an operation: the image to send, or the operator's words for why it
// cannot be sent.
struct ImageRead {
    enum class End { read, refused, stopped };
    End end = End::read;
    std::vector<std::uint8_t> bytes;
    std::string refusal;  // when refused
    // What the file held, and when that was not the image itself what was read from it:
    // "Intel HEX: 0x08004000-0x0801A3FF, 91,136 bytes".
    ImageFormat format = ImageFormat::raw;
    std::string summary;
};

// A HEX or S-record text spells each image byte as two digits plus its record's address, type,
// checksum and line end: under three characters a byte for the largest image the bootloader takes.
inline constexpr std::size_t kMaxRecordFileSize = 4 * MAX_IMAGE_SIZE;

// "Firmware file app.bin has SHA-256 9f86…, expected 2c26…": an image other than the one a
// production line flashes.
std::string unexpected_image_text(const std::string& filename, const std::string& sha256,
                                  const std::string& expected);

// Reads filename whole, refusing what the bootloader cannot take; a stop ends the read.
ImageRead read_image(const std::string& filename, std::stop_token stop,
                     ImageReading reading = ImageReading::by_content);

class FirmwareImage {
  public:
    // The image to send from now on; bytes holds at least one byte.
    void take(std::vector<std::uint8_t> bytes);

    // The frame of package package_index, from 1 to full_packet_ui; throws std::out_of_range for
    // any other.
    std::vector<std::uint8_t> package(int package_index) const;

    std::vector<std::uint8_t> buffer;
    std::string sha256;  // of buffer, as sha256sum prints it
    std::size_t file_len = 0;
    int full_packets = 0;    // packages of a full 256 bytes
    int last_packet = 0;     // the bytes of a last, shorter package; 0 when there is none
    int full_packet_ui = 0;  // the packages to send, the shorter last one included
};

// "Image SHA-256: 9f86d081...; 91,136 bytes", as the log shows the image about to be sent.
std::string sent_image_line(const FirmwareImage& image);

}  // namespace brindle
