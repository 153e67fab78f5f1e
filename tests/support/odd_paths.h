// Paths an operator may type that name no usable firmware file, made in a folder of the test's own:
// a symbolic link loop, a name too long, a folder, a FIFO, a file in a folder that may not be
// entered, an empty file and a sparse file one byte over the image limit.
#pragma once

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "testing/temp_folder.h"

namespace brindle::testing {

// One byte more than the bootloader's 65,535 packages of 256 bytes.
inline constexpr std::uint64_t kOneByteTooLarge = 16'776'961;

class OddPaths {
  public:
    OddPaths() {
        namespace fs = std::filesystem;
        fs::create_symlink("loop.bin", folder_.path() / "loop.bin");
        fs::create_directory(folder_.path() / "firmware");
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            throw std::runtime_error("cannot make a FIFO");
        }
        fs::create_directory(folder_.path() / "locked");
        folder_.write("locked/app.bin", std::span<const std::uint8_t>());
        ::chmod(folder_.path_of("locked").c_str(), 0);
        folder_.write("empty.bin", std::span<const std::uint8_t>());
        folder_.write("huge.bin", std::span<const std::uint8_t>());
        std::filesystem::resize_file(huge, kOneByteTooLarge);
    }
    ~OddPaths() {
        // Open again so that the folder can be removed.
        ::chmod(folder_.path_of("locked").c_str(), 0700);
    }
    OddPaths(const OddPaths&) = delete;
    OddPaths& operator=(const OddPaths&) = delete;

  private:
    TempFolder folder_;

  public:
    const std::string loop = folder_.path_of("loop.bin");
    // One component longer than any the system allows (255 bytes).
    const std::string too_long = folder_.path_of(std::string(300, 'f') + ".bin");
    const std::string folder = folder_.path_of("firmware");
    const std::string fifo = folder_.path_of("pipe.bin");
    const std::string device = "/dev/zero";
    const std::string locked = folder_.path_of("locked/app.bin");
    const std::string empty = folder_.path_of("empty.bin");
    const std::string huge = folder_.path_of("huge.bin");
};

// The user a test takes on to meet a folder it may not enter: root enters any folder.
inline constexpr uid_t kNobody = 65534;

// While it lives, the calling thread meets the file system as nobody when it runs as root; the
// thread's other rights and the other threads stay as they were.
class FilesAsNobody {
  public:
    FilesAsNobody() {
        if (::geteuid() == 0) {
            previous_ = static_cast<uid_t>(::setfsuid(kNobody));
            switched_ = true;
        }
    }
    ~FilesAsNobody() {
        if (switched_) {
            ::setfsuid(previous_);
        }
    }
    FilesAsNobody(const FilesAsNobody&) = delete;
    FilesAsNobody& operator=(const FilesAsNobody&) = delete;

    // Whether the thread now meets permissions as a user without privileges does; false where
    // the system refused the switch.
    static bool in_effect() {
        return ::geteuid() != 0 ||
               static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == kNobody;
    }

  private:
    bool switched_ = false;
    uid_t previous_ = 0;
};

// The largest resident size so far, in bytes, of this process or of its waited-for children.
inline std::uint64_t peak_resident_bytes(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

// Growth of the peak that still counts as small: a read of a whole too-large image (16 MiB) or of
// /dev/zero takes far more.
inline constexpr std::uint64_t kSmallGrowth = 8 * 1024 * 1024;

// Under ThreadSanitizer a process's resident size also holds the sanitizer's shadow memory and
// per-thread history, which grow by tens of MiB as threads start: the peak of the process itself
// says nothing of what it read. A program it starts and measures from outside starts afresh.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kOwnPeakMeasuresReads = false;
#else
inline constexpr bool kOwnPeakMeasuresReads = true;
#endif

}  // namespace brindle::testing
