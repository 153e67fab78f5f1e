/*
 * Decodes the content once and then follows the outcome: a refusal must give a reason and no
 * image, raw content must come back unchanged, and an image from records must survive being
 * written as Intel HEX and decoded again. The first broken rule is returned as text, an empty text
 * means that all held.
 */
#include "tests/fuzz/image_records_property.h"

#include <algorithm>
#include <regex>
#include <vector>

#include "firmware/image_format.h"
#include "testing/record_writer.h"

namespace brindle::fuzz {
namespace {

// Small enough that a round trip stays quick whatever addresses the records name; records that
// span more are refused, which is a path worth fuzzing too.
constexpr std::size_t kLimit = 64 * 1024;

}  // namespace

std::string check_image_records(std::span<const std::uint8_t> content) {
    const std::vector<std::uint8_t> given(content.begin(), content.end());
    const DecodedImage decoded = decode_image(given, kLimit);
    if (decoded.format != recognise_format(content)) {
        return "decode_image and recognise_format disagree";
    }
    const bool records =
        decoded.format == ImageFormat::intel_hex || decoded.format == ImageFormat::srecord;
    if (!decoded.usable) {
        if (decoded.refusal.empty()) {
            return "refused without a reason";
        }
        if (!decoded.bytes.empty()) {
            return "refused, yet with an image";
        }
        // Static, so the pattern is compiled once and not for every input.
        static const std::regex kLine(R"(line (\d+): )");
        std::smatch match;
        if (records && std::regex_search(decoded.refusal, match, kLine)) {
            // The last line needs no line feed, hence the one added: "a\nb" has one line feed and
            // two lines.
            const auto lines =
                static_cast<std::size_t>(std::count(given.begin(), given.end(), '\n')) + 1;
            if (std::stoull(match[1]) == 0 || std::stoull(match[1]) > lines) {
                return "refusal names a line the content does not have: " + decoded.refusal;
            }
        }
        return {};
    }
    if (decoded.format == ImageFormat::raw) {
        return decoded.bytes == given ? std::string() : "a raw image differs from the content";
    }
    if (!records) {
        return std::string("usable, yet ") + format_name(decoded.format);
    }
    if (decoded.bytes.empty() || decoded.bytes.size() > kLimit) {
        return "an image read from records of " + std::to_string(decoded.bytes.size()) + " bytes";
    }
    // Widened to 64 bits so that the sum cannot wrap. One byte at 0xFFFFFFFF ends exactly at 1 <<
    // 32 and passes; two bytes there do not.
    if (std::uint64_t{decoded.first_address} + decoded.bytes.size() > (std::uint64_t{1} << 32)) {
        return "an image read from records runs past the address space";
    }
    // S-record images take this way too, so both formats are held to the same address and bytes.
    const DecodedImage again = decode_image(
        testing::text_bytes(testing::intel_hex_of(decoded.first_address, decoded.bytes)), kLimit);
    if (!again.usable || again.format != ImageFormat::intel_hex ||
        again.first_address != decoded.first_address || again.bytes != decoded.bytes) {
        return "the image written out as Intel HEX reads back differently: " + again.refusal;
    }
    return {};
}

}  // namespace brindle::fuzz
