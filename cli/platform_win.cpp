#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>

#include "image/wide_path.h"
#include "platform.h"

namespace pixtrim::batch {

namespace {

// The console's control handler runs on a thread of its own: it hands the
// request to the context's thread through its event loop.
std::atomic<bool> g_stopRequested{false};
std::atomic<QObject *> g_context{nullptr};
std::function<void(int)> g_onStop;  // the context's thread only

BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    if (g_stopRequested.exchange(true)) return FALSE;  // the second one: the default way
    const int signal = type == CTRL_C_EVENT ? SIGINT : SIGBREAK;
    QMetaObject::invokeMethod(
        g_context.load(),
        [signal] {
            if (g_onStop) g_onStop(signal);
            // A waiting processEvents that delivered this on entry would
            // sleep on; it must return so the stop request is seen.
            if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
                dispatcher->interrupt();
        },
        Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

struct StopSignals::State {};

StopSignals::StopSignals(QObject *context, std::function<void(int)> onStop) {
    g_context = context;
    g_onStop = std::move(onStop);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_onStop = nullptr;
}

// Windows has no SIGPIPE: a write to a closed pipe fails with EPIPE already.
void IgnoreBrokenPipe() {}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

double ThreadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
    const auto seconds = [](const FILETIME &t) {
        return static_cast<double>(static_cast<ULONGLONG>(t.dwHighDateTime) << 32 |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

bool NamesNonRegularFile(const std::string &path) {
    const auto wide = winpath::systemPath(path);
    if (!wide) return false;
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

// Windows grants writing through access control lists the creation itself
// checks; the report's writer names the system's reason when it is refused.
QString FolderWriteRefusal(const std::string &) { return QString(); }

}  // namespace pixtrim::batch
