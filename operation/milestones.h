// What the device confirmed of an operation, step by step: how far an operation that ended early
// had come, in the words of the bootloader's acknowledgements.
#pragma once

namespace brindle {

struct Milestones {
    bool bootloader_answered = false;
    bool all_acknowledged = false;  // every package of the image
    bool install_acknowledged = false;
    bool reset_acknowledged = false;
    bool exit_acknowledged = false;  // the device confirmed leaving the bootloader

    bool operator==(const Milestones&) const = default;
};

}  // namespace brindle
