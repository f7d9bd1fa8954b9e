#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>

#include "image/wide_path.h"
#include "recompress/file_ops.h"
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

// Windows has no SIGPIPE: a write to a closed pipe just fails.
void IgnoreBrokenPipe() {}

// The C runtime reports a pipe whose reader closed it as EPIPE, or, while
// the pipe is being closed (ERROR_NO_DATA), as EINVAL, which a write to a
// valid stream gives for nothing else.
bool IsBrokenPipe(int error) { return error == EPIPE || error == EINVAL; }

ConsoleText::ConsoleText() {
    DWORD mode = 0;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (GetConsoleMode(out, &mode) || GetConsoleMode(err, &mode)) {
        FCodePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
    }
    if (GetConsoleMode(err, &mode) &&
        SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        FMode = mode;
        FModeChanged = true;
    }
}

ConsoleText::~ConsoleText() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (FModeChanged) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), FMode);
    if (FCodePage != 0) SetConsoleOutputCP(FCodePage);
}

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

// Windows grants creating through access control lists that only an
// attempt tells reliably: a file of a name of its own is created in the
// folder and gone again when its handle closes.
QString FolderWriteRefusal(const std::string &folder) {
    const bool endsInSeparator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    const std::string probe = folder + (endsInSeparator ? "" : "\\") + ".pixtrim-" +
                              std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(GetTickCount64()) + ".tmp";
    const auto wide = winpath::systemPath(probe);
    if (!wide) return QString::fromStdString(fileops::systemMessage(ERROR_NO_UNICODE_TRANSLATION));
    const HANDLE file = CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return QString::fromStdString(fileops::systemMessage(static_cast<int>(GetLastError())));
    CloseHandle(file);
    return QString();
}

}  // namespace pixtrim::batch
