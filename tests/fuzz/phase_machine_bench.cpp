/*
 * Runs an engine on a pseudo-terminal beside a small model of the exchange and compares the two
 * after each read. check lets the model answer the replies a read completes, hands the same read
 * to the engine, then compares the frames sent, the phase, the awaited package and the ignored
 * replies. collect finds the end of the engine's output by writing a marker behind it, so it has
 * to run after the engine has written. unclean_ is the state that passes from one run to the next,
 * and makes a run after a failed one clear the line first.
 */
#include "tests/fuzz/phase_machine_bench.h"

#include <poll.h>
#include <unistd.h>

#include <array>

#include "base/overloaded.h"
#include "devsim/frame_scanner.h"
#include "protocol/frames.h"
#include "testing/engine_parts.h"
#include "tests/fuzz/reply_input.h"

namespace brindle::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using devsim::Scan;

// The setup byte picks an entry by its index, so reordering or inserting sizes changes what
// existing inputs mean; record_seeds.cpp names the same indexes, such as 6 for 700 bytes.
constexpr std::array<std::size_t, 8> kImageSizes = {1, 100, 255, 256, 257, 512, 700, 1024};
// Written after the engine's frames to find their end; no frame starts with it.
constexpr std::uint8_t kMarker = 0x00;
// Bounds each wait for more bytes, not the whole of collect.
constexpr int kArrivalDeadlineMs = 5000;

// A front end that keeps only the log lines of ignored replies.
class QuietFrontEnd : public Display, public FrontEndThread {
  public:
    // There is no catch-all case, so a new kind of event fails to compile until it is handled
    // here. The prefix has to match the text that check builds for its expected lines.
    void show(DisplayEvent event) override {
        std::visit(overloaded{
                       [&](const shown::LogLine& line) {
                           if (line.text.starts_with("Ignored reply")) {
                               ignored.push_back(line.text);
                           }
                       },
                       [](const shown::Status&) {},
                       [](const shown::Progress&) {},
                       [](const shown::ImageLoaded&) {},
                       [](const shown::Packages&) {},
                       [](const shown::Offset&) {},
                       [](const shown::LineRate&) {},
                       [](const shown::Reached&) {},
                       [](const shown::Controls&) {},
                       [](const shown::Ended&) {},
                   },
                   event);
    }
    // Only the clean-up is ever put off, and the run ends before it would be due.
    void run_later(std::chrono::milliseconds, std::function<void()>) override {}

    // Grows over the whole run; check remembers the size before a read to tell which lines that
    // read added.
    std::vector<std::string> ignored;
};

// The exchange as the bootloader's protocol lays it down: each step awaits one reply and answers
// it with the next frame.
struct Model {
    bool reset;
    bool slow_rate;  // at 9600 the install's acknowledgement ends the operation
    // A reference, so the image must outlive the model; check passes one of the bench's own.
    const Bytes& image;
    Phase phase = Phase::awaiting_bootloader;
    int index = 1;  // the package awaited

    // Rounds up: a single byte beyond a full package needs a package of its own.
    int packages() const {
        return static_cast<int>((image.size() + PACKAGE_FRAME - 1) / PACKAGE_FRAME);
    }

    // number counts from 1 and must not exceed packages(), or the offset would pass the end of the
    // image and the subtraction would wrap. The last package carries only the bytes that remain.
    Bytes package(int number) const {
        const std::size_t offset = static_cast<std::size_t>(number - 1) * PACKAGE_FRAME;
        const std::size_t length = std::min<std::size_t>(PACKAGE_FRAME, image.size() - offset);
        return build_package(number, std::span(image).subspan(offset, length));
    }

    static Bytes command(int id) {
        const auto frame = prepare_command(id);
        return {frame.begin(), frame.end()};
    }

    // The frames code calls for, or nothing with ignored set.
    Bytes on_reply(int code, bool& ignored) {
        ignored = false;
        switch (phase) {
            case Phase::awaiting_bootloader:
                if (code == ACK_ENTERBOOT) {
                    phase = reset ? Phase::reset_awaited : Phase::transfer;
                    return reset ? command(FACTORY_RESET) : package(1);
                }
                break;
            case Phase::transfer:
                if (code == ACK_SENDPACKAGE) {
                    // Tested before index moves on, because index still names the package being
                    // acknowledged. With three packages, the replies at index 1 and 2 call for
                    // packages 2 and 3, and the one at index 3 calls for START_UPDATE.
                    if (index == packages()) {
                        phase = Phase::install_awaited;
                        return command(START_UPDATE);
                    }
                    return package(++index);
                }
                break;
            case Phase::install_awaited:
                if (code == ACK_STARTUPDATE) {
                    // EXIT_BOOT goes out at either rate, but at the slow one nothing is awaited
                    // after it, so a later ACK_EXITBOOT counts as ignored.
                    phase = slow_rate ? Phase::ended : Phase::leave_boot_awaited;
                    return command(EXIT_BOOT);
                }
                break;
            case Phase::leave_boot_awaited:
                if (code == ACK_EXITBOOT) {
                    phase = Phase::ended;
                    return {};
                }
                break;
            case Phase::reset_awaited:
                if (code == ACK_FACTORYRESET) {
                    phase = Phase::leave_boot_awaited;
                    return command(EXIT_BOOT);
                }
                break;
            default:
                break;
        }
        // Reached only when the phase did not await this code, or had already ended; phase and
        // index are left as they were.
        ignored = true;
        return {};
    }
};

// Sets these pauses to zero, so that a run of many replies does not spend its time waiting.
Timing instant_timing() {
    Timing timing;
    timing.after_enter_boot = {};
    timing.after_factory_reset_sent = {};
    timing.after_first_package = {};
    timing.after_start_update = {};
    timing.after_exit_boot_ack = {};
    timing.after_factory_reset_ack = {};
    return timing;
}

// The frames in bytes by name: "package 2, START_UPDATE".
std::string frames_text(const Bytes& bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto rest = std::span(bytes).subspan(at);
        const Scan found = devsim::scan(rest);
        // An unfinished tail is taken whole, which ends the loop, and is printed as plain bytes by
        // the default case below.
        const std::size_t size = found.kind == Scan::NeedMore ? rest.size() : found.size;
        text += text.empty() ? "" : ", ";
        switch (found.kind) {
            case Scan::Boot:
                text += "boot request";
                break;
            case Scan::Package:
                text += "package " + std::to_string(devsim::be16(rest, 3));
                break;
            case Scan::Command:
                text += rest[2] == START_UPDATE ? "START_UPDATE"
                        : rest[2] == EXIT_BOOT  ? "EXIT_BOOT"
                                                : "FACTORY_RESET";
                break;
            default:
                text += "bytes " + char_to_hex_str(rest.first(size));
        }
        at += size;
    }
    return "[" + text + "]";
}

// got ends with the marker, after whole frames only.
bool ends_with_marker(const Bytes& got) {
    // A last byte equal to the marker is needed but not enough, because frames may contain it.
    // Each image starts with 0x00, for one, so a read that stops after the first payload byte of
    // package 1 also ends this way.
    if (got.empty() || got.back() != kMarker) {
        return false;
    }
    const auto frames = std::span(got).first(got.size() - 1);
    std::size_t at = 0;
    while (at < frames.size()) {
        const Scan found = devsim::scan(frames.subspan(at));
        // The frame before the last byte is not complete, so that byte belongs to it and more must
        // be read.
        if (found.kind == Scan::NeedMore) {
            return false;
        }
        at += found.size;
    }
    return true;
}

}  // namespace

PhaseMachineBench::PhaseMachineBench() {
    for (const std::size_t size : kImageSizes) {
        Bytes image(size);
        for (std::size_t i = 0; i < size; ++i) {
            // The second term adds the package's number, counted from zero. Without it, packages
            // would repeat each other whenever PACKAGE_FRAME is a multiple of 256, and a wrong
            // offset could go unseen.
            image[i] = static_cast<std::uint8_t>(i * 7 + i / PACKAGE_FRAME);
        }
        // Paths and images are filled in step, so one index serves both.
        image_paths_.push_back(files_.write("image-" + std::to_string(size) + ".bin", image));
        images_.push_back(std::move(image));
    }
}

std::optional<Bytes> PhaseMachineBench::collect(SerialPort& port) {
    // Written through the engine's own port, so it arrives behind everything the engine has
    // already written there.
    port.write(std::array{kMarker});
    Bytes got;
    while (!ends_with_marker(got)) {
        pollfd pfd{pty_.master_fd(), POLLIN, 0};
        // A timeout and a failed poll are treated alike: the caller learns only that the frames
        // did not arrive.
        if (::poll(&pfd, 1, kArrivalDeadlineMs) <= 0) {
            return std::nullopt;
        }
        std::uint8_t chunk[4096];
        const ssize_t n = ::read(pty_.master_fd(), chunk, sizeof chunk);
        if (n <= 0) {
            return std::nullopt;
        }
        got.insert(got.end(), chunk, chunk + n);
    }
    // Drops the marker, leaving the engine's bytes alone; an empty result means that it sent
    // nothing.
    got.pop_back();
    return got;
}

std::string PhaseMachineBench::check(std::span<const std::uint8_t> data) {
    const ReplyInput input = decode_reply_input(data);
    // Bit 0 chooses the reset, bit 1 the slow rate, and the higher bits the image, wrapped to the
    // table. A setup of 26 gives a flash at 9600 with index 6, the 700-byte image.
    const bool reset = (input.setup & 1) != 0;
    const bool slow_rate = (input.setup & 2) != 0;
    const std::size_t image = (input.setup >> 2) % kImageSizes.size();

    // Declared before the engine, which uses it both as display and as front-end thread, and so
    // destroyed after it.
    QuietFrontEnd front;
    testing::EngineParts engine{front, front};
    engine.timing = instant_timing();
    engine.operation = {reset ? OperationKind::factory_reset : OperationKind::flash,
                        *LineRate::of(slow_rate ? 9600 : 115200),
                        {pty_.slave_path(), pty_.slave_path()},
                        {image_paths_[image]},
                        {}};
    if (!reset && !engine.load_image(image_paths_[image])) {
        return "the image could not be read";
    }
    if (!engine.connect()) {
        return "the port could not be opened";
    }
    SerialPort& port = *engine.port();
    // What is collected here is thrown away. Without this, leftovers of the failed run would be
    // taken for this engine's first frames.
    if (unclean_ && !collect(port)) {
        return "the line could not be cleared after a failed run";
    }
    // Set before the engine starts, so every early return below leaves it set; only a run that
    // passes clears it.
    unclean_ = true;
    engine.begin();

    Model model{reset, slow_rate, images_[image]};
    const std::vector<PlainReply> replies = plain_replies(input.stream);
    auto next = replies.begin();
    for (const auto read : input.reads) {
        // Offset just past this read within the stream. The pointer difference is valid only
        // because the reads are views into input.stream.
        const std::size_t read_end =
            static_cast<std::size_t>(read.data() - input.stream.data()) + read.size();
        const Phase before = model.phase;
        std::vector<std::uint8_t> codes;
        Bytes expected;
        std::vector<std::string> expected_ignored;
        // A reply belongs to the read that brings its last byte: one that ends at offset 5 is
        // completed by the second of two reads of 3 and 4 bytes. next keeps its place from read to
        // read.
        for (; next != replies.end() && next->end <= read_end; ++next) {
            const Phase now = model.phase;
            bool ignored = false;
            const Bytes frames = model.on_reply(next->code, ignored);
            expected.insert(expected.end(), frames.begin(), frames.end());
            codes.push_back(static_cast<std::uint8_t>(next->code));
            if (ignored) {
                expected_ignored.push_back("Ignored reply " +
                                           char_to_hex_str(std::array{codes.back()}) + " " +
                                           phase_text(now));
            }
        }
        const std::size_t ignored_before = front.ignored.size();
        const std::string context = std::string("replies [") + char_to_hex_str(codes) + "] " +
                                    phase_text(before) + " of a " +
                                    (reset ? "factory reset" : "flash") + " of " +
                                    std::to_string(model.image.size()) + " bytes";
        try {
            engine.handle_chunk(read);
        } catch (const std::exception& error) {
            return context + " raised: " + error.what();
        }
        // Frames sent on a read that completed no reply stay on the line. They show up as extra
        // bytes in the next collect or in the last one after the loop.
        if (!codes.empty()) {
            const std::optional<Bytes> sent = collect(port);
            if (!sent) {
                return context + ": the engine's frames did not arrive";
            }
            if (*sent != expected) {
                return context + " sent " + frames_text(*sent) + " instead of " +
                       frames_text(expected);
            }
        }
        if (engine.phase() != model.phase) {
            return context + " left the operation " + phase_text(engine.phase()) + " instead of " +
                   phase_text(model.phase);
        }
        // A reset sends no packages, so the index is compared for a flash only.
        if (!reset && engine.state.current_index != model.index) {
            return context + " left package " + std::to_string(engine.state.current_index.load()) +
                   " awaited instead of " + std::to_string(model.index);
        }
        const std::vector<std::string> noted(
            front.ignored.begin() + static_cast<long>(ignored_before), front.ignored.end());
        if (noted != expected_ignored) {
            return context + " noted " + std::to_string(noted.size()) +
                   " ignored replies instead of " + std::to_string(expected_ignored.size());
        }
    }
    // Catches frames sent after the last collect in the loop, which nothing else would notice.
    const std::optional<Bytes> late = collect(port);
    if (!late || !late->empty()) {
        return "frames went out on reads that completed no reply: " +
               (late ? frames_text(*late) : std::string("(the line stayed silent)"));
    }
    unclean_ = false;
    return {};
}

}  // namespace brindle::fuzz
