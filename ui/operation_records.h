// What the window's log holds of each operation started from it, as the engine reported it: the
// kind, port and file handed to Start, the rate the engine fixed, the image's SHA-256, how far the
// transfer and the device came, and how the operation ended. A saved log starts with these, and
// Done asks by them. UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation/events.h"
#include "operation/operation_kind.h"
#include "operation/operator_choices.h"

namespace brindle {

struct OperationRecord {
    OperationKind kind = OperationKind::flash;
    std::string port;
    std::string file;  // the firmware file of an operation that sends an image
    std::string rate;  // "115200"
    std::string sha256;
    std::uint64_t image_bytes = 0;
    int package = 0;  // the package being sent, from 1; 0 before the first
    int package_count = 0;
    std::uint64_t bytes_acknowledged = 0;
    Milestones reached;
    std::optional<Outcome> outcome;  // the last end reported
    bool open = true;                // the controls are not back yet

    // Packages have gone out and the device has not yet acknowledged the install: stopping now
    // leaves it without working firmware.
    bool transfer_under_way() const;
};

class OperationRecords {
  public:
    // The choices Start hands to the engine; the record begins with the engine's first event of
    // the operation they start.
    void starting(const OperatorChoices& choices);
    // An event the engine showed, in the order shown.
    void take(const DisplayEvent& event);
    // The operation whose controls are not back yet, if any.
    const OperationRecord* running() const;
    // The log was cleared: only the running operation is still in it.
    void log_cleared();
    // "brindle-gui 1.2.5, 2026-12-18 09:14:03: operations in this log:", then a line for each,
    // "Flash Firmware on /dev/ttyUSB0 at 115200 baud, /fw/app.bin (SHA-256 9f86d0…): completed";
    // the time is local.
    std::vector<std::string> head(const std::string& program,
                                  std::chrono::system_clock::time_point when) const;

  private:
    std::optional<OperatorChoices> starting_;
    std::vector<OperationRecord> records_;
};

// How the operation ended, or stands: "completed", "stopped", "installed, exit not confirmed",
// "running", ...
std::string outcome_words(const OperationRecord& record);

}  // namespace brindle
