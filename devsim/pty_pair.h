// A pseudo-terminal whose master stands in for a device and whose slave is the port under test.
#pragma once

#include <cstddef>
#include <string>

namespace brindle {

class PtyPair {
  public:
    // Opens a new master in raw mode; raises std::runtime_error with the system's text.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master_fd() const { return master_; }
    // The path that opens the slave, as a user would pass it to the tool.
    const std::string& slave_path() const { return slave_path_; }

    // Closes the master now, as a device that vanishes.
    void close_master();

    // Bytes the master has written that no reader of the slave has taken yet: what a port opened
    // now would find waiting.
    std::size_t slave_input_waiting() const;

  private:
    int master_ = -1;
    // Held open so that the line settings survive between the tool's opens and the master never
    // sees a hang-up merely because the tool closed its port.
    int slave_keepalive_ = -1;
    std::string slave_path_;
};

}  // namespace brindle
