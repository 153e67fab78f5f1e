// The words that say what a run does to the devices, read the same by brindle-flash and by
// brindle-gui --station: the ports (-p), the rate (-b), the operation (FIRMWARE or
// --factory-reset), the expected image, the record with its operator and work order, and a
// station's rules (--halt-after, --scan-serial). Each front end reads its own other words around
// them.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "operation/operation_kind.h"
#include "operation/operator_choices.h"
#include "protocol/line_rates.h"
#include "station/station.h"

namespace brindle {

// What the words ask for.
struct RunWords {
    OperationKind operation = OperationKind::flash;
    // Every -p as given: a device path, a choice text, an identity selector (usb:, serial:) or,
    // for a station, a path with wildcards.
    std::vector<std::string> ports;
    LineRate rate;
    std::string firmware;       // for an operation that sends an image
    std::string record_file;    // --record; empty: no record
    std::string operator_name;  // --operator: who ran the line, in every row of the record
    std::string work_order;     // --work-order: what the devices were flashed for, likewise
    // A station takes no new device after so many failures in a row; 0: never.
    int halt_after = station::kHaltAfter;
    bool scan_serial = false;   // a station asks for each unit's serial before it is flashed
    std::string expect_sha256;  // the image's SHA-256 in lower case; empty: any image
};

// A word or its value that cannot be taken; what() says why, in the command line's terms.
class WordRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How the words were given, beyond what they ask for: what the front end checks once every word
// is read.
struct WordsGiven {
    std::string rate = LineRate{}.text();  // as given, read by finish_run_words
    bool rate_given = false;
    bool factory_reset = false;
    bool halt_after = false;
    std::vector<std::string> operands;  // FIRMWARE, and whatever else stood without an option
};

// The value of the option being read: value() takes it (from "--opt=VALUE", "-pVALUE" or the next
// argument), no_value() refuses one given to an option that takes none.
struct WordValue {
    std::function<std::string()> value;
    std::function<void()> no_value;
};

// Takes option into words when it is one of the run's words; false when it is another. Raises
// WordRefused for a value it cannot take.
bool take_run_word(std::string_view option, const WordValue& value, RunWords& words,
                   WordsGiven& given);

// The front end whose command line the words stand in, as its refusals name it.
struct WordsFront {
    bool lists_ports = false;  // it has --list-ports, which takes no FIRMWARE either
};

// Checks the words once all are read, and sets the operation, the firmware and the rate: raises
// WordRefused for an operation without its FIRMWARE or with one it cannot take, no port, an
// empty port, an unsupported rate.
void finish_run_words(RunWords& words, const WordsGiven& given, WordsFront front);

// "9600, 19200, ..., 921600"
std::string rate_list();

// What the words choose for an operation: all but its port, which the front end picks.
OperatorChoices run_choices(const RunWords& words);

}  // namespace brindle
