#pragma once
// Ending the window on SIGTERM, SIGHUP and SIGINT (a logout, kill, Ctrl+C)
// the way the close box does: the handler only writes the signal's number
// into a socket pair (the one thing it may safely do); the user-interface
// thread reads it through a QSocketNotifier and runs `onSignal` there. The
// program then exits with 128 + that number (ExitCode). A signal that is
// ignored when the program starts (nohup, a background job) stays ignored.
// Elsewhere than POSIX nothing is installed.

#include <functional>
#include <memory>

namespace pixtrim {

class TSignalClose {
public:
    explicit TSignalClose(std::function<void(int signal)> onSignal);
    ~TSignalClose();
    TSignalClose(const TSignalClose &) = delete;
    TSignalClose &operator=(const TSignalClose &) = delete;

    // 128 + the first signal received, or `code` when none came.
    int ExitCode(int code) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace pixtrim
