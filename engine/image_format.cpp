/*
 * Works out from a file's first bytes, or from its record text, what kind of firmware file it is,
 * and turns it into the bytes to flash or a refusal. decode_image drives the rest:
 * recognise_format names the format, use_of sorts it into as-is, records or refused, and that
 * choice decides whether the content is moved through, parsed or turned down. format_name supplies
 * the wording shared by the refusals and the summary. No state is kept between calls.
 */
#include "engine/image_format.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/image_records.h"
#include "engine/text_format.h"

namespace brindle {
namespace {

// The size test comes first, so content shorter than at plus the magic gives false and std::equal
// never reads past its end. A tar mark of 6 bytes at 257 needs at least 263 bytes.
bool starts_with(std::span<const std::uint8_t> content, std::initializer_list<std::uint8_t> magic,
                 std::size_t at = 0) {
    return content.size() >= at + magic.size() &&
           std::equal(magic.begin(), magic.end(),
                      content.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// Record and container names go into the middle of longer messages, so those that need an article
// carry it. The result is never null: a value outside the enumerators gives an empty string.
const char* format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::raw:
            return "a raw image";
        case ImageFormat::intel_hex:
            return "Intel HEX";
        case ImageFormat::srecord:
            return "Motorola S-record";
        case ImageFormat::elf:
            return "an ELF file";
        case ImageFormat::zip:
            return "a zip archive";
        case ImageFormat::gzip:
            return "a gzip archive";
        case ImageFormat::xz:
            return "an xz archive";
        case ImageFormat::seven_zip:
            return "a 7z archive";
        case ImageFormat::tar:
            return "a tar archive";
    }
    return "";
}

// The first match wins. Fixed signatures are tested before the two record formats, and raw is what
// remains when nothing matches, so empty content fails every signature test on its size.
ImageFormat recognise_format(std::span<const std::uint8_t> content) {
    if (starts_with(content, {0x7F, 'E', 'L', 'F'})) {
        return ImageFormat::elf;
    }
    // A local file header, an empty archive's end record, a spanned archive's marker.
    if (starts_with(content, {'P', 'K', 3, 4}) || starts_with(content, {'P', 'K', 5, 6}) ||
        starts_with(content, {'P', 'K', 7, 8})) {
        return ImageFormat::zip;
    }
    // With its one compression method, deflate: two bytes alone would refuse too many images.
    if (starts_with(content, {0x1F, 0x8B, 0x08})) {
        return ImageFormat::gzip;
    }
    if (starts_with(content, {0xFD, '7', 'z', 'X', 'Z', 0x00})) {
        return ImageFormat::xz;
    }
    if (starts_with(content, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C})) {
        return ImageFormat::seven_zip;
    }
    // POSIX ("ustar\0") and GNU ("ustar  \0") headers.
    if (starts_with(content, {'u', 's', 't', 'a', 'r', 0x00}, 257) ||
        starts_with(content, {'u', 's', 't', 'a', 'r', ' ', ' ', 0x00}, 257)) {
        return ImageFormat::tar;
    }
    if (looks_like_intel_hex(content)) {
        return ImageFormat::intel_hex;
    }
    if (looks_like_srecord(content)) {
        return ImageFormat::srecord;
    }
    return ImageFormat::raw;
}

FormatUse use_of(ImageFormat format) {
    switch (format) {
        case ImageFormat::raw:
            return FormatUse::as_is;
        case ImageFormat::intel_hex:
        case ImageFormat::srecord:
            return FormatUse::records;
        case ImageFormat::elf:
        case ImageFormat::zip:
        case ImageFormat::gzip:
        case ImageFormat::xz:
        case ImageFormat::seven_zip:
        case ImageFormat::tar:
            return FormatUse::refused;
    }
    // Reached only by a value outside the enumerators, which is then treated like a raw image.
    return FormatUse::as_is;
}

std::string refusal_of(ImageFormat format) {
    if (use_of(format) != FormatUse::refused) {
        return {};
    }
    // An ELF file holds the image in its sections, an archive as one of its files.
    if (format == ImageFormat::elf) {
        return "an ELF file: extract the image with objcopy -O binary";
    }
    // For a zip this reads "a zip archive: extract the firmware image from it and choose that
    // file".
    return std::string(format_name(format)) +
           ": extract the firmware image from it and choose that file";
}

std::string DecodedImage::summary() const {
    if (use_of(format) != FormatUse::records) {
        return {};
    }
    // The address of the last byte, inclusive: 4096 bytes from 0x8000 end at 0x8FFF. The sum is
    // made in 64 bits so that an image near the top of a 32-bit address range does not wrap.
    const std::uint64_t last = std::uint64_t{first_address} + bytes.size() - 1;
    return std::string(format_name(format)) + ": " + hex_offset(first_address) + "-" +
           hex_offset(last) + ", " + with_thousands(bytes.size()) + " bytes";
}

DecodedImage decode_image(std::vector<std::uint8_t> content, std::size_t limit) {
    DecodedImage decoded;
    decoded.format = recognise_format(content);
    switch (use_of(decoded.format)) {
        case FormatUse::as_is:
            decoded.usable = true;
            // The content is moved, not copied, which is why the format had to be recognised
            // before this. limit is not applied here; it goes to the record readers only.
            decoded.bytes = std::move(content);
            break;
        case FormatUse::records: {
            RecordImage records = decoded.format == ImageFormat::intel_hex
                                      ? read_intel_hex(content, limit)
                                      : read_srecord(content, limit);
            // The reader's verdict decides usability; its own reason is added to the format's name
            // below only when reading failed.
            decoded.usable = records.read;
            decoded.first_address = records.first_address;
            decoded.bytes = std::move(records.bytes);
            if (!records.read) {
                decoded.refusal = std::string(format_name(decoded.format)) +
                                  " that cannot be read: " + records.refusal;
            }
            break;
        }
        case FormatUse::refused:
            decoded.refusal = refusal_of(decoded.format);
            break;
    }
    return decoded;
}

}  // namespace brindle
