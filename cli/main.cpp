// pixtrim-batch: the headless front-end. Collects the named files and folders
// like the window's command line, runs one job over the eight workers and
// prints the window's log.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>

#include "batch_host.h"
#include "batch_options.h"
#include "job/collection.h"
#include "job/dispatcher.h"
#include "job/native_name.h"
#include "job/path_rules.h"
#include "job/worker_pool.h"
#include "json_report.h"
#include "platform.h"
#include "recompress/file_ops.h"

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

// Without allocating: memory has run out.
void PrintOutOfMemory(const char *what) {
    std::fputs("pixtrim-batch: Out of memory; ", stderr);
    std::fputs(what, stderr);
    std::fputs(".\n", stderr);
    std::fflush(stderr);
}

// Why the report may not go to `path`, checked before anything is done so
// that a slip (a photo's name after --report) cannot overwrite a photo: the
// name must end in ".json", an existing entry must be a regular file (a
// link to one is written through), and its folder must be writable.
// An empty string when it may.
QString ReportPathRefusal(const QString &path) {
    if (!path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
        return QStringLiteral("the report %1 must have a name ending in .json.").arg(path);
    }
    if (NamesNonRegularFile(NativeFromName(path))) {
        return QStringLiteral("the report %1 exists and is not a regular file.").arg(path);
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        return QStringLiteral("the folder of the report %1 does not exist.").arg(path);
    }
    if (const QString reason = FolderWriteRefusal(NativeFromName(folder)); !reason.isEmpty()) {
        return QStringLiteral("the folder of the report %1 is not writable (%2).")
            .arg(path, reason);
    }
    return QString();
}

// Whether the report `path` is one of the files to be handed over (the same
// device and inode, however it is named): writing it would destroy a photo.
bool ReportIsHandedOver(const QString &path, const FileList &list) {
    const auto report = fileops::lookupFile(NativeFromName(path));
    if (!report) return false;
    for (const QString &name : list) {
        const auto photo = fileops::lookupFile(NativeFromName(name));
        if (photo && photo->device == report->device && photo->inode == report->inode) return true;
    }
    return false;
}

}  // namespace

// Out of memory anywhere the run does not handle it itself ends it with a
// message and status 1 (the workers finish their files first, as the pool
// is stopped on the way out), never with an abort.
int main(int argc, char *argv[]) try {
    IgnoreBrokenPipe();
    const ConsoleText consoleText;
    // No GLib event loop: GLib's allocator ends the program when memory runs
    // out, where the batch must count the file as failed and go on.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);

    const ParsedArgs parsed = ParseBatchArgs(CommandLineArguments(argc, argv));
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
    // The report is written at the end; a report that cannot or must not be
    // written would only be found out after the whole run.
    if (!options.reportPath.isEmpty()) {
        if (const QString refusal = ReportPathRefusal(options.reportPath); !refusal.isEmpty()) {
            PrintErr(QStringLiteral("pixtrim-batch: ") + refusal + QLatin1Char('\n'));
            return kExitUsage;
        }
    }

    QElapsedTimer wall;
    wall.start();

    FileList list;
    QString baseDir;
    FolderProblems folderProblems;
    AddNamedItems(list, baseDir, options.names, options.switches, &folderProblems);
    // A name that nothing bears is most likely mistyped: say so, whatever
    // the other names bring. One that could not be looked up is not said
    // not to exist, and an empty one (an unset variable) is told as such.
    for (const MissingName &missing : MissingNames(options.names)) {
        if (TrimControls(missing.name).isEmpty()) {
            PrintErr(QStringLiteral("pixtrim-batch: empty name skipped\n"));
        } else if (missing.problem.isEmpty()) {
            PrintErr(QStringLiteral("pixtrim-batch: does not exist: ") +
                     ReadableName(missing.name) + QLatin1Char('\n'));
        } else {
            PrintErr(QStringLiteral("pixtrim-batch: not accessible: ") +
                     ReadableName(missing.name) + QStringLiteral(": ") + missing.problem +
                     QLatin1Char('\n'));
        }
    }
    // Every folder that was not searched is named: its photos were not looked at.
    for (const FolderProblem &problem : folderProblems) {
        PrintErr(QStringLiteral("pixtrim-batch: folder not readable: ") +
                 ReadableName(problem.folder) + QStringLiteral(": ") + problem.reason +
                 QLatin1Char('\n'));
    }
    if (list.empty()) {
        PrintErr(
            QStringLiteral("pixtrim-batch: no file qualified (.jpg, or .bmp/.png with --bmp/--png, "
                           "of at least 65536 bytes).\n"));
        return folderProblems.empty() ? kExitUsage : kExitFileFailed;
    }
    if (!options.reportPath.isEmpty() && ReportIsHandedOver(options.reportPath, list)) {
        PrintErr(QStringLiteral("pixtrim-batch: the report %1 is one of the photos to be "
                                "recompressed.\n")
                     .arg(options.reportPath));
        return kExitUsage;
    }
    DeriveBaseDir(list, baseDir);

    const bool live = StderrIsTerminal();
    BatchHost host(options.rate, options.makeSmall, static_cast<int64_t>(list.size()), stdout,
                   stderr, live);
    host.countFoldersNotReadable(static_cast<int64_t>(folderProblems.size()));
    if (!options.reportPath.isEmpty()) host.recordFiles();

    QObject uiContext;
    Dispatcher *dispatcher = nullptr;  // set before any job can be handed out
    WorkerPool pool(
        &uiContext, [&](int32_t i, int32_t step) { dispatcher->ThreadFinished(i, step); },
        [&](int32_t i, const QString &msg) { dispatcher->ThreadError(i, msg); }, options.maxPixel);
    pool.setKeepMetadata(options.keepMetadata);
    if (options.dryRun) pool.setMode(JobMode::DryRun);
    pool.setCoding(options.coding, options.lossless);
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

    // Out of memory in the dispatcher's own bookkeeping ends the hand-over
    // like the end button; the files in hand are still finished and counted.
    bool outOfMemory = false;
    try {
        job.RunJob();
        host.setStatus(QStringLiteral("Fertig."));
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    // Reports that arrive after "Finish." still belong in the log and the
    // summary: let every worker hand in its file.
    for (bool waited = false; !waited;) {
        try {
            while (job.anyBusy()) WaitForNextEvents();
            waited = true;
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
    }
    pool.stop();
    stopSignals.reset();
    host.countUnreported(pool.tables());
    if (outOfMemory) PrintOutOfMemory("no further file was handed out");

    const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    host.endProgress();
    const BatchTotals &totals = host.totals();
    const QString summary = SummaryLine(totals, wallSeconds, options.dryRun);
    if (!host.writeSummary(summary)) {
        // The log is gone: the summary and why the job stopped go to the
        // status output instead.
        PrintErr(QStringLiteral("pixtrim-batch: standard output could not be written (%1); no "
                                "further file was handed out, the files in hand were finished.\n")
                     .arg(QString::fromLocal8Bit(
                         std::strerror(IsBrokenPipe(host.logError()) ? EPIPE : host.logError()))) +
                 summary + QLatin1Char('\n'));
    }
    for (const FileProblem &problem : host.problems()) {
        PrintErr(QStringLiteral("pixtrim-batch: ") + ProblemLine(problem) + QLatin1Char('\n'));
    }
    if (host.problemsNotKept() > 0) {
        PrintErr(QStringLiteral("pixtrim-batch: %1 further files failed or were not readable; "
                                "their names could not be kept (Out of memory).\n")
                     .arg(host.problemsNotKept()));
    }

    QString reportError;
    if (!options.reportPath.isEmpty()) {
        try {
            reportError =
                host.recordsComplete()
                    ? WriteReportFile(options.reportPath,
                                      ReportJson(options.dryRun, ReportEntries(host), totals))
                    : QStringLiteral("Out of memory");
        } catch (const std::bad_alloc &) {
            reportError = QStringLiteral("Out of memory");
        }
        if (!reportError.isEmpty()) {
            PrintErr(QStringLiteral("pixtrim-batch: the report %1 could not be written (%2).\n")
                         .arg(options.reportPath, reportError));
        }
    }

    if (qEnvironmentVariableIsSet("PIXTRIM_STATS")) {
        const double cpu = ThreadCpuSeconds();
        PrintErr(QStringLiteral("dispatcher thread CPU: %1 s of %2 s wall (%3% of one core)\n")
                     .arg(cpu, 0, 'f', 3)
                     .arg(wallSeconds, 0, 'f', 3)
                     .arg(wallSeconds > 0 ? 100.0 * cpu / wallSeconds : 0.0, 0, 'f', 2));
    }
    if (stopSignal != 0) return 128 + stopSignal;
    if (IsBrokenPipe(host.logError())) return kExitBrokenPipe;
    if (host.logError() != 0 || !reportError.isEmpty()) return kExitLogUnwritable;
    const bool anyFailed = totals.unreadable + totals.failed + totals.foldersNotReadable > 0;
    return outOfMemory || anyFailed ? kExitFileFailed : kExitOk;
} catch (const std::bad_alloc &) {
    PrintOutOfMemory("the run was ended");
    return kExitFileFailed;
}
