// Loading the image and cutting it into numbered data packages.
#include "firmware/firmware_image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/file_bytes.h"
#include "base/text_format.h"
#include "firmware/image_digest.h"
#include "firmware/image_format.h"
#include "protocol/br_flash_package.h"
#include "protocol/crc.h"
#include "protocol/frames.h"

namespace brindle {

namespace {

// Whether a file too large for a raw image starts as a HEX or S-record text, from its first bytes
// alone: the whole of a large file is read only when its records may describe an image that fits.
bool starts_as_records(const std::string& filename) {
    // The name is taken as UTF-8; a path made from a plain string would be read in the system code
    // page on Windows.
    std::ifstream file(std::filesystem::path(std::u8string(filename.begin(), filename.end())),
                       std::ios::binary);
    std::vector<std::uint8_t> head(4096);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Cuts off the zero filling that a short read leaves, so that only bytes of the file are
    // judged. A file that cannot be opened leaves an empty head.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return use_of(recognise_format(head)) == FormatUse::records;
}

}  // namespace

std::string unexpected_image_text(const std::string& filename, const std::string& sha256,
                                  const std::string& expected) {
    return "Firmware file " + filename + " has SHA-256 " + sha256 + ", expected " + expected;
}

// Reads under the raw image limit first and goes back for a larger record text only when the
// file's start shows one. Every way the read can end then becomes a refusal, a stop or bytes, and
// the bytes are decoded unless the caller asked for raw reading.
ImageRead read_image(const std::string& filename, std::stop_token stop, ImageReading reading) {
    FileRead read = read_bounded_file(filename, MAX_IMAGE_SIZE, stop);
    std::size_t bound = MAX_IMAGE_SIZE;
    // A second read needs a known size within the record limit; a file that was only found too
    // large while being read has no claimed size and is refused.
    if (read.end == FileRead::End::TooLarge && reading != ImageReading::raw && read.claimed &&
        *read.claimed <= kMaxRecordFileSize && starts_as_records(filename)) {
        bound = kMaxRecordFileSize;
        // The new result replaces the first one, so the switch below judges the second read, and
        // bound names the limit that applied to it.
        read = read_bounded_file(filename, bound, stop);
    }
    const auto refuse = [](std::string message) {
        return ImageRead{ImageRead::End::refused, {}, std::move(message), {}, {}};
    };
    const std::string limit = "the bootloader takes at most " + with_thousands(MAX_IMAGE_SIZE) +
                              " bytes (" + with_thousands(MAX_PACKAGES) + " packages)";
    switch (read.end) {
        case FileRead::End::Read:
            break;
        case FileRead::End::Stopped:
            return {ImageRead::End::stopped, {}, {}, {}, {}};
        case FileRead::End::Unreadable:
            return refuse("Unable to read file " + filename + ": " + error_text(read.error));
        case FileRead::End::NotRegular:
            return refuse("Firmware file is not a regular file: " + filename + " (" +
                          describe(read.kind) + ")");
        // More packages than a 16-bit number can count: refused before any frame.
        case FileRead::End::TooLarge:
            return refuse("Firmware file is too large: " + filename +
                          (read.claimed ? " has " + with_thousands(*read.claimed) + " bytes"
                                        : " grew past " + with_thousands(bound) +
                                              " bytes while it was read") +
                          "; " + limit);
    }
    // Nothing to send.
    if (read.bytes.empty()) {
        return refuse("Firmware file is empty: " + filename);
    }
    // Raw reading skips the decoder, so a HEX text is sent character by character as it stands.
    if (reading == ImageReading::raw) {
        return {ImageRead::End::read, std::move(read.bytes), {}, ImageFormat::raw, {}};
    }
    // The limit is applied again here, to the decoded image: a record text may be up to four times
    // that size on disk.
    DecodedImage decoded = decode_image(std::move(read.bytes), MAX_IMAGE_SIZE);
    if (!decoded.usable) {
        return refuse("Firmware file " + filename + " is " + decoded.refusal);
    }
    // Before the bytes are moved out of it.
    std::string summary = decoded.summary();
    return {ImageRead::End::read, std::move(decoded.bytes), {}, decoded.format, std::move(summary)};
}

std::string sent_image_line(const FirmwareImage& image) {
    return "Image SHA-256: " + image.sha256 + "; " + with_thousands(image.file_len) + " bytes";
}

// Derives all the counts from the new buffer, so they agree with it as long as nothing else
// changes it. With 256-byte packages, 1000 bytes give 3 full ones, a last one of 232 and 4 to
// send; 91,136 bytes give 356 and no short one. sha256 is not touched here and has to be set
// separately.
void FirmwareImage::take(std::vector<std::uint8_t> bytes) {
    buffer = std::move(bytes);
    file_len = buffer.size();
    full_packets = static_cast<int>(file_len / PACKAGE_FRAME);
    last_packet = static_cast<int>(file_len % PACKAGE_FRAME);
    full_packet_ui = full_packets + (last_packet != 0 ? 1 : 0);
}

std::vector<std::uint8_t> FirmwareImage::package(int package_index) const {
    const int count = full_packet_ui;
    // Also covers an image with no bytes: its count is 0, so every index throws.
    if (package_index < 1 || package_index > count) {
        throw std::out_of_range("no package " + std::to_string(package_index) + " in an image of " +
                                std::to_string(count));
    }
    // Packages count from 1 but the buffer from 0: package 2 starts at byte 256.
    const auto offset = static_cast<std::size_t>(package_index - 1) * PACKAGE_FRAME;
    // Only the last package can be short, and its frame carries just the bytes that remain. When
    // the size is an exact multiple, the last package takes the full-size path below.
    if (package_index == count && last_packet != 0) {
        return build_package(package_index, std::span(buffer).subspan(
                                                offset, static_cast<std::size_t>(last_packet)));
    }
    // Two-byte fields go out high byte first: index 300 is sent as 0x01, 0x2C.
    BrFlashPackage package;
    package.header = {FRAMEHI, FRAMELO};
    package.command = {static_cast<std::uint8_t>(SEND_PACKAGE)};
    package.packet_index = {static_cast<std::uint8_t>(package_index >> 8),
                            static_cast<std::uint8_t>(package_index & 0xFF)};
    package.data_length = {PACKAGE_FRAME >> 8, PACKAGE_FRAME & 0xFF};
    // Copies a full package without a length check; this stays inside the buffer because the short
    // last package has already returned.
    std::copy_n(buffer.begin() + static_cast<long>(offset), PACKAGE_FRAME, package.data.begin());
    const std::vector<std::uint8_t> unsigned_frame = package.bytes();
    // The checksum covers the frame except its last CRC_SIZE bytes, so it has to be computed after
    // every other field is filled in.
    const std::uint16_t crc =
        calc_crc(std::span(unsigned_frame).first(FULL_PACKAGE_SIZE - CRC_SIZE));
    package.crc16 = {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFF)};
    // Laid out a second time, since unsigned_frame was made before the checksum was stored.
    return package.bytes();
}

}  // namespace brindle
