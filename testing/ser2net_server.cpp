/*
 * Runs ser2net as a child process that offers one connector on two loopback ports, one speaking
 * RFC 2217 over telnet and one raw TCP. The constructor picks the ports, forks and executes the
 * program, then watches /proc until that very process listens on both; a try that fails is stopped
 * and repeated with new ports. What the child prints goes to an unlinked temporary file, which
 * output() reads and the final error quotes. pid_ is above zero only while there is a child to
 * stop.
 */
#include "testing/ser2net_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brindle::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProgram = "/usr/sbin/ser2net";
// ser2net comes up in milliseconds; this only stops a hang.
constexpr auto kStartDeadline = 20s;
// Applied twice in stop(), after SIGTERM and again after SIGKILL, so stopping can take up to 20
// seconds.
constexpr auto kStopDeadline = 10s;
// A port taken by another program between our look and ser2net's bind: try others.
constexpr int kTries = 5;

[[noreturn]] void fail(const std::string& what, int error_number) {
    throw std::runtime_error(what + ": " + std::strerror(error_number));
}

}  // namespace

// The kernel chooses the port, and the socket is closed again before the return, so the number is
// a hint and not a reservation.
std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("socket", errno);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error_number = errno;
        ::close(fd);
        fail("bind", error_number);
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

namespace {

// The inodes of the sockets process pid holds.
std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    // The folder cannot be opened once the process has gone, for example; the empty set then makes
    // listens() answer false.
    if (fds == nullptr) {
        return inodes;
    }
    while (const dirent* entry = ::readdir(fds)) {
        // readlink() adds no terminating zero, so the buffer is zeroed and its last byte is held
        // back.
        char target[64] = {};
        const std::string link = folder + "/" + entry->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:[", 8) == 0) {
            // A socket's link reads like "socket:[12345]": skipping 8 characters and dropping the
            // bracket leaves "12345", the form in which /proc/net/tcp gives the inode.
            std::string inode(target + 8);
            inode.pop_back();
            inodes.insert(inode);
        }
    }
    ::closedir(fds);
    return inodes;
}

// Whether pid itself listens on the loopback port (not some other program that took it).
bool listens(pid_t pid, std::uint16_t port) {
    const std::set<std::string> own = socket_inodes(pid);
    std::ifstream table("/proc/net/tcp");
    char wanted[16];
    // The table writes ports as four hex digits after a colon, so port 8080 is looked for as
    // ":1F90".
    std::snprintf(wanted, sizeof wanted, ":%04X", unsigned{port});
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // State 0A is a listening socket; connections on the same local port have other states.
        if (state == "0A" && local.ends_with(wanted) && own.contains(inode)) {
            return true;
        }
    }
    return false;
}

// Also reaps the child, so a true result means that pid must not be signalled again. ECHILD counts
// as exited because there is no such child left to wait for. The process is checked before the
// clock, so a within of zero is a single look without a sleep.
bool exited(pid_t pid, std::chrono::steady_clock::duration within) {
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Each # starts a new line and the spaces after it are the YAML indentation. An empty option
// leaves out the options block altogether.
std::string connection(const std::string& name, const std::string& accepter,
                       const std::string& connector, const std::string& option) {
    // ser2net reads every # outside quotes as a new line.
    return "connection: &" + name + "#  accepter: " + accepter + "#  connector: " + connector +
           (option.empty() ? "" : "#  options:#    " + option);
}

}  // namespace

// For "/dev/ttyS0" and 9600 this gives "serialdev,/dev/ttyS0,9600n81,local".
std::string serial_device(const std::string& path, int rate) {
    return "serialdev," + path + "," + std::to_string(rate) + "n81,local";
}

Ser2netServer::Ser2netServer(const std::string& connector, const std::string& option) {
    // Checked first, because a failed exec would show only as a child that exits, try after try.
    if (::access(kProgram, X_OK) != 0) {
        throw std::runtime_error(std::string(kProgram) +
                                 " is missing: scripts/install-deps.sh installs Debian's ser2net");
    }
    char output_path[] = "/tmp/brindle-ser2net-XXXXXX";
    output_fd_ = ::mkostemp(output_path, O_CLOEXEC);
    if (output_fd_ < 0) {
        fail("mkostemp", errno);
    }
    ::unlink(output_path);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        rfc2217_port_ = free_loopback_port();
        // The first port's socket is already closed, so the kernel may hand out the same number
        // again.
        do {
            raw_port_ = free_loopback_port();
        } while (raw_port_ == rfc2217_port_);
        const std::string rfc2217 =
            connection("rfc2217", "telnet(rfc2217),tcp,127.0.0.1," + std::to_string(rfc2217_port_),
                       connector, option);
        const std::string raw =
            connection("raw", "tcp,127.0.0.1," + std::to_string(raw_port_), connector, option);
        // -n: in the foreground, -u: no UUCP lock files; -Y: the whole configuration.
        std::vector<std::string> args = {kProgram, "-n", "-u", "-Y", rfc2217, "-Y", raw};
        // The pointers lead into args, which must stay unchanged until the exec. Both are built
        // before the fork because the child must not allocate memory.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) {
            fail("fork", errno);
        }
        if (pid_ == 0) {
            // Only what is safe after a fork in a program with threads, up to the exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal covers only a parent that dies after prctl(). If it died before
            // that, the child already has another parent and leaves by itself.
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::dup2(output_fd_, STDOUT_FILENO);
            ::dup2(output_fd_, STDERR_FILENO);
            ::execv(kProgram, argv.data());
            ::_exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + kStartDeadline;
        while (std::chrono::steady_clock::now() < end) {
            if (listens(pid_, rfc2217_port_) && listens(pid_, raw_port_)) {
                return;
            }
            if (exited(pid_, 0s)) {
                // The child has been reaped and its number may be reused, so stop() must not
                // signal it.
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        stop();
    }
    // Read before the descriptor is closed, which has to happen here since a constructor that
    // throws gets no destructor call.
    const std::string said = output();
    ::close(output_fd_);
    throw std::runtime_error("ser2net did not come up on loopback ports: " + said);
}

Ser2netServer::~Ser2netServer() {
    stop();
    if (output_fd_ >= 0) {
        ::close(output_fd_);
    }
}

std::string Ser2netServer::rfc2217_url() const {
    return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_port_);
}

std::string Ser2netServer::raw_url() const {
    return "socket://127.0.0.1:" + std::to_string(raw_port_);
}

void Ser2netServer::stop() {
    // Besides making repeated calls harmless, this keeps 0 and -1 from kill(), which would signal
    // a whole group of processes.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!exited(pid_, kStopDeadline)) {
        ::kill(pid_, SIGKILL);
        exited(pid_, kStopDeadline);
    }
    pid_ = -1;
}

std::string Ser2netServer::output() const {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        // The child's output descriptors share this file offset. pread() leaves it alone, whereas
        // read() would move the place where the child writes next.
        const ssize_t got = ::pread(output_fd_, buffer, sizeof buffer, at);
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

}  // namespace brindle::testing
