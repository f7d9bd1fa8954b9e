#pragma once
// A program run by a test, and how it ended: its exit status, the signal
// that ended it, that it could not be started, or that it did not end in
// time, with what it wrote. A test that expects a run to end normally fails
// with describe()'s text instead of reading past an empty output.

#include <QProcess>
#include <QString>
#include <QStringList>

#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#endif

namespace pixtrim::testsupport {

inline constexpr int kRunTimeoutMs = 120000;

struct ProcessRun {
    enum class Ending { Exited, Crashed, NotStarted, TimedOut };

    Ending ending = Ending::NotStarted;
    int exitCode = -1;   // the exit status when it exited, else -1
    int signal = 0;      // the signal that ended it when it crashed
    QStringList out;     // standard output, line by line
    QString err;         // standard error
    QString command;     // the program and its arguments
    QString startError;  // why it could not be started

    bool exited() const { return ending == Ending::Exited; }
    bool exitedWith(int code) const { return exited() && exitCode == code; }

    // How the run ended, then the last of its standard error and output:
    // short enough for a test's failure message (Qt Test keeps about a
    // kilobyte of it).
    QString describe() const {
        QString text = command.left(240) + QStringLiteral(": ");
        switch (ending) {
            case Ending::Exited:
                text += QStringLiteral("exited with %1").arg(exitCode);
                break;
            case Ending::Crashed:
                text += QStringLiteral("ended by signal %1").arg(signal);
                break;
            case Ending::NotStarted:
                text += QStringLiteral("could not be started (%1)").arg(startError);
                break;
            case Ending::TimedOut:
                text += QStringLiteral("did not end in time and was killed");
                break;
        }
        text += QStringLiteral("\n--- standard error (end):\n") + err.right(500);
        text += QStringLiteral("\n--- standard output (end):\n") + out.join('\n').right(200);
        return text;
    }
};

// Sends `signal` to the child only while it runs. A child that has ended
// has no process id (0), and kill(0, ...) would reach the whole process
// group: the test itself, and under ctest every test beside it. A child that
// ends between the test and the signal is not yet reaped (Qt reaps it in the
// caller's own event processing or wait), so its id cannot have been reused.
inline bool signalChild(QProcess &p, int signal) {
#ifdef _WIN32
    Q_UNUSED(signal);
    return p.state() == QProcess::Running && (p.kill(), true);
#else
    if (p.state() != QProcess::Running) return false;
    const qint64 pid = p.processId();
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), signal) == 0;
#endif
}

// Waits for a started (or failed) process and tells how it ended, with
// everything it wrote. A run that outlasts `timeoutMs` is killed.
inline ProcessRun finishRun(QProcess &p, int timeoutMs = kRunTimeoutMs) {
    ProcessRun r;
    r.command = (QStringList{p.program()} + p.arguments()).join(' ');
    if (p.state() == QProcess::NotRunning && p.error() == QProcess::FailedToStart) {
        r.startError = p.errorString();
        return r;
    }
    if (p.state() == QProcess::Starting && !p.waitForStarted(timeoutMs)) {
        r.startError = p.errorString();
        return r;
    }
    if (!p.waitForFinished(timeoutMs) && p.state() != QProcess::NotRunning) {
        r.ending = ProcessRun::Ending::TimedOut;
        if (p.state() == QProcess::Running) p.kill();
        p.waitForFinished(10000);
    } else if (p.exitStatus() == QProcess::CrashExit) {
        r.ending = ProcessRun::Ending::Crashed;
        r.signal = p.exitCode();  // the signal's number on POSIX systems
    } else {
        r.ending = ProcessRun::Ending::Exited;
        r.exitCode = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace pixtrim::testsupport

// Fails the test unless the run ended with exit status `code`, naming how it
// ended and what it wrote.
#define PIXTRIM_VERIFY_EXIT(run, code) \
    QVERIFY2((run).exitedWith(code),   \
             qPrintable(QStringLiteral("expected exit status %1; ").arg(code) + (run).describe()))

// Fails the test unless the run ended by itself (not by a signal, a failed
// start or a timeout) and wrote at least one line to standard output.
#define PIXTRIM_VERIFY_ENDED_WITH_OUTPUT(run) \
    QVERIFY2((run).exited() && !(run).out.isEmpty(), qPrintable((run).describe()))
