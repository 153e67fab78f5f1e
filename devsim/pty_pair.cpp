/*
 * Opens a pseudo-terminal pair, puts its line into raw mode and counts the bytes still unread on
 * the slave side. The constructor leaves both ends open; the master can be closed early, while the
 * slave descriptor stays open until destruction. System calls that the object cannot do without
 * raise an exception carrying the text of errno.
 */
#include "devsim/pty_pair.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace brindle {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The slave's path as the devpts instance that owns this master names it. /dev/ptmx can belong to
// another devpts instance than the one at /dev/pts, so its slave names may not exist there.
bool slave_exists(int master, std::string& path) {
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        return false;
    }
    struct stat info {};
    // Filled in before the stat, so the path is meaningful to the constructor only when this
    // returns true.
    path = name;
    return ::stat(name, &info) == 0;
}

}  // namespace

PtyPair::PtyPair() {
    for (const char* multiplexer : {"/dev/ptmx", "/dev/pts/ptmx"}) {
        master_ = ::open(multiplexer, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0) {
            continue;
        }
        // The slave must be unlocked before it can be opened. A multiplexer whose slave cannot be
        // found is given up and the next one tried.
        if (::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            slave_exists(master_, slave_path_)) {
            break;
        }
        ::close(master_);
        master_ = -1;
    }
    if (master_ < 0) {
        fail("cannot open a pseudo-terminal");
    }
    slave_keepalive_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_keepalive_ < 0) {
        fail("cannot open " + slave_path_);
    }
    // Without raw mode the line would echo input and translate line ends, which corrupts binary
    // frames.
    termios tio{};
    if (::tcgetattr(slave_keepalive_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_keepalive_, TCSANOW, &tio);
    }
}

PtyPair::~PtyPair() {
    close_master();
    if (slave_keepalive_ >= 0) {
        ::close(slave_keepalive_);
    }
}

void PtyPair::close_master() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

std::size_t PtyPair::slave_input_waiting() const {
    int count = 0;
    if (::ioctl(slave_keepalive_, FIONREAD, &count) != 0) {
        fail("cannot count the bytes waiting on " + slave_path_);
    }
    return static_cast<std::size_t>(count);
}

}  // namespace brindle
