/*
 * Starts a program with its output led to pipes, files or a terminal, and collects what it prints
 * while the test goes on. The constructor prepares the descriptors, environment and signal state,
 * spawns the child, then starts one reader thread for each of stdout and stderr and one that waits
 * for the exit. Those threads record their findings under mutex_ and notify changed_, on which the
 * waiting methods sleep. The destructor kills a child still running and joins the threads.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace brindle::testing {
namespace {

[[noreturn]] void fail(const std::string& what, int error_number) {
    throw std::runtime_error(what + ": " + std::strerror(error_number));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           int terminal_master, const std::string& terminal_slave,
                           const ChildOptions& options) {
    int out_pipe[2];
    int err_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        fail("pipe", errno);
    }
    const auto created = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            fail("open " + path, errno);
        }
        return fd;
    };
    // With a file for stdout the pipe is still made but never written; once its write end is
    // closed below, the reader finds the end at once.
    const int out_write = options.out_path.empty() ? out_pipe[1] : created(options.out_path);
    int err_write = -1;
    if (!options.err_path.empty()) {
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
            fail("pipe", errno);
        }
        ::close(err_pipe[1]);
        err_write = created(options.err_path);
    } else if (terminal_master < 0) {
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
            fail("pipe", errno);
        }
        err_write = err_pipe[1];
    } else {
        // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
        err_write = ::open(terminal_slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (err_write < 0) {
            fail("open " + terminal_slave, errno);
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto left_closed = [&](int fd) {
        return std::find(options.closed.begin(), options.closed.end(), fd) != options.closed.end();
    };
    for (const auto& [given, standard] :
         {std::pair{out_write, STDOUT_FILENO}, std::pair{err_write, STDERR_FILENO}}) {
        if (left_closed(standard)) {
            posix_spawn_file_actions_addclose(&actions, standard);
        } else {
            // The duplicate loses the close-on-exec flag while the original keeps it, so the child
            // holds the standard descriptor but not the pipe's other descriptors.
            posix_spawn_file_actions_adddup2(&actions, given, standard);
        }
    }
    if (left_closed(STDIN_FILENO)) {
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    } else if (!options.in_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.in_path.c_str(), O_RDONLY,
                                         0);
    }
    short session = 0;
    if (options.controlling_terminal && terminal_master >= 0) {
        // Opened after the new session starts, without O_NOCTTY: it becomes the session's
        // controlling terminal.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal_slave.c_str(), O_RDWR, 0);
        session = POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal ignored by the parent stays ignored across exec, and a blocked one stays blocked.
    // Defaults and an empty mask let the child react to these signals however the tests were
    // started.
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        sigaddset(&defaults, signal);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(
        &attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | session));

    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        const bool replaced = std::any_of(
            options.environment.begin(), options.environment.end(), [&](const std::string& own) {
                // Compares the names with their "=", so that an own "TZ=UTC" replaces "TZ=CET" but
                // leaves "TZDIR=/x" alone.
                return text.substr(0, text.find('=') + 1) == own.substr(0, own.find('=') + 1);
            });
        if (!replaced) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    // Filled only once environment is complete, since a growing vector would move its strings and
    // leave these pointers dangling. The list must end with a null pointer.
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out_pipe[1]);
    if (out_write != out_pipe[1]) {
        ::close(out_write);
    }
    ::close(err_write);
    // posix_spawn returns the error number itself rather than setting errno. Failing here, before
    // any thread starts, matters: the destructor does not run when a constructor throws, so
    // nothing would join them.
    if (spawned != 0) {
        ::close(out_pipe[0]);
        if (err_pipe[0] >= 0) {
            ::close(err_pipe[0]);
        }
        fail("cannot start " + program, spawned);
    }

    threads_.emplace_back([this, fd = out_pipe[0], plan = options.out] {
        read_stream(fd, &ChildProcess::out_, false, plan);
    });
    if (terminal_master < 0) {
        threads_.emplace_back([this, fd = err_pipe[0], plan = options.err] {
            read_stream(fd, &ChildProcess::err_, false, plan);
        });
    } else {
        // A terminal is always read in full; the plan in options.err applies only to a pipe.
        threads_.emplace_back([this, terminal_master] {
            read_stream(terminal_master, &ChildProcess::err_, true, StreamPlan{});
        });
    }
    // Only this thread reaps the child. It publishes the status together with exited_ under the
    // lock, so whoever sees exited_ also sees a valid status.
    threads_.emplace_back([this] {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(mutex_);
            exited_ = true;
            wait_status_ = status;
        }
        changed_.notify_all();
    });
}

ChildProcess::~ChildProcess() {
    {
        std::lock_guard lock(mutex_);
        // The kill lets waitpid return, and the exit it reports releases the stalled and terminal
        // readers. All threads use this object's members, so they must be joined before those go.
        if (!exited_) {
            ::kill(pid_, SIGKILL);
        }
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void ChildProcess::read_stream(int fd, std::string ChildProcess::*text, bool terminal,
                               StreamPlan plan) {
    // A pipe ends with the child; a terminal stays open (the test holds its slave), so its reader
    // ends once the child has exited and nothing more comes.
    char buffer[4096];
    std::size_t taken = 0;
    for (;;) {
        // Reads nothing until the child has exited, so a child that writes more than the pipe
        // holds blocks, as with a consumer that hangs.
        if (plan.kind == StreamPlan::stall) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return exited_; });
            break;
        }
        // The pipe is closed below while the child may still be writing, whose next write then
        // fails with EPIPE or raises SIGPIPE.
        if (plan.kind == StreamPlan::close_after && taken >= plan.bytes) {
            break;
        }
        if (terminal) {
            std::lock_guard lock(mutex_);
            if (leaving_terminal_) {
                break;
            }
        }
        pollfd ready{fd, POLLIN, 0};
        // The 100 ms limit brings a quiet terminal's reader back to check whether it should leave
        // or the child has exited.
        const int polled = ::poll(&ready, 1, 100);
        if (polled == 0) {
            std::lock_guard lock(mutex_);
            // Checked only when nothing was waiting, so output left in the terminal after the exit
            // is collected first.
            if (terminal && exited_) {
                break;
            }
            continue;
        }
        // Never takes more than the plan allows: for 5,000 bytes the reads ask for at most 4,096
        // and then the remaining 904.
        const std::size_t room = plan.kind == StreamPlan::close_after
                                     ? std::min(sizeof buffer, plan.bytes - taken)
                                     : sizeof buffer;
        // A failed poll is treated as a failed read, so one EINTR check serves both calls.
        const ssize_t got = polled > 0 ? ::read(fd, buffer, room) : -1;
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        taken += static_cast<std::size_t>(got);
        {
            std::lock_guard lock(mutex_);
            (this->*text).append(buffer, static_cast<std::size_t>(got));
        }
        changed_.notify_all();
    }
    // The terminal's master belongs to the caller, who may go on using it.
    if (!terminal) {
        ::close(fd);
    }
    {
        std::lock_guard lock(mutex_);
        --streams_open_;
        // Set however the terminal's reader ended, so leave_terminal() also returns when it had
        // finished before being asked.
        terminal_left_ = terminal_left_ || terminal;
    }
    changed_.notify_all();
}

void ChildProcess::send_signal(int signal) const {
    ::kill(pid_, signal);
}

// Returns once the reader has let go of the terminal, so the caller can then read it alone. Needs
// a child started with a terminal: no other reader sets terminal_left_.
void ChildProcess::leave_terminal() {
    std::unique_lock lock(mutex_);
    leaving_terminal_ = true;
    changed_.wait(lock, [this] { return terminal_left_; });
}

bool ChildProcess::wait_for_stderr(const std::string& text, std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    // Searches everything received so far, so text that came before the call counts and text split
    // between two reads is still found.
    return changed_.wait_for(lock, deadline, [&] { return err_.find(text) != std::string::npos; });
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    // Waits for the readers as well as the exit, so that out() and err() are complete when this
    // returns.
    if (!changed_.wait_for(lock, deadline, [&] { return exited_ && streams_open_ == 0; })) {
        return std::nullopt;
    }
    // A child ended by a signal has no exit code, so it gives the same empty result as a passed
    // deadline.
    if (!WIFEXITED(wait_status_)) {
        return std::nullopt;
    }
    return WEXITSTATUS(wait_status_);
}

std::string ChildProcess::out() const {
    // The copy is made under the lock because a reader may be appending; while the child runs it
    // is only what has arrived so far.
    std::lock_guard lock(mutex_);
    return out_;
}

std::string ChildProcess::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

}  // namespace brindle::testing
