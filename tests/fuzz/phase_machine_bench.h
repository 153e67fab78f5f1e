// The reply handler of one operation, fed the input's reads as the reader thread would, and held
// to a model of the exchange. After every read that completes a reply, the frames that reached
// the far end of a real pseudo-terminal are exactly those its replies call for in the phase they
// came in (a package only in the transfer, START_UPDATE only once the last package is
// acknowledged, never a boot request); the operation stands where the model does; and each reply
// the phase does not await is noted once in the log and changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devsim/pty_pair.h"
#include "port/common/serial_port.h"
#include "testing/temp_folder.h"

namespace brindle::fuzz {

class PhaseMachineBench {
  public:
    // Opens a pseudo-terminal, which serves every run, and writes the images.
    PhaseMachineBench();

    // What is wrong, or an empty text when the property holds for input (see reply_input.h; its
    // setup byte chooses a flash or a factory reset, the rate and the image).
    std::string check(std::span<const std::uint8_t> input);

  private:
    // What the engine has written since the last call, or nothing when it did not arrive; port is
    // the engine's, which marks the end.
    std::optional<std::vector<std::uint8_t>> collect(SerialPort& port);

    PtyPair pty_;
    testing::TempFolder files_;
    std::vector<std::vector<std::uint8_t>> images_;
    std::vector<std::string> image_paths_;
    bool unclean_ = false;  // a failed run may have left bytes on the line
};

}  // namespace brindle::fuzz
