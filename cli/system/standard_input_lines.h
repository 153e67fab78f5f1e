// The lines of standard input as they come, for a station that asks for each unit's serial: a
// barcode scanner types it and Enter, on a terminal or through a pipe.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace brindle::cli {

class StandardInputLines {
  public:
    // Starts reading standard input on a thread of its own.
    StandardInputLines();
    StandardInputLines(const StandardInputLines&) = delete;
    StandardInputLines& operator=(const StandardInputLines&) = delete;

    // The lines read since the last call, without their line ends (a carriage return included)
    // and without the blanks around them; empty lines are none.
    std::vector<std::string> take();
    // Standard input ended (or could not be read), and every line read was taken.
    bool ended();

    struct Inbox;

  private:
    // Shared with the reader, which a read that never returns may keep past this object.
    std::shared_ptr<Inbox> inbox_;
};

}  // namespace brindle::cli
