#include "firmware/image_format.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "base/text_format.h"
#include "firmware/image_records.h"
#include "firmware/marked_text.h"

namespace brindle {
namespace {

bool starts_with(std::span<const std::uint8_t> content, std::initializer_list<std::uint8_t> magic,
                 std::size_t at = 0) {
    return content.size() >= at + magic.size() &&
           std::equal(magic.begin(), magic.end(),
                      content.begin() + static_cast<std::ptrdiff_t>(at));
}

std::optional<ImageFormat> records_in(std::span<const std::uint8_t> text) {
    if (looks_like_intel_hex(text)) {
        return ImageFormat::intel_hex;
    }
    if (looks_like_srecord(text)) {
        return ImageFormat::srecord;
    }
    return std::nullopt;
}

// The text content holds in UTF-16 or UTF-32: behind a byte-order mark, or records in UTF-16
// without one.
std::optional<MarkedText> unicode_text_of(std::span<const std::uint8_t> content) {
    if (std::optional<MarkedText> marked = marked_text(content)) {
        return marked;
    }
    std::optional<MarkedText> unmarked = unmarked_records_text(content);
    if (unmarked && records_in(unmarked->utf8)) {
        return unmarked;
    }
    return std::nullopt;
}

// What content holds; marked: the text it holds in UTF-16 or UTF-32, when it does.
ImageFormat format_of(std::span<const std::uint8_t> content,
                      const std::optional<MarkedText>& marked) {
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
    if (marked) {
        return records_in(marked->utf8)
            .value_or(marked->text ? ImageFormat::unicode_text : ImageFormat::raw);
    }
    return records_in(content).value_or(ImageFormat::raw);
}

// Why a refused format is not sent, and what to do; encoding names the text of a file with a
// byte-order mark.
std::string refusal_of(ImageFormat format, const std::string& encoding) {
    switch (format) {
        // An ELF file holds the image in its sections, an archive as one of its files.
        case ImageFormat::elf:
            return "an ELF file: extract the image with objcopy -O binary";
        case ImageFormat::unicode_text:
            return encoding + " text, neither Intel HEX nor S-records: it holds no firmware image";
        case ImageFormat::zip:
        case ImageFormat::gzip:
        case ImageFormat::xz:
        case ImageFormat::seven_zip:
        case ImageFormat::tar:
            return std::string(format_name(format)) +
                   ": extract the firmware image from it and choose that file";
        // Sent or read, never refused.
        case ImageFormat::raw:
        case ImageFormat::intel_hex:
        case ImageFormat::srecord:
            break;
    }
    return "";
}

// The image a file of records describes, read by its format's reader.
RecordImage read_records(ImageFormat format, std::span<const std::uint8_t> text,
                         std::size_t limit) {
    switch (format) {
        case ImageFormat::intel_hex:
            return read_intel_hex(text, limit);
        case ImageFormat::srecord:
            return read_srecord(text, limit);
        // Not records: sent as they are or refused, never read.
        case ImageFormat::raw:
        case ImageFormat::elf:
        case ImageFormat::zip:
        case ImageFormat::gzip:
        case ImageFormat::xz:
        case ImageFormat::seven_zip:
        case ImageFormat::tar:
        case ImageFormat::unicode_text:
            break;
    }
    return {false, 0, {}, std::string(format_name(format)) + " holds no records"};
}

}  // namespace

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
        case ImageFormat::unicode_text:
            return "Unicode text";
    }
    return "";
}

ImageFormat recognise_format(std::span<const std::uint8_t> content) {
    return format_of(content, unicode_text_of(content));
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
        case ImageFormat::unicode_text:
            return FormatUse::refused;
    }
    return FormatUse::as_is;
}

std::string DecodedImage::summary() const {
    if (use_of(format) != FormatUse::records) {
        return {};
    }
    const std::uint64_t last = std::uint64_t{first_address} + bytes.size() - 1;
    return std::string(format_name(format)) +
           (encoding.empty() ? "" : " in " + encoding + " text") + ": " +
           hex_offset(first_address) + "-" + hex_offset(last) + ", " +
           with_thousands(bytes.size()) + " bytes";
}

DecodedImage decode_image(std::vector<std::uint8_t> content, std::size_t limit) {
    DecodedImage decoded;
    std::optional<MarkedText> marked = unicode_text_of(content);
    decoded.format = format_of(content, marked);
    // Records and text in UTF-16 or UTF-32 are read as the UTF-8 text they hold; bytes that only
    // look like a mark are a raw image.
    if (decoded.format == ImageFormat::raw) {
        marked.reset();
    }
    if (marked) {
        decoded.encoding = marked->encoding;
    }
    const std::span<const std::uint8_t> text = marked ? std::span<const std::uint8_t>(marked->utf8)
                                                      : std::span<const std::uint8_t>(content);
    switch (use_of(decoded.format)) {
        case FormatUse::as_is:
            decoded.usable = true;
            decoded.bytes = std::move(content);
            break;
        case FormatUse::records: {
            RecordImage records = read_records(decoded.format, text, limit);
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
            decoded.refusal = refusal_of(decoded.format, decoded.encoding);
            break;
    }
    return decoded;
}

}  // namespace brindle
