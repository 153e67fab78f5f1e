#include "cli/system/standard_input_lines.h"

#include <iostream>
#include <mutex>
#include <thread>

namespace brindle::cli {

struct StandardInputLines::Inbox {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool ended = false;
};

namespace {

std::string trimmed(const std::string& line) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

StandardInputLines::StandardInputLines() : inbox_(std::make_shared<Inbox>()) {
    // A read of standard input cannot be stopped: the reader is left to the end of the process,
    // holding only what it shares with this object.
    std::thread([inbox = inbox_] {
        try {
            for (std::string line; std::getline(std::cin, line);) {
                if (std::string serial = trimmed(line); !serial.empty()) {
                    std::lock_guard lock(inbox->mutex);
                    inbox->lines.push_back(std::move(serial));
                }
            }
        } catch (const std::exception&) {
            // Input that cannot be read has ended: below.
        }
        std::lock_guard lock(inbox->mutex);
        inbox->ended = true;
    }).detach();
}

std::vector<std::string> StandardInputLines::take() {
    std::lock_guard lock(inbox_->mutex);
    std::vector<std::string> lines;
    lines.swap(inbox_->lines);
    return lines;
}

bool StandardInputLines::ended() {
    std::lock_guard lock(inbox_->mutex);
    return inbox_->ended && inbox_->lines.empty();
}

}  // namespace brindle::cli
