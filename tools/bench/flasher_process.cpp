/*
 * Runs a program as a child process and measures it from outside with the kernel's own accounting.
 * Starting and waiting are separate steps joined by the pid and start time, so a caller can act
 * while the child runs. Each started child needs one wait, which reaps it and collects its usage;
 * the pid must not be waited for again.
 */
#include "tools/bench/flasher_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace brindle::bench {
namespace {

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

StartedFlasher start_flasher(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // These pointers borrow the caller's strings, which outlive the spawn call; the child gets its
    // own copy.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    StartedFlasher flasher;
    // Read before the spawn, so the wall time includes creating the process.
    flasher.started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, and does not search PATH.
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    flasher.pid = pid;
    return flasher;
}

FlasherRun wait_flasher(const StartedFlasher& flasher) {
    int status = 0;
    rusage usage{};
    // A signal handled here can interrupt the wait, which is then repeated.
    while (::wait4(flasher.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    FlasherRun run;
    run.ended = std::chrono::steady_clock::now();
    run.wall = std::chrono::duration<double>(run.ended - flasher.started).count();
    run.cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    run.peak_memory = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

FlasherRun run_flasher(const std::string& program, const std::vector<std::string>& args) {
    return wait_flasher(start_flasher(program, args));
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace brindle::bench
