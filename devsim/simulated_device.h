// A simulated bootloader on the master side of a pseudo-terminal. The tool opens port_path() and
// flashes it through its real port layer and the kernel's tty layer, as it would a device; the
// device records every frame and protocol error and keeps the image it received.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brindle::devsim {

// Misbehaviour to play, chosen per device. Package numbers count from 1; 0 means never. By
// default the device behaves as a real bootloader plausibly does: it answers every boot request it
// receives, at any time, and a boot request starts its exchange afresh.
struct Faults {
    bool silent = false;  // never answers
    // Kinder: once a transfer or a reset is under way, ignore boot requests until EXIT_BOOT, or
    // until the tool has sent nothing else for 1.5 s and the transfer is given up.
    bool ignore_boot_during_transfer = false;
    int answer_boot_from = 1;          // answer boot requests only from the k-th one on
    int drop_ack_of_package = 0;       // drop the answer to package k, once in a lifetime
    int mute_after_package = 0;        // answer package k, then never answer anything again
    int duplicate_ack_of_package = 0;  // answer package k twice, every time it comes
    bool split_replies = false;        // write each reply in two writes...
    std::chrono::milliseconds split_pause{20};  // ...with this pause between them
    std::size_t stray_bytes_before_reply = 0;   // noise written in the same write before a reply
    std::size_t reply_extra_bytes = 0;          // extra bytes after each 3-byte reply
    std::uint8_t noise_byte = 0x00;             // the value of stray and extra bytes
    // Stray bytes go out this long before their reply, in a write of their own; 0: in one write.
    std::chrono::milliseconds stray_lead{0};
    // The first reply with this code (0: none) is held this long; later replies wait behind it.
    int hold_first_reply = 0;
    std::chrono::milliseconds hold_for{0};
    // While that reply is held, this reply (0: none) goes out every chatter_every: a device that
    // talks without answering what it was asked.
    int chatter_reply = 0;
    std::chrono::milliseconds chatter_every{100};
    // A reply with this code (0: none) goes out in the same write just before the first reply
    // with code inject_before: a reply the tool is not waiting for.
    int inject_reply = 0;
    int inject_before = 0;
    // Each reply waits for the next and both go out in one write; one that has no follower
    // within 200 ms goes alone.
    bool replies_together = false;
    // Answer package k, then close the master once the tool writes again (closing at once would
    // discard the answer unread: a hang-up flushes the tool's input).
    int vanish_after_package = 0;
    int stop_reading_after_package = 0;  // answer package k, then stop reading: the tool's writes
                                         // fill the buffers and block
    std::chrono::milliseconds turnaround{0};  // time the device takes to answer each package
    // The device is busy this long from the start of package 1 (erasing, say) and does not hear a
    // package that starts sooner: it records the error and leaves the package unanswered. 0: it
    // needs no pause.
    std::chrono::milliseconds busy_after_first_package{0};
    // Holds each reply until the bytes before it would have crossed a real line at the rate the
    // tool set (10 bits a byte), plus the turnaround.
    bool line_rate = false;
};

enum class FrameKind { BootRequest, Package, StartUpdate, ExitBoot, FactoryReset };

// "boot request", "package", "START_UPDATE", "EXIT_BOOT", "FACTORY_RESET".
const char* to_string(FrameKind kind);

struct Frame {
    FrameKind kind;
    std::vector<std::uint8_t> bytes;             // the frame as it came off the line
    int package_index;                           // 0 if not a package
    std::chrono::steady_clock::time_point time;  // when its last byte was read
    // The line's rate when it was read, as the tool (or a serial server) had set it; 0 when it
    // is none the tool offers.
    int baud = 0;
};

struct SentReply {
    int code;                                    // ACK_ENTERBOOT ... ACK_FACTORYRESET
    std::chrono::steady_clock::time_point time;  // when the write of its last byte began
};

struct LineSettings {
    int baud;  // 0 when the rate is none the tool offers
    int data_bits;
    char parity;  // 'N', 'E' or 'O'
    int stop_bits;
    bool raw;           // no canonical input, echo, signals, output processing or input translation
    bool flow_control;  // hardware or software
};

// What the device has seen and done so far.
struct Record {
    std::vector<Frame> frames;                     // every well-formed frame in arrival order
    std::vector<std::string> errors;               // every protocol error in the order found
    std::vector<SentReply> replies;                // every reply written, in order
    std::vector<std::size_t> frames_before_error;  // for each error, how many frames preceded it
    int completed_operations = 0;     // EXIT_BOOT frames whose acknowledgement has been written
    std::size_t bytes_received = 0;   // bytes read from the line and parsed
    std::size_t bytes_sent = 0;       // bytes written to the line
    std::size_t replies_pending = 0;  // writes queued and not yet made
};

class SimulatedDevice {
  public:
    // Opens a pseudo-terminal and serves it at once on its own thread. Raises std::runtime_error
    // when no pseudo-terminal can be had.
    explicit SimulatedDevice(Faults faults = {});
    // Stops the thread and closes the pseudo-terminal.
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // The slave path the tool opens.
    const std::string& port_path() const;

    std::vector<Frame> frames() const;
    // "bad CRC in package 3", "unexpected package 5 (expected 4)", "wrong header: 0x55 0x67",
    // "unknown command 0x99", "stray bytes: 0x01 0x02", "bad command frame: 0x55 ...",
    // "bad length 300 in package 2", "incomplete package 2: 100 of 265 bytes",
    // "package 2 came 3 ms after the start of package 1; the device needs 50 ms".
    std::vector<std::string> errors() const;
    // The image received since the last package 1, packages in order.
    std::vector<std::uint8_t> image() const;
    // The image as it stood when START_UPDATE was last acknowledged: what a device would install.
    std::vector<std::uint8_t> updated_image() const;
    int completed_operations() const;
    Record record() const;

    // The settings the tool gave the line, read through the master (on Linux the master reports
    // the slave's termios). After the master has closed, the last ones read.
    LineSettings line_settings() const;

    // Wait until pred holds, or the deadline passes; true if it held. pred runs under the device's
    // lock on every change of the record, so it must not call the device.
    bool wait_for(const std::function<bool(const Record&)>& pred,
                  std::chrono::milliseconds deadline);
    bool wait_until(const std::function<bool(const std::vector<Frame>&)>& pred,
                    std::chrono::milliseconds deadline);
    bool wait_for_frames(std::size_t count, std::chrono::milliseconds deadline);
    bool wait_for_errors(std::size_t count, std::chrono::milliseconds deadline);
    bool wait_for_completion(std::chrono::milliseconds deadline);  // an EXIT_BOOT acknowledged

    // Closes the master now, as a device that is unplugged; returns once it is closed.
    void vanish();

    // While held, the device answers nothing, as one busy with something else: it still reads and
    // records every frame, and a reply not yet written when the hold begins is never written.
    void hold_answers(bool held);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brindle::devsim
