// pixtrim-batch: the headless front-end. Collects the named files and folders
// like the window's command line, runs one job over the eight workers and
// prints the window's log.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include "batch_host.h"
#include "batch_options.h"
#include "job/collection.h"
#include "job/dispatcher.h"
#include "job/worker_pool.h"
#include "platform.h"

namespace {

using namespace pixtrim;
using namespace pixtrim::batch;

constexpr int kExitOk = 0;
constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLogUnwritable = 3;

// What a shell reports for a program ended by SIGPIPE (128 + 13); the batch
// exits with it when its output was closed.
constexpr int kExitBrokenPipe = 141;

void PrintErr(const QString &text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char *argv[]) {
    IgnoreBrokenPipe();
    QCoreApplication app(argc, argv);

    const ParsedArgs parsed = ParseBatchArgs(ArgumentsFromNative(argc, argv));
    if (parsed.kind == ParsedArgs::Kind::Help) {
        std::fputs(parsed.message.toUtf8().constData(), stdout);
        return kExitOk;
    }
    if (parsed.kind == ParsedArgs::Kind::Error) {
        PrintErr(QStringLiteral("pixtrim-batch: ") + parsed.message +
                 QStringLiteral("\nTry 'pixtrim-batch --help'.\n"));
        return kExitUsage;
    }
    const BatchOptions &options = parsed.options;

    QElapsedTimer wall;
    wall.start();

    FileList list;
    QString baseDir;
    AddNamedItems(list, baseDir, options.names, options.switches);
    if (list.empty()) {
        PrintErr(
            QStringLiteral("pixtrim-batch: no file qualified (.jpg, or .bmp/.png with --bmp/--png, "
                           "of at least 65536 bytes).\n"));
        return kExitUsage;
    }
    DeriveBaseDir(list, baseDir);

    const bool live = StderrIsTerminal();
    BatchHost host(options.rate, options.makeSmall, static_cast<int64_t>(list.size()), stdout,
                   stderr, live);

    QObject uiContext;
    Dispatcher *dispatcher = nullptr;  // set before any job can be handed out
    WorkerPool pool(
        &uiContext, [&](int32_t i, int32_t step) { dispatcher->ThreadFinished(i, step); },
        [&](int32_t i, const QString &msg) { dispatcher->ThreadError(i, msg); }, options.maxPixel);
    Dispatcher job(pool.tables(), host, list, baseDir);
    dispatcher = &job;

    // Ctrl-C or SIGTERM acts like the end button's first press: no further
    // file is handed out and the files on the workers are finished, so none is
    // left half replaced. A second signal ends the program the default way. A
    // run cut short this way exits with 128 + the signal's number, as a shell
    // reports it.
    int stopSignal = 0;
    auto stopSignals = std::make_unique<StopSignals>(&uiContext, [&](int signal) {
        if (stopSignal == 0) stopSignal = signal;
        host.requestStop();
    });

    job.RunJob();
    host.setStatus(QStringLiteral("Fertig."));
    // Reports that arrive after "Finish." still belong in the log and the
    // summary: let every worker hand in its file.
    while (job.anyBusy()) WaitForNextEvents();
    pool.stop();
    stopSignals.reset();

    const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    host.endProgress();
    const BatchTotals &totals = host.totals();
    const QString summary = SummaryLine(totals, wallSeconds);
    if (!host.writeSummary(summary)) {
        // The log is gone: the summary and why the job stopped go to the
        // status output instead.
        PrintErr(QStringLiteral("pixtrim-batch: standard output could not be written (%1); no "
                                "further file was handed out, the files in hand were finished.\n")
                     .arg(QString::fromLocal8Bit(std::strerror(host.logError()))) +
                 summary + QLatin1Char('\n'));
    }
    for (const FileProblem &problem : host.problems()) {
        PrintErr(QStringLiteral("pixtrim-batch: ") + ProblemLine(problem) + QLatin1Char('\n'));
    }

    if (qEnvironmentVariableIsSet("PIXTRIM_STATS")) {
        const double cpu = ThreadCpuSeconds();
        PrintErr(QStringLiteral("dispatcher thread CPU: %1 s of %2 s wall (%3% of one core)\n")
                     .arg(cpu, 0, 'f', 3)
                     .arg(wallSeconds, 0, 'f', 3)
                     .arg(wallSeconds > 0 ? 100.0 * cpu / wallSeconds : 0.0, 0, 'f', 2));
    }
    if (stopSignal != 0) return 128 + stopSignal;
    if (host.logError() == EPIPE) return kExitBrokenPipe;
    if (host.logError() != 0) return kExitLogUnwritable;
    return totals.unreadable + totals.failed > 0 ? kExitFileFailed : kExitOk;
}
