/*
 * Cuts one byte stream into reads in three ways, runs each through devsim::scan and compares what
 * comes out. parse plays the device's input buffer and passes each result to fault_of, which
 * checks size, command and CRC again on its own. The reading in one piece is the reference that
 * the other two must equal. An empty text means no fault at every level, and the first fault ends
 * the check.
 */
#include "tests/fuzz/device_frames_property.h"

#include <algorithm>
#include <vector>

#include "devsim/frame_scanner.h"
#include "protocol/constants.h"
#include "protocol/crc.h"
#include "protocol/frames.h"

namespace brindle::fuzz {
namespace {

using devsim::Scan;

// Owns a copy of the bytes, because parse erases its buffer after each read and a span into it
// would dangle.
struct Found {
    Scan::Kind kind;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Found&) const = default;
};

// Why an accepted frame is not one, or an empty text.
std::string fault_of(Scan::Kind kind, std::span<const std::uint8_t> frame) {
    // The size test comes first: on a shorter frame the unsigned subtraction would wrap and be16
    // would read outside it.
    const auto crc_holds = [&] {
        return frame.size() > CRC_SIZE && devsim::be16(frame, frame.size() - CRC_SIZE) ==
                                              calc_crc(frame.first(frame.size() - CRC_SIZE));
    };
    switch (kind) {
        case Scan::Boot:
            return frame.size() == BOOT_REQUEST_SIZE && frame[0] == BOOTHI && frame[1] == BOOTLO
                       ? ""
                       : "a boot request that is not 0x10 0x66";
        case Scan::Package: {
            if (frame.size() < PACKAGE_HEAD_SIZE + 1 + CRC_SIZE || frame[2] != SEND_PACKAGE) {
                return "a package too short or of another command";
            }
            const int length = devsim::be16(frame, 5);
            // The frame must be exactly head, length and CRC, so a scanner that takes one byte too
            // many or too few is caught even if the CRC happens to match.
            if (length < 1 || length > PACKAGE_FRAME ||
                frame.size() != PACKAGE_HEAD_SIZE + static_cast<std::size_t>(length) + CRC_SIZE) {
                return "a package whose size disagrees with its length " + std::to_string(length);
            }
            return crc_holds() ? "" : "a package with a bad CRC";
        }
        case Scan::Command:
            if (frame.size() != COMMAND_FRAME_SIZE ||
                (frame[2] != START_UPDATE && frame[2] != EXIT_BOOT && frame[2] != FACTORY_RESET)) {
                return "a command frame of the wrong size or command";
            }
            return crc_holds() ? "" : "a command frame with a bad CRC";
        // Other kinds make no promise to check here, but parse still records them, so they count
        // in the comparison of the readings.
        default:
            return "";
    }
}

// Parses as the device does: bytes gather until the front is a frame, a byte that starts none,
// or a bad frame; the rest waits for the next read.
std::string parse(const std::vector<std::span<const std::uint8_t>>& reads,
                  std::vector<Found>& found) {
    std::vector<std::uint8_t> input;
    for (const auto read : reads) {
        input.insert(input.end(), read.begin(), read.end());
        std::size_t pos = 0;
        while (pos < input.size()) {
            const auto rest = std::span<const std::uint8_t>(input).subspan(pos);
            const Scan scanned = devsim::scan(rest);
            if (scanned.kind == Scan::NeedMore) {
                // With a full package's worth of bytes in hand the scanner has to decide; waiting
                // longer would stall the device.
                if (rest.size() >= FULL_PACKAGE_SIZE) {
                    return "waits for more after " + std::to_string(rest.size()) + " bytes";
                }
                break;
            }
            // A size of zero would keep this loop at the same place for ever, and one beyond rest
            // would break the precondition of first().
            if (scanned.size == 0 || scanned.size > rest.size()) {
                return "covers " + std::to_string(scanned.size) + " of " +
                       std::to_string(rest.size()) + " bytes";
            }
            const auto frame = rest.first(scanned.size);
            const std::string fault = fault_of(scanned.kind, frame);
            if (!fault.empty()) {
                return "accepted " + fault + ": " + char_to_hex_str(frame);
            }
            found.push_back({scanned.kind, {frame.begin(), frame.end()}});
            pos += scanned.size;
        }
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    // Bytes still waiting at the end are no fault, since a stream may stop inside a frame.
    return {};
}

}  // namespace

std::string check_device_frames(std::span<const std::uint8_t> stream) {
    std::vector<std::span<const std::uint8_t>> bytewise;
    std::vector<std::span<const std::uint8_t>> uneven;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        bytewise.push_back(stream.subspan(i, 1));
    }
    // Reads of 1, 2, 3, ... 13 bytes, then 1 again: cuts fall everywhere within a frame.
    for (std::size_t at = 0, length = 1; at < stream.size(); length = length % 13 + 1) {
        // The last piece takes only what is left: 20 bytes are read as 1, 2, 3, 4, 5 and then 5
        // instead of 6.
        const std::size_t taken = std::min(length, stream.size() - at);
        uneven.push_back(stream.subspan(at, taken));
        at += taken;
    }

    std::vector<Found> whole;
    if (std::string fault = parse({stream}, whole); !fault.empty()) {
        return "read whole: " + fault;
    }
    const struct {
        const char* how;
        const std::vector<std::span<const std::uint8_t>>& reads;
    } readings[] = {{"read a byte at a time", bytewise}, {"read in uneven pieces", uneven}};
    for (const auto& reading : readings) {
        std::vector<Found> found;
        if (std::string fault = parse(reading.reads, found); !fault.empty()) {
            return std::string(reading.how) + ": " + fault;
        }
        // Compares kind, bytes and order, so this can fail with equal counts in the message.
        if (found != whole) {
            return std::string(reading.how) + ": " + std::to_string(found.size()) +
                   " frames and bytes instead of " + std::to_string(whole.size());
        }
    }
    return {};
}

}  // namespace brindle::fuzz
