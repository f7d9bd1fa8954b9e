// The tests' own way of running a program: how a run ended (exit status,
// signal, failed start, timeout) comes back with its standard error, a
// signal reaches only a child that still runs, and the batch runs as
// another user wherever the build lies.

#include <unistd.h>

#include <csignal>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "batch_run.h"

using namespace pixtrim::testsupport;

class TestBatchRun : public QObject {
    Q_OBJECT

private slots:
    void endings_data();
    void endings();
    void signalOnlyARunningChild();
    void batchAsAnotherUser();
};

void TestBatchRun::endings_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("ending");  // ProcessRun::Ending
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("described");  // parts of describe()

    QTest::newRow("exit status") << "sh"
                                 << QStringList{"-c",
                                                "echo done; echo 'no file qualified' >&2; exit 3"}
                                 << kRunTimeoutMs << int(ProcessRun::Ending::Exited) << 3 << 0
                                 << QStringList{"exited with 3", "no file qualified", "done"};
    QTest::newRow("ended by a signal")
        << "sh" << QStringList{"-c", "echo 'about to crash' >&2; kill -SEGV $$"} << kRunTimeoutMs
        << int(ProcessRun::Ending::Crashed) << -1 << int(SIGSEGV)
        << QStringList{QStringLiteral("ended by signal %1").arg(SIGSEGV), "about to crash"};
    QTest::newRow("cannot be started")
        << "/nonexistent/pixtrim-batch" << QStringList{} << kRunTimeoutMs
        << int(ProcessRun::Ending::NotStarted) << -1 << 0
        << QStringList{"/nonexistent/pixtrim-batch", "could not be started"};
    QTest::newRow("does not end in time")
        << "sh" << QStringList{"-c", "echo 'still busy' >&2; exec sleep 30"} << 300
        << int(ProcessRun::Ending::TimedOut) << -1 << 0
        << QStringList{"did not end in time", "still busy"};
}

void TestBatchRun::endings() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, timeoutMs);
    QFETCH(int, ending);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(QStringList, described);
    QProcess p;
    p.start(program, args);
    const ProcessRun r = finishRun(p, timeoutMs);
    QCOMPARE(int(r.ending), ending);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.signal, signal);
    QCOMPARE(r.exitedWith(0), false);
    for (const QString &part : described)
        QVERIFY2(r.describe().contains(part), qPrintable(r.describe()));
    QCOMPARE(p.state(), QProcess::NotRunning);  // a run that outlasted its time was killed
}

// A child that has ended has no process id (0): signalling it would reach
// the whole process group, this test and everything ctest runs beside it.
void TestBatchRun::signalOnlyARunningChild() {
    QProcess p;
    p.start(QStringLiteral("sh"), {"-c", "exec sleep 30"});
    QVERIFY(p.waitForStarted());
    QVERIFY(signalChild(p, SIGTERM));
    const ProcessRun r = finishRun(p, 20000);
    QCOMPARE(int(r.ending), int(ProcessRun::Ending::Crashed));
    QCOMPARE(r.signal, int(SIGTERM));
    QCOMPARE(p.processId(), qint64{0});
    QVERIFY(!signalChild(p, SIGTERM));  // ended: nothing is sent

    QProcess never;
    QVERIFY(!signalChild(never, SIGTERM));  // never started
}

// Another user reaches the batch wherever the build lies (a home folder or
// a folder from mktemp -d is closed to others): the run uses a copy in a
// folder every user may enter.
void TestBatchRun::batchAsAnotherUser() {
    if (QStandardPaths::findExecutable("runuser").isEmpty() || ::geteuid() != 0)
        QSKIP("running as another user needs root and runuser");
    const BatchRun r = runBatch({QStringLiteral("--help")}, QStringLiteral("nobody"));
    if (r.ending == ProcessRun::Ending::NotStarted && tempFolderOpenToOthers().isEmpty())
        QSKIP(qPrintable(r.describe()));
    PIXTRIM_VERIFY_EXIT(r, 0);
    QVERIFY2(r.out.join('\n').contains("usage: pixtrim-batch"), qPrintable(r.describe()));
    if (const QString closed = closedToOthers(batchProgram()); !closed.isEmpty())
        qInfo("the build lies below %s, closed to other users", qPrintable(closed));
}

QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batch_run.moc"
