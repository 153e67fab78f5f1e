/*
 * Carries SIGTERM from signal context into the Qt event loop: the handler writes a byte to one end
 * of a socket pair, and a notifier on the other end runs the callback as ordinary code. The
 * descriptors are global because a handler receives no object.
 */
#include "ui/termination_signal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#endif

namespace brindle {

#ifndef _WIN32
namespace {

// The write end for the handler, the read end for the notifier.
int wake_fds[2] = {-1, -1};

void on_sigterm(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    // A full socket already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_fds[0], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent, std::function<void()> on_signal)
    : QObject(parent), on_signal_(std::move(on_signal)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, wake_fds) != 0) {
        throw std::system_error(errno, std::generic_category(), "socketpair for SIGTERM");
    }
    notifier_ = new QSocketNotifier(wake_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // The socket is non-blocking, so read fails once it is empty. Three signals pending
        // together leave three bytes but make one call.
        while (::read(wake_fds[1], bytes, sizeof bytes) > 0) {
        }
        on_signal_();
    });
    // Installed last, when the descriptors it writes to exist.
    struct sigaction action = {};
    action.sa_handler = on_sigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

TerminationSignal::~TerminationSignal() {
    // The default action returns first, so that no later signal writes to a closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    delete notifier_;
    ::close(wake_fds[0]);
    ::close(wake_fds[1]);
    wake_fds[0] = wake_fds[1] = -1;
}
#else
TerminationSignal::TerminationSignal(QObject* parent, std::function<void()> on_signal)
    : QObject(parent), on_signal_(std::move(on_signal)) {}

TerminationSignal::~TerminationSignal() = default;
#endif

}  // namespace brindle
