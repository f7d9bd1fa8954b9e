/*
 * Carries a stop signal from the handler, as one byte through a process-wide pipe, to a socket
 * notifier whose slot calls onStop in the event loop, where work forbidden in a signal handler is
 * allowed. IgnoreBrokenPipe must run before the first write to a pipe that may close, so that the
 * write fails with the EPIPE that IsBrokenPipe recognises. The other functions share no state.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <QObject>
#include <QSocketNotifier>

#include "batch_options.h"
#include "platform.h"

namespace pixtrim::batch {

namespace {

// The signal handler only writes the signal's number into a pipe; the event
// loop reads it.
int g_signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signal) {
    const auto byte = static_cast<unsigned char>(signal);
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

struct StopSignals::State {
    std::unique_ptr<QSocketNotifier> notifier;
};

StopSignals::StopSignals(QObject *context, std::function<void(int)> onStop)
    : FState(std::make_unique<State>()) {
    // The pipe is made once and reused; without it no handler is installed.
    if (g_signalPipe[0] < 0 && ::pipe(g_signalPipe) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    // The default action returns as the handler starts, so a repeat of the same signal ends the
    // program.
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    FState->notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(FState->notifier.get(), &QSocketNotifier::activated, context,
                     [onStop = std::move(onStop)] {
                         unsigned char byte = 0;
                         if (::read(g_signalPipe[0], &byte, 1) == 1) onStop(byte);
                     });
}

StopSignals::~StopSignals() = default;

QStringList CommandLineArguments(int argc, const char *const *argv) {
    return ArgumentsFromNative(argc, argv);
}

void IgnoreBrokenPipe() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
}

bool IsBrokenPipe(int error) { return error == EPIPE; }

// Terminals take UTF-8 and the progress line's sequences as they are.
ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

double ThreadCpuSeconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0.0;
    // 2 s and 500000 µs give 2.5.
    auto seconds = [](const timeval &tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool NamesNonRegularFile(const std::string &path) {
    struct stat st {};
    // A missing path gives false, so a new file's name passes.
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

QString FolderWriteRefusal(const std::string &folder) {
    // Making an entry in a folder takes search permission as well as write.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace pixtrim::batch
