// brindle-flash run as a child process, as an operator runs it, measured from outside.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace brindle::bench {

struct FlasherRun {
    int status = -1;                              // exit status; -1 when ended by a signal
    double wall = 0;                              // start to exit, in seconds
    double cpu = 0;                               // user and system time, in seconds
    long peak_memory = 0;                         // largest resident set, in KiB
    std::chrono::steady_clock::time_point ended;  // when its exit was seen
};

// program started with args, its output discarded, not yet waited for.
struct StartedFlasher {
    int pid = -1;
    std::chrono::steady_clock::time_point started;
};

StartedFlasher start_flasher(const std::string& program, const std::vector<std::string>& args);
// Waits for a started program's end.
FlasherRun wait_flasher(const StartedFlasher& flasher);
// Runs program with args to its end, its output discarded.
FlasherRun run_flasher(const std::string& program, const std::vector<std::string>& args);

// "1.23 4.56 7.89": the machine's load, printed beside figures taken on a shared machine.
std::string load_average();

}  // namespace brindle::bench
