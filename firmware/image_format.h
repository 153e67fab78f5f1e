// What a firmware file holds, told from its content rather than its name: a raw image as the
// device takes it, an image written as text records (Intel HEX, Motorola S-record), or a file that
// holds an image only somewhere inside it (ELF, archives), which no front end may send as it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brindle {

// unicode_text: text saved with a byte-order mark that holds no records.
enum class ImageFormat {
    raw,
    intel_hex,
    srecord,
    elf,
    zip,
    gzip,
    xz,
    seven_zip,
    tar,
    unicode_text
};

// How a file's content becomes the image.
enum class ImageReading {
    by_content,  // records are read into their image; ELF files and archives are refused
    raw,         // the file's bytes, whatever they hold
};

// The reading the operator asked for: raw sends the file's bytes whatever they hold.
constexpr ImageReading image_reading(bool raw) {
    return raw ? ImageReading::raw : ImageReading::by_content;
}

// "Intel HEX", "Motorola S-record", "an ELF file", "a zip archive", ...
const char* format_name(ImageFormat format);

// Anything not recognised is raw. Records in text with a byte-order mark (UTF-16, say), and
// records in UTF-16 without one, are recognised as in any other text.
ImageFormat recognise_format(std::span<const std::uint8_t> content);

// What becomes of a format's content: the one list of what is sent, read and refused.
enum class FormatUse {
    as_is,    // sent byte for byte
    records,  // read into the image its records describe
    refused,  // holds an image only somewhere inside it
};
FormatUse use_of(ImageFormat format);

// The image a file's content describes, or why it cannot be sent.
struct DecodedImage {
    ImageFormat format = ImageFormat::raw;
    bool usable = false;
    std::vector<std::uint8_t> bytes;  // the image to send, when usable
    std::uint32_t first_address = 0;  // where records put the image
    // The encoding of text with a byte-order mark, records or not, or of records in UTF-16 without
    // one: "UTF-16 LE"; "" for any other.
    std::string encoding;
    // Why not usable, and what to do: "an ELF file: extract the image with objcopy -O binary".
    std::string refusal;

    // For an image read from records: "Intel HEX: 0x08004000-0x0801A3FF, 91,136 bytes", and
    // "Intel HEX in UTF-16 LE text: ..." from text with a byte-order mark.
    std::string summary() const;
};

// Raw content comes back as it is; records are read into their image, at most limit bytes.
DecodedImage decode_image(std::vector<std::uint8_t> content, std::size_t limit);

}  // namespace brindle
