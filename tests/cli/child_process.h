// brindle-flash run as a user runs it: a child process whose standard output and standard error
// the test reads as they come, either through pipes or, for standard error, a terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brindle::testing {

// What the test does with one of the child's output pipes.
struct StreamPlan {
    enum Kind {
        read,         // read everything as it comes
        stall,        // never read: the pipe fills and the child's writes wait
        close_after,  // read bytes, then close the reading end: the child's writes fail
    };
    Kind kind = read;
    std::size_t bytes = 0;
};

struct ChildOptions {
    StreamPlan out;
    StreamPlan err;
    // With terminal_slave set: the child runs in a session of its own with the terminal as its
    // controlling terminal and standard input, as a program started in a terminal window is.
    bool controlling_terminal = false;
    std::vector<std::string> environment;  // NAME=value, added to or replacing the test's own
    // Standard descriptors the child starts without, as after <&-, >&- or 2>&-.
    std::vector<int> closed;
    // A file standard input comes from, in place of the test's own.
    std::string in_path;
    // Files standard output and standard error go to, created afresh, in place of pipes.
    std::string out_path;
    std::string err_path;
};

class ChildProcess {
  public:
    // Starts program with args and the default handling of every signal it takes. With
    // terminal_master set, standard error is terminal_slave (the path of a pseudo-terminal's
    // slave) and is read from terminal_master; otherwise both streams go through pipes.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 int terminal_master = -1, const std::string& terminal_slave = "",
                 const ChildOptions& options = {});
    // Kills a child still running and waits for it and for the readers.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void send_signal(int signal) const;
    // Stops reading the terminal and returns once its reader has let go of it, so that the test
    // may close the terminal's master: the terminal hangs up.
    void leave_terminal();

    // True once standard error holds text, false when the deadline passes first.
    bool wait_for_stderr(const std::string& text, std::chrono::milliseconds deadline);
    // The exit status once the child has exited and its output has been read; nothing when the
    // deadline passes first or a signal ended it.
    std::optional<int> wait_for_exit(std::chrono::milliseconds deadline);

    std::string out() const;
    std::string err() const;

  private:
    void read_stream(int fd, std::string ChildProcess::*text, bool terminal, StreamPlan plan);

    pid_t pid_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    int streams_open_ = 2;
    bool leaving_terminal_ = false;
    bool terminal_left_ = false;
    bool exited_ = false;
    int wait_status_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace brindle::testing
