// POSIX: the self-pipe form of signal handling (see signal_close.h).

#include "signal_close.h"

#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <array>
#include <cerrno>
#include <csignal>

#include <QSocketNotifier>

namespace pixtrim {

namespace {

constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};

// The write end for the handler; -1 while no TSignalClose exists.
volatile sig_atomic_t gWriteEnd = -1;

// Saves and restores errno, since write() may change it while the interrupted code is still about
// to read its own value.
extern "C" void NoteSignal(int signal) {
    const int savedErrno = errno;
    const int fd = gWriteEnd;
    if (fd >= 0) {
        const auto number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written =
            ::write(fd, &number, 1);  // a full pipe already holds a signal
    }
    errno = savedErrno;
}

}  // namespace

struct TSignalClose::TImpl {
    std::array<int, 2> fds{-1, -1};  // [0] read by the notifier, [1] written by the handler
    std::array<struct sigaction, kSignals.size()> previous{};
    std::array<bool, kSignals.size()> installed{};
    std::unique_ptr<QSocketNotifier> notifier;
    // 0 stands for no signal yet; real signal numbers start at 1.
    int received = 0;
};

TSignalClose::TSignalClose(std::function<void(int)> onSignal) : FImpl(std::make_unique<TImpl>()) {
    TImpl &d = *FImpl;
    // On failure no handler is installed: signals keep their previous effect and ExitCode returns
    // its argument.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, d.fds.data()) != 0) return;
    ::fcntl(d.fds[1], F_SETFL,
            ::fcntl(d.fds[1], F_GETFL) | O_NONBLOCK);  // the handler never blocks
    ::fcntl(d.fds[0], F_SETFL, ::fcntl(d.fds[0], F_GETFL) | O_NONBLOCK);
    // Set before the handlers below go in, so the first signal already finds an open descriptor.
    gWriteEnd = d.fds[1];

    d.notifier = std::make_unique<QSocketNotifier>(d.fds[0], QSocketNotifier::Read);
    QObject::connect(d.notifier.get(), &QSocketNotifier::activated,
                     [&d, onSignal = std::move(onSignal)] {
                         unsigned char number = 0;
                         // Empties the socket; being non-blocking, it ends the loop with -1
                         // instead of waiting. Only the first signal calls onSignal, and received
                         // is stored beforehand so that ExitCode is already right inside the
                         // callback: SIGTERM, 15, gives 143.
                         while (::read(d.fds[0], &number, 1) == 1) {
                             const bool first = d.received == 0;
                             if (first) d.received = number;
                             if (first && onSignal) onSignal(number);
                         }
                     });

    for (size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = NoteSignal;
        sigemptyset(&action.sa_mask);
        // System calls that the signal interrupts are resumed where possible instead of failing
        // with EINTR.
        action.sa_flags = SA_RESTART;
        d.installed[i] = ::sigaction(kSignals[i], &action, &d.previous[i]) == 0;
    }
}

// The order matters: the previous handlers return first, so NoteSignal gets no new calls, then the
// write end is withdrawn, and the notifier goes before the descriptor it watches is closed.
TSignalClose::~TSignalClose() {
    TImpl &d = *FImpl;
    for (size_t i = 0; i < kSignals.size(); ++i)
        if (d.installed[i]) ::sigaction(kSignals[i], &d.previous[i], nullptr);
    gWriteEnd = -1;
    d.notifier.reset();
    for (const int fd : d.fds)
        if (fd >= 0) ::close(fd);
}

int TSignalClose::ExitCode(int code) const {
    return FImpl->received != 0 ? 128 + FImpl->received : code;
}

}  // namespace pixtrim
