// Writes the fuzzers' starting inputs from real exchanges with the simulated device: the tool's
// side is played frame by frame through the port layer, and every read of the device's answers is
// kept with its cut. Usage: brindle-fuzz-seeds CORPUS_FOLDER (tests/fuzz/corpus).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"
#include "port/port_factory.h"
#include "protocol/frames.h"
#include "protocol/reply_reader.h"
#include "testing/record_writer.h"
#include "tests/fuzz/reply_input.h"

namespace {

using namespace brindle;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// One exchange to play. image_choice and image_size have to agree, as 6 and 700 do, because the
// bench takes its image from the index while the recording here uses the size.
struct Exchange {
    const char* name;
    devsim::Faults faults;
    bool reset;
    bool slow_rate;
    std::size_t image_choice;  // index into the phase bench's image sizes
    std::size_t image_size;
    bool frames_seed = false;  // the tool's side is a seed of the device's parser
};

// The cuts add up to the length of stream. Each is stored in one byte, so none exceeds 255.
struct Recording {
    Bytes sent;    // the tool's frames, in order
    Bytes stream;  // the device's answers as read
    Bytes cuts;    // the length of every read
};

// Same formula as the bench's images, so a recorded flash carries the bytes the bench would load
// for that size.
Bytes image_of(std::size_t size) {
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + i / PACKAGE_FRAME);
    }
    return image;
}

// Sends frame and reads until the awaited reply has come and the line has been quiet a while.
void exchange(SerialPort& port, Recording& recording, std::span<const std::uint8_t> frame,
              int awaited) {
    port.write(frame);
    recording.sent.insert(recording.sent.end(), frame.begin(), frame.end());
    // New for every frame, so the start of a reply left from one exchange cannot be completed in
    // the next.
    ReplyReader reader;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits longer for the first answer than for silence after it. Reading on after the
        // awaited reply is what records duplicates and extra bytes that follow it.
        if (!port.wait_readable(answered ? 60ms : 500ms)) {
            if (answered) {
                return;
            }
            continue;
        }
        // Asks for at least one byte, even if in_waiting reports none.
        const Bytes chunk = port.read(std::max<std::size_t>(port.in_waiting(), 1));
        // A longer chunk is noted as several cuts, since a cut must fit one byte: 600 bytes become
        // 255, 255 and 90.
        for (std::size_t at = 0; at < chunk.size(); at += 255) {
            const auto piece =
                std::span(chunk).subspan(at, std::min<std::size_t>(255, chunk.size() - at));
            recording.cuts.push_back(static_cast<std::uint8_t>(piece.size()));
        }
        recording.stream.insert(recording.stream.end(), chunk.begin(), chunk.end());
        for (const int code : reader.feed(chunk)) {
            // Stays true once set, whatever codes follow.
            answered = answered || code == awaited;
        }
    }
    // main catches this and ends the program with 1.
    throw std::runtime_error("no reply " + std::to_string(awaited));
}

// Each step waits for its acknowledgement before the next frame goes out, the order that the
// bench's Model expects. The device is declared before the port, so the port is closed while the
// device still exists.
Recording record(const Exchange& plan) {
    devsim::SimulatedDevice device(plan.faults);
    const auto port = open_port(device.port_path(),
                                PortSettings{plan.slow_rate ? LineRate(9600) : LineRate(115200)});
    Recording recording;
    exchange(*port, recording, boot_request(), ACK_ENTERBOOT);
    if (plan.reset) {
        exchange(*port, recording, prepare_command(FACTORY_RESET), ACK_FACTORYRESET);
    } else {
        const Bytes image = image_of(plan.image_size);
        // offset steps through the image while index gives the package number, which starts at 1.
        for (std::size_t offset = 0, index = 1; offset < image.size();
             offset += PACKAGE_FRAME, ++index) {
            const std::size_t length = std::min<std::size_t>(PACKAGE_FRAME, image.size() - offset);
            exchange(
                *port, recording,
                build_package(static_cast<int>(index), std::span(image).subspan(offset, length)),
                ACK_SENDPACKAGE);
        }
        exchange(*port, recording, prepare_command(START_UPDATE), ACK_STARTUPDATE);
    }
    // Both kinds of exchange end here, at 9600 too. The bench's model has already ended at that
    // rate, so this last answer gives it a reply to ignore.
    exchange(*port, recording, prepare_command(EXIT_BOOT), ACK_EXITBOOT);
    return recording;
}

void write(const std::filesystem::path& file, const Bytes& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the file is written
    // out before its size is printed.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    std::printf("%s: %zu bytes\n", file.c_str(), bytes.size());
}

// The frames of a flash with the faults a line or a faulty tool could bring.
void write_damaged_frames(const std::filesystem::path& folder, const Bytes& sent) {
    // The offsets below hold only if sent starts with a boot request and a full package 1, as the
    // 700-byte flash does.
    const std::size_t package = BOOT_REQUEST_SIZE;  // package 1 follows the boot request
    Bytes bad_crc = sent;
    // Flips one bit in the last byte of the package, which is part of its CRC; head and payload
    // stay intact.
    bad_crc[package + FULL_PACKAGE_SIZE - 1] ^= 0x01;
    write(folder / "package-with-bad-crc.bin", bad_crc);

    Bytes bad_length = sent;
    // 0x012C is 300, put in the two bytes that hold the length. The payload keeps its real size,
    // so only the length field is wrong.
    bad_length[package + 5] = 0x01;
    bad_length[package + 6] = 0x2C;
    write(folder / "package-of-length-300.bin", bad_length);

    Bytes cut = sent;
    // Keeps the first 100 bytes of package 1 and lets the next frame follow directly, as if the
    // line had dropped the rest.
    cut.erase(cut.begin() + static_cast<long>(package + 100),
              cut.begin() + static_cast<long>(package + FULL_PACKAGE_SIZE));
    write(folder / "package-cut-short.bin", cut);

    // The whole flash follows the noise, so the parser has to find its way back to sound frames.
    Bytes noisy = {0x00, 0x55, 0x67, 0x10, 0x00, 0x55, 0x66, 0x99};
    noisy.insert(noisy.end(), sent.begin(), sent.end());
    write(folder / "stray-bytes-wrong-header-unknown-command.bin", noisy);
}

// Firmware files of every kind the reading by content tells apart, sound and damaged.
void write_image_seeds(const std::filesystem::path& folder) {
    using namespace brindle::testing;
    Bytes image(300);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    // The records at the higher address come first, and the 300 bytes at 0x08004000 leave 100
    // bytes unnamed before them. This seeds both a gap and records out of address order.
    std::string gaps = intel_hex_of(0x08004000 + 400, Bytes(image.begin(), image.begin() + 40));
    // The first part's end record has to go, or it would stand in the middle of the file, ahead of
    // the second part.
    gaps.erase(gaps.size() - ihex_eof().size());
    gaps += intel_hex_of(0x08004000, image);
    const Bytes elf = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes tar(512, 0);
    // Six characters, so the terminating zero of "ustar" is copied too; 257 is where a tar header
    // keeps this mark.
    std::copy_n("ustar", 6, tar.begin() + 257);
    // In the segment seed, 0x1000 stands for a base of 0x10000, so its data lies at 0x1FFF0. In
    // the S-record seeds, types 5 and 6 carry the number of data records: 3 is right in the first,
    // while 2 is wrong in the bad-count one, which has a single data record.
    const std::pair<const char*, Bytes> seeds[] = {
        {"hex-linear-with-gap.hex", text_bytes(gaps)},
        {"hex-segment-and-start.hex",
         text_bytes(ihex(0x02, 0, {0x10, 0x00}) + ihex(0x03, 0, {0, 0, 1, 0}) +
                    ihex(0x00, 0xFFF0, {1, 2, 3, 4}) + ihex(0x05, 0, {0, 0, 1, 0}) + ihex_eof())},
        {"hex-bad-checksum.hex",
         text_bytes(ihex(0x00, 0, {1, 2}) + ihex(0x00, 2, {3}, 1) + ihex_eof())},
        {"hex-cut-short.hex", text_bytes(ihex(0x00, 0, {1, 2, 3}))},
        {"srec-every-type.srec",
         text_bytes(srec(0, 0, text_bytes("app")) + srec(1, 0x100, {1, 2}) + srec(2, 0x104, {3}) +
                    srec(3, 0x108, {4}) + srec(5, 3, {}) + srec(6, 3, {}) + srec(9, 0x100, {}))},
        {"srec-s37.srec", text_bytes(srec(3, 0x08004000, image) + srec(7, 0x08004000, {}))},
        {"srec-s28-bad-count.srec",
         text_bytes(srec(2, 0x10, {1}) + srec(5, 2, {}) + srec(8, 0, {}))},
        {"elf.bin", elf},
        {"zip.bin", Bytes{'P', 'K', 3, 4, 0x14, 0, 0, 0, 8, 0}},
        {"gzip.bin", Bytes{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3}},
        {"tar.bin", tar},
        {"raw-colon.bin", Bytes{':', 0, 0x50, 0, 0x20, '\n', 0xFF}},
        {"raw-vectors.bin", Bytes{0, 0x50, 0, 0x20, 0xC1, 1, 0, 8}},
        {"hex-utf16le.hex", unicode_text(gaps, 2, false)},
        {"srec-utf32be.srec", unicode_text(srec(1, 0x100, {1, 2}) + srec(9, 0x100, {}), 4, true)},
        {"text-utf16be.txt", unicode_text(U"flash app.hex \U0001F680\r\n", 2, true)},
        {"raw-utf16-mark.bin", Bytes{0xFF, 0xFE, 1, 0, 0, 0x20, 0xC1, 1}},
    };
    for (const auto& [name, bytes] : seeds) {
        write(folder / name, bytes);
    }
}

}  // namespace

// Returns 2 for wrong usage and 1 when a recording fails. The image seeds come first and need no
// device.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    std::filesystem::create_directories(corpus / "replies");
    std::filesystem::create_directories(corpus / "frames");
    std::filesystem::create_directories(corpus / "images");
    write_image_seeds(corpus / "images");

    // Faults left out of a plan keep their defaults, and frames_seed is false unless given. The
    // resets use no image, so their choice and size are 0.
    const Exchange plans[] = {
        {"flash-700", {}, false, false, 6, 700, true},
        {"flash-9600-1024", {}, false, true, 7, 1024, true},
        {"flash-1", {}, false, false, 0, 1, true},
        {"reset", {}, true, false, 0, 0, true},
        {"flash-split-replies", {.split_replies = true, .split_pause = 10ms}, false, false, 6, 700},
        {"flash-stray-55-before-replies",
         {.stray_bytes_before_reply = 2, .noise_byte = 0x55},
         false,
         false,
         4,
         257},
        {"flash-extra-66-after-replies",
         {.reply_extra_bytes = 2, .noise_byte = 0x66},
         false,
         false,
         5,
         512},
        {"flash-boot-answer-injected",
         {.inject_reply = ACK_ENTERBOOT, .inject_before = ACK_SENDPACKAGE},
         false,
         false,
         6,
         700},
        {"flash-package-1-answered-twice", {.duplicate_ack_of_package = 1}, false, false, 6, 700},
        {"flash-replies-together", {.replies_together = true}, false, false, 5, 512},
        {"reset-stray-bytes",
         {.stray_bytes_before_reply = 3, .noise_byte = 0x13},
         true,
         false,
         0,
         0},
    };
    try {
        for (const Exchange& plan : plans) {
            const Recording recording = record(plan);
            // Packs the bits as PhaseMachineBench::check unpacks them: flash-700 gives 24, reset
            // gives 1, and flash-9600-1024 gives 2 | 7 << 2, which is 30.
            const std::uint8_t setup = static_cast<std::uint8_t>(
                (plan.reset ? 1 : 0) | (plan.slow_rate ? 2 : 0) | (plan.image_choice << 2));
            Bytes cuts = recording.cuts;
            // Keeps at most the first 255 lengths, while the stream is passed on whole. The
            // minimum also stops resize from adding zero cuts to a shorter list.
            cuts.resize(std::min<std::size_t>(cuts.size(), 255));
            write(corpus / "replies" / (std::string(plan.name) + ".bin"),
                  fuzz::encode_reply_input(setup, cuts, recording.stream));
            if (plan.frames_seed) {
                write(corpus / "frames" / (std::string(plan.name) + ".bin"), recording.sent);
            }
            // Compared as a string, since comparing two char pointers would compare addresses.
            if (std::string(plan.name) == "flash-700") {
                write_damaged_frames(corpus / "frames", recording.sent);
            }
        }
    } catch (const std::exception& error) {
        // One failed exchange ends the run; the seeds written before it stay in place.
        std::fprintf(stderr, "recording failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
