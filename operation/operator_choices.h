// The operator's choices as a front end hands them to Start, and why Start may refuse them. A
// front end reads each choice into its type where the choice comes in; Start checks them once and
// fixes the operation they make.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "firmware/image_format.h"
#include "operation/operation_kind.h"
#include "operation/timing.h"
#include "port/port_choice.h"
#include "protocol/line_rates.h"

namespace brindle {

struct OperatorChoices {
    std::string port_choice;  // the port choice text, "COM3 - USB Serial Port (COM3) [USB]"
    std::optional<LineRate> rate = LineRate();  // none when the choice is no offered rate
    std::string firmware_path;                  // as chosen or typed
    OperationKind operation = OperationKind::flash;
    // The port to open, where the front end knows it apart from the text: a listed port without a
    // description has no " - " in its text to end its name. Empty: the name port_choice begins
    // with.
    std::string port_name = {};
    ImageReading reading = ImageReading::by_content;
    std::chrono::milliseconds package_pause = kPackagePause;
    std::string expected_sha256 = {};  // the only image a flash may send; empty: any

    std::string port() const { return port_name.empty() ? port_name_of(port_choice) : port_name; }
};

// Why Start began no operation. A refused Start changes nothing but the log line that gives the
// system's reason, when there is one.
struct StartRefusal {
    enum class Reason {
        no_port,                // no port chosen
        no_firmware_file,       // a flash without a firmware path
        firmware_file_missing,  // nothing at the firmware path, or its status cannot be read
        no_rate,                // the rate is none of the offered ones
    };
    Reason reason;
    // The system's words where it gave some: "Unable to check file /a/b: Permission denied".
    std::string detail = {};
};

// The words of the window's error box: "Please select a serial port", ...
constexpr const char* refusal_text(StartRefusal::Reason reason) {
    switch (reason) {
        case StartRefusal::Reason::no_port:
            return "Please select a serial port";
        case StartRefusal::Reason::no_firmware_file:
            return "Please select a firmware file";
        case StartRefusal::Reason::firmware_file_missing:
            return "Selected file does not exist";
        case StartRefusal::Reason::no_rate:
            return "Invalid baud rate selected";
    }
    return "";
}

}  // namespace brindle
