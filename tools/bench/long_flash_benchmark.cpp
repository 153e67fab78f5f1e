// Flashes that take minutes, as an operator runs them: brindle-flash against brindle-devsim with
// line-rate emulation, the device judging the image. By default the largest image the tool takes
// (16,776,960 bytes, 65,535 packages) at 921600 and a 320 KiB image at 9600; each prints the wall
// time, the time per package against the floor (the larger of the pause after a package and the
// package plus its reply on the wire, 10 bits a byte), brindle-flash's peak memory and CPU time,
// and the device's verdict.
//
// Usage: brindle-long-flash-benchmark [SIZE_BYTES RATE]...  Figures only: nothing here passes or
// fails on time; the exit status is 1 when a flash failed or the device judged an image wrong.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/constants.h"
#include "tools/bench/flasher_process.h"

extern char** environ;

namespace {

constexpr double kPauseSeconds = 0.005;  // brindle-flash's default --package-pause
constexpr int kReplyBytes = 3;

// brindle-devsim running, its standard output read line by line.
class Device {
  public:
    explicit Device(const std::string& expect) {
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args = {BRINDLE_DEVSIM, "--line-rate", "--expect", expect};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int error =
            posix_spawn(&pid_, BRINDLE_DEVSIM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (error != 0) {
            ::close(fds[0]);
            throw std::runtime_error(std::string("cannot start brindle-devsim: ") +
                                     std::strerror(error));
        }
        out_ = ::fdopen(fds[0], "r");
        const auto port = line();
        if (!port) {
            throw std::runtime_error("brindle-devsim named no port");
        }
        port_ = *port;
    }
    ~Device() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::fclose(out_);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& port() const { return port_; }

    std::optional<std::string> line() {
        char* text = nullptr;
        std::size_t capacity = 0;
        const ssize_t length = ::getline(&text, &capacity, out_);
        std::optional<std::string> result;
        if (length >= 0) {
            result.emplace(text, static_cast<std::size_t>(length));
            if (!result->empty() && result->back() == '\n') {
                result->pop_back();
            }
        }
        std::free(text);
        return result;
    }

  private:
    pid_t pid_ = 0;
    std::FILE* out_ = nullptr;
    std::string port_;
};

// Seconds since midnight of a device line's stamp "[HH:MM:SS.mmm] ...".
double stamp_of(const std::string& line) {
    int hours = 0, minutes = 0, seconds = 0, millis = 0;
    std::sscanf(line.c_str(), "[%d:%d:%d.%d]", &hours, &minutes, &seconds, &millis);
    return hours * 3600.0 + minutes * 60.0 + seconds + millis / 1000.0;
}

bool flash(std::size_t size, const std::string& rate) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + i / 65536);
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / "brindle-long-benchmark.bin").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(size));

    Device device(path);
    const auto run =
        brindle::bench::run_flasher(BRINDLE_FLASH, {"-p", device.port(), "-b", rate, path});
    // The device reports every frame, then the operation with its verdict on the image.
    double first = -1;
    double last = -1;
    long packages = 0;
    std::string verdict = "no completed operation reported";
    while (run.status == 0) {
        const auto line = device.line();
        if (!line) {
            break;
        }
        if (line->find("] package ") != std::string::npos) {
            const double at = stamp_of(*line);
            first = first < 0 ? at : first;
            last = at < first ? at + 86400 : at;
            ++packages;
        } else if (line->find("] operation 1 complete: ") != std::string::npos) {
            verdict = line->substr(line->find("complete: ") + 10);
            break;
        } else if (line->find("] error: ") != std::string::npos) {
            std::fprintf(stderr, "device: %s\n", line->c_str());
        }
    }
    std::filesystem::remove(path);

    const double wire = (brindle::FULL_PACKAGE_SIZE + kReplyBytes) * 10.0 / std::stod(rate);
    const double floor = std::max(kPauseSeconds, wire);
    const double per_package =
        packages > 1 ? (last - first) / static_cast<double>(packages - 1) : 0;
    std::printf(
        "%10zu bytes at %6s: exit %d, wall %.1f s, %.3f ms/package (floor %.3f ms, "
        "x %.3f), peak memory %ld KiB, CPU %.2f s (%.2f%% of wall)\n"
        "    device: %s\n",
        size, rate.c_str(), run.status, run.wall, per_package * 1000, floor * 1000,
        per_package / floor, run.peak_memory, run.cpu, 100 * run.cpu / run.wall, verdict.c_str());
    std::fflush(stdout);
    return run.status == 0 && verdict.find("image matches") != std::string::npos &&
           verdict.find(", 0 errors") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::size_t, std::string>> runs;
    for (int i = 1; i + 1 < argc; i += 2) {
        runs.emplace_back(std::strtoull(argv[i], nullptr, 10), argv[i + 1]);
    }
    if (runs.empty()) {
        runs = {{std::size_t{65535} * brindle::PACKAGE_FRAME, "921600"},
                {std::size_t{320} * 1024, "9600"}};
    }
    std::printf("load average before: %s\n", brindle::bench::load_average().c_str());
    bool ok = true;
    for (const auto& [size, rate] : runs) {
        try {
            ok = flash(size, rate) && ok;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%zu bytes at %s: %s\n", size, rate.c_str(), error.what());
            ok = false;
        }
    }
    std::printf("load average after: %s\n", brindle::bench::load_average().c_str());
    return ok ? 0 : 1;
}
