#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>

#include "image/wide_path.h"
#include "platform.h"
#include "recompress/file_ops.h"

namespace pixtrim::batch {

namespace {

// The class of the hidden window that hears of the session's end.
constexpr const wchar_t *kSessionWindowClass = L"Velmora.PixtrimBatch.SessionEnd";

// The console's control handler runs on a thread of its own: it hands the
// request to the context's thread through its event loop. The context is
// reached under a lock, as the program may be letting go of it meanwhile.
std::atomic<bool> g_stopRequested{false};
std::mutex g_contextLock;
QObject *g_context = nullptr;       // under g_contextLock
std::function<void(int)> g_onStop;  // the context's thread only

// The signal number a console event stands for in the exit status:
// Ctrl-C 2, Ctrl-Break 21, an ending session or console 15 (SIGTERM,
// "ended from outside" as elsewhere); 0 for one that is not ours.
int SignalOf(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return SIGTERM;
        default:
            return 0;
    }
}

// Asks the context's thread to stop; false when the program no longer
// listens (the job is over).
bool PostStop(int signal) {
    const std::lock_guard<std::mutex> lock(g_contextLock);
    if (g_context == nullptr) return false;
    QMetaObject::invokeMethod(
        g_context,
        [signal] {
            if (g_onStop) g_onStop(signal);
            // A waiting processEvents that delivered this on entry would
            // sleep on; it must return so the stop request is seen.
            if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
                dispatcher->interrupt();
        },
        Qt::QueuedConnection);
    return true;
}

// Ctrl-C and Ctrl-Break: the first one stops the job, a second one (or one
// after the job) ends the program the default way. Closing the console,
// signing out and shutting down end the process as soon as this returns
// (or after the few seconds the system waits): the handler therefore never
// returns for them. It asks for the stop and waits while the program
// finishes the files in hand and writes its summary and report; the
// program's own exit ends this thread, with the program's exit status.
BOOL WINAPI OnConsoleControl(DWORD type) {
    const int signal = SignalOf(type);
    if (signal == 0) return FALSE;
    if (signal != SIGTERM) {
        if (g_stopRequested.exchange(true)) return FALSE;
        return PostStop(signal) ? TRUE : FALSE;
    }
    if (!g_stopRequested.exchange(true)) PostStop(signal);
    for (;;) ::Sleep(INFINITE);
}

// A program that loads user32.dll (Qt does) gets no CTRL_LOGOFF_EVENT or
// CTRL_SHUTDOWN_EVENT: the system asks its top-level windows instead. This
// hidden window, on a thread of its own, lets the session end and treats
// its end like those events (WM_ENDSESSION's process is ended as soon as
// the window procedure returns, so it does not return).
//
// The thread is ended and waited for before the program exits
// (SessionWatch): at its exit the process ends every thread still running
// wherever it is, and one caught inside the window system (making its
// window, handling a message) leaves that system's lock held, on which the
// process's own unloading then waits forever (so under wine).
class SessionWatch {
public:
    SessionWatch()
        : quit_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          parked_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (quit_ != nullptr && parked_ != nullptr)
            thread_ = ::CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    }
    // Returns once the thread has ended, or while it waits for the session's
    // end inside the window procedure, where it holds nothing.
    ~SessionWatch() {
        if (thread_ != nullptr) {
            ::SetEvent(quit_);
            const HANDLE either[] = {thread_, parked_};
            ::WaitForMultipleObjects(2, either, FALSE, INFINITE);
            ::CloseHandle(thread_);
        }
        if (parked_ != nullptr) ::CloseHandle(parked_);
        if (quit_ != nullptr) ::CloseHandle(quit_);
    }
    SessionWatch(const SessionWatch &) = delete;
    SessionWatch &operator=(const SessionWatch &) = delete;

private:
    static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        if (message == WM_QUERYENDSESSION) return TRUE;
        if (message == WM_ENDSESSION) {
            if (wParam == FALSE) return 0;  // the session goes on
            const auto *watch =
                reinterpret_cast<const SessionWatch *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            if (watch != nullptr) ::SetEvent(watch->parked_);
            OnConsoleControl((lParam & ENDSESSION_LOGOFF) != 0 ? CTRL_LOGOFF_EVENT
                                                               : CTRL_SHUTDOWN_EVENT);
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    // Handles the window's messages, sent ones included, until quit_ is set.
    static DWORD WINAPI Watch(void *self) {
        const auto *watch = static_cast<const SessionWatch *>(self);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = OnMessage;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kSessionWindowClass;
        // No desktop to make windows on (a service, wine without a display):
        // nothing to watch.
        if (::RegisterClassW(&windowClass) == 0) return 0;
        const HWND window =
            ::CreateWindowExW(0, kSessionWindowClass, L"pixtrim-batch", WS_OVERLAPPED, 0, 0, 0, 0,
                              nullptr, nullptr, windowClass.hInstance, self);
        if (window != nullptr) {
            for (bool quit = false; !quit;) {
                MSG msg;
                while (!quit && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    if (msg.message == WM_QUIT) quit = true;
                    ::DispatchMessageW(&msg);
                }
                if (!quit)
                    quit = ::MsgWaitForMultipleObjects(1, &watch->quit_, FALSE, INFINITE,
                                                       QS_ALLINPUT) != WAIT_OBJECT_0 + 1;
            }
            ::DestroyWindow(window);
        }
        ::UnregisterClassW(kSessionWindowClass, windowClass.hInstance);
        return 0;
    }

    const HANDLE quit_;
    const HANDLE parked_;
    HANDLE thread_ = nullptr;
};

// The command line split into words as CommandLineToArgvW does, but for one
// rule: backslashes before a quote never make it a quote of the word. No
// name or value this program takes can hold a quote, while a folder is
// commonly written with its closing backslash, "C:\Fotos\", which the
// system's rule reads as C:\Fotos" and the words after it. So n backslashes
// before a quote give n/2, rounded up, and the quote opens or closes as any
// other; elsewhere backslashes are kept. A line the system splits without
// a quote in a word is split the same. The program's own name, first,
// ends at the next quote when it begins with one, else at a blank.
std::vector<std::wstring> SplitCommandLine(const wchar_t *line) {
    std::vector<std::wstring> words;
    const wchar_t *p = line;
    std::wstring word;
    if (*p == L'"') {
        for (++p; *p != L'\0' && *p != L'"'; ++p) word += *p;
        if (*p == L'"') ++p;
    } else {
        for (; *p != L'\0' && *p != L' ' && *p != L'\t'; ++p) word += *p;
    }
    words.push_back(word);
    word.clear();
    bool inWord = false, quoted = false;
    for (;;) {
        const wchar_t c = *p;
        if (c == L'\0' || (!quoted && (c == L' ' || c == L'\t'))) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            if (c == L'\0') break;
            ++p;
            continue;
        }
        inWord = true;
        if (c == L'\\') {
            std::size_t n = 0;
            for (; *p == L'\\'; ++p) ++n;
            word.append(*p == L'"' ? (n + 1) / 2 : n, L'\\');
            continue;
        }
        if (c == L'"') {
            quoted = !quoted;
        } else {
            word += c;
        }
        ++p;
    }
    return words;
}

}  // namespace

struct StopSignals::State {};

// The handler and the session's window stay in place to the program's end:
// once the job is over they no longer stop anything, but an ending console
// or session still waits for the summary and the report. (The handler is
// never taken out again: a close event's handler may be waiting inside the
// system's handler list.)
StopSignals::StopSignals(QObject *context, std::function<void(int)> onStop) {
    g_onStop = std::move(onStop);
    {
        const std::lock_guard<std::mutex> lock(g_contextLock);
        g_context = context;
    }
    // The window's thread runs until the program's static objects go, at its exit.
    static const SessionWatch watch;
    static const bool installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
    (void)installed;
}

StopSignals::~StopSignals() {
    {
        const std::lock_guard<std::mutex> lock(g_contextLock);
        g_context = nullptr;
    }
    g_onStop = nullptr;
}

QStringList CommandLineArguments(int, const char *const *) {
    QStringList args;
    for (const std::wstring &word : SplitCommandLine(::GetCommandLineW()))
        args << QString::fromWCharArray(word.data(), static_cast<qsizetype>(word.size()));
    return args;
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
