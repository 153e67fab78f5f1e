// Reading the firmware file at the operation's start, and telling the operator what it holds.
#include "operation/image_loading.h"

#include "base/file_bytes.h"
#include "base/text_format.h"
#include "firmware/image_digest.h"

namespace brindle {

bool load_image(FirmwareImage& image, const FirmwareSource& firmware, std::stop_token stop,
                OperationReport& report) {
    const std::string& filename = firmware.path;
    const ImageReading reading = firmware.reading;
    ImageRead read = read_image(filename, stop, reading);
    switch (read.end) {
        case ImageRead::End::stopped:
            return false;  // a stopped operation reports nothing more
        case ImageRead::End::refused:
            report.report(stop, [&] { report.log(read.refusal, Tone::error); });
            return false;
        case ImageRead::End::read:
            break;
    }
    // Outside the operation's lock, which Done takes too.
    std::string digest = sha256_hex(read.bytes);
    // An empty expected digest skips the check. The comparison is of exact text, so the expected
    // digest has to be written the way sha256_hex writes it. A mismatch returns before image is
    // touched.
    if (!firmware.expected_sha256.empty() && digest != firmware.expected_sha256) {
        report.report(stop, [&] {
            report.log(unexpected_image_text(filename, digest, firmware.expected_sha256),
                       Tone::error);
        });
        return false;
    }
    // The image is filled and announced in one step under the operation's lock: a stop that comes
    // first leaves image as it was, and the result is false.
    return report.report(stop, [&] {
        // This goes first because the size and package count reported below are read from image.
        image.take(std::move(read.bytes));
        image.sha256 = std::move(digest);
        report.log("Firmware loaded: " + file_name_of(filename), Tone::success);
        // Without a summary, the raw-bytes note appears only when the content decided the reading;
        // under another reading no line is added.
        if (!read.summary.empty()) {
            report.log(read.summary, Tone::detail);
        } else if (reading == ImageReading::by_content) {
            report.log(
                file_name_of(filename) + " is sent as raw bytes: it is not Intel HEX or S-records",
                Tone::detail);
        }
        report.log("File size: " + with_thousands(image.file_len) + " bytes", Tone::info);
        report.log("Packets to transfer: " + std::to_string(image.full_packet_ui), Tone::info);
        report.log(sent_image_line(image), Tone::detail);
        report.image_loaded(
            {image.file_len, image.full_packet_ui, image.sha256, read.format, read.summary});
        // Index 0 means that no package is being sent yet; both byte counts stay 0.
        report.packages({0, image.full_packet_ui});
    });
}

}  // namespace brindle
