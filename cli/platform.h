#pragma once
// What pixtrim-batch needs of its platform: stopping on Ctrl-C (or SIGTERM
// elsewhere) the way the end button's first press does, writes to a closed
// pipe failing instead of ending the program, whether standard error is a
// terminal, and the calling thread's CPU time. platform_posix.cpp or
// platform_win.cpp, chosen by CMake.

#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QStringList>

class QObject;

namespace pixtrim::batch {

// The program's arguments, its own name first, as job paths
// (native_name.h). Windows: from the wide command line, so every name comes
// as the shell passed it, also one the ANSI code page cannot spell (the
// narrow argv has '?' for what it lacks), and "C:\Fotos\" is the folder
// C:\Fotos\ (a backslash never makes a quote part of a name). Elsewhere:
// argv's bytes.
QStringList CommandLineArguments(int argc, const char *const *argv);

// While it lives, the first Ctrl-C or SIGTERM calls `onStop` with the
// signal's number on the thread of `context` (through its event loop); a
// second one ends the program the system's default way.
class StopSignals {
public:
    StopSignals(QObject *context, std::function<void(int signal)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    struct State;
    std::unique_ptr<State> FState;
};

// While it lives, a console shows the program's UTF-8 text as such and
// understands the progress line's terminal sequences (Windows' console; it
// gets its settings back at the end). Elsewhere it does nothing.
class ConsoleText {
public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText &) = delete;
    ConsoleText &operator=(const ConsoleText &) = delete;

private:
    unsigned FCodePage = 0;      // the console's output code page before; 0: untouched
    unsigned long FMode = 0;     // standard error's console mode before
    bool FModeChanged = false;
};

// A write to a closed pipe must fail with EPIPE rather than end the program
// with files in hand; the log writes then stop the job (BatchHost).
void IgnoreBrokenPipe();

// Whether `error`, of a failed write to the log, says its reader went away.
bool IsBrokenPipe(int error);

bool StderrIsTerminal();

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds();

// Whether something other than a regular file (links followed) holds the
// native name `path`: a folder or a device must never be written as a file.
bool NamesNonRegularFile(const std::string &path);

// Why no new file can be made in the folder `folder` (native name), in the
// system's words; empty when it looks writable.
QString FolderWriteRefusal(const std::string &folder);

}  // namespace pixtrim::batch
