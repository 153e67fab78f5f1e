// Where an operation stands in its exchange with the bootloader, and the one reply each step
// awaits. A reply that the current step does not await changes nothing.
#pragma once

#include "protocol/constants.h"

namespace brindle {

enum class Phase {
    awaiting_bootloader,  // boot requests go out until the bootloader answers
    bootloader_answered,  // the pause before the first frame; nothing is awaited
    transfer,             // the package current_index is awaited
    install_awaited,      // START_UPDATE is out
    leave_boot_awaited,   // EXIT_BOOT is out
    reset_awaited,        // FACTORY_RESET is out
    ended,
};

// The reply code the phase waits for, or 0 when it waits for none.
constexpr int awaited_reply(Phase phase) {
    switch (phase) {
        case Phase::awaiting_bootloader:
            return ACK_ENTERBOOT;
        case Phase::transfer:
            return ACK_SENDPACKAGE;
        case Phase::install_awaited:
            return ACK_STARTUPDATE;
        case Phase::leave_boot_awaited:
            return ACK_EXITBOOT;
        case Phase::reset_awaited:
            return ACK_FACTORYRESET;
        case Phase::bootloader_answered:
        case Phase::ended:
            return 0;
    }
    return 0;
}

// Completes "Ignored reply 0x50 ...".
constexpr const char* phase_text(Phase phase) {
    switch (phase) {
        case Phase::awaiting_bootloader:
            return "while waiting for the bootloader";
        case Phase::bootloader_answered:
            return "before the first command";
        case Phase::transfer:
            return "during the transfer";
        case Phase::install_awaited:
            return "while waiting for the update to start";
        case Phase::leave_boot_awaited:
            return "while waiting for the bootloader to exit";
        case Phase::reset_awaited:
            return "while waiting for the factory reset";
        case Phase::ended:
            return "after the operation ended";
    }
    return "";
}

}  // namespace brindle
