/*
 * Turns a path into the texts and tone the window shows for a chosen file. The checks run from the
 * most basic to the most specific: readable regular file, not empty, recognised format, plausible
 * size. The first one that settles the matter returns, and an exception on the way becomes an
 * error result rather than reaching the caller.
 */
#include "ui/firmware_file_info.h"

#include <QFile>
#include <cstdint>
#include <exception>
#include <vector>

#include "base/file_bytes.h"
#include "base/text_format.h"
#include "firmware/image_format.h"

namespace brindle {

namespace {

// Enough of a file's start to tell records, ELF files and archives from a raw image.
constexpr qint64 kKindProbe = 4096;

// The file's first bytes; none when it cannot be opened, which Start reports in its own words.
std::vector<std::uint8_t> start_of(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A file shorter than the probe gives just the bytes it has.
    const QByteArray start = file.read(kKindProbe);
    return {start.begin(), start.end()};
}

}  // namespace

FirmwareFileInfo examine_firmware_file(const std::string& path) {
    try {
        const PathStatus status = examine_path(path);
        std::string problem;
        // Readability is tested first, so an unreadable path reports that reason rather than its
        // kind.
        if (!status.readable()) {
            problem = status.reason();
        } else if (status.kind != FileKind::Regular) {
            problem = std::string("not a regular file (") + describe(status.kind) + ")";
        }
        if (!problem.empty()) {
            return {"Error reading file info",
                    QString::fromStdString("File error: " + path + ": " + problem), Tone::error};
        }
        const std::string name = file_name_of(path);
        const std::string size = with_thousands(status.size) + " bytes";
        // An empty file is settled before the probe, as it has no bytes to recognise.
        if (status.size == 0) {
            return {QString::fromStdString(name + " (" + size + ")"),
                    "Warning: Selected file is empty", Tone::warning};
        }
        std::vector<std::uint8_t> start = start_of(path);
        const ImageFormat format = recognise_format(start);
        const std::string described = name + " (" + size + ", " + format_name(format) + ")";
        switch (use_of(format)) {
            case FormatUse::as_is:
                break;
            // The small-size warning below is not applied to record files, whose size on disk is
            // that of the encoded text and not of the image.
            case FormatUse::records:
                return {QString::fromStdString(described), "", Tone::plain};
            case FormatUse::refused:
                // The refusal's wording comes from decoding the probed bytes alone. They are moved
                // away here, so start must not be used afterwards.
                return {QString::fromStdString(described),
                        QString::fromStdString("Warning: " + name + " is " +
                                               decode_image(std::move(start), 0).refusal),
                        Tone::warning};
        }
        FirmwareFileInfo info{QString::fromStdString(name + " (" + size + ")"), "", Tone::plain};
        // A raw image of 255 bytes gets the warning and one of 256 does not. It is only a warning:
        // the name and size are still returned.
        if (status.size < 256) {
            info.log_line = "Warning: File seems very small for firmware";
            info.tone = Tone::warning;
        }
        return info;
    } catch (const std::exception& error) {
        return {"Error reading file info",
                QString::fromStdString("File error: " + path + ": " + error.what()), Tone::error};
    }
}

}  // namespace brindle
