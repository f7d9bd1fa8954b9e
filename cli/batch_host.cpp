#include "batch_host.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "job/native_name.h"
#include "recompress/file_ops.h"

namespace pixtrim::batch {

namespace {

void WriteLine(FILE *f, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fputc('\n', f);
}

QString Mebibytes(int64_t bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" MiB");
}

}  // namespace

// The two streams are borrowed: nothing here closes them, and they have to outlive the host.
BatchHost::BatchHost(int32_t rate, bool makeSmall, int64_t fileCount, FILE *log, FILE *status,
                     bool liveProgress)
    : rate_(rate),
      makeSmall_(makeSmall),
      fileCount_(fileCount),
      log_(log),
      status_(status),
      live_(liveProgress) {}

void BatchHost::appendLog(const QString &line) {
    // Log and bar may share one terminal, so the bar is wiped first (carriage return, then erase
    // to the end of the line) and drawn again after the new line; otherwise the log text would
    // land behind the bar.
    if (progressShown_) std::fputs("\r\033[K", status_);
    writeLog(line);
    if (live_) drawProgress();
}

bool BatchHost::writeSummary(const QString &line) { return writeLog(line); }

// A log that cannot be written (a reader that went away: EPIPE) acts like
// the end button: no further file is handed out and the files in hand are
// finished. The stop is asked for from the event loop, where the dispatcher
// expects its stop request to change.
bool BatchHost::writeLog(const QString &line) {
    if (logError_ != 0) return false;
    const QByteArray bytes = line.toUtf8() + '\n';
    errno = 0;
    const auto size = static_cast<size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, log_) == size && std::fflush(log_) == 0) {
        return true;
    }
    logError_ = errno != 0 ? errno : EIO;
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr || !QMetaObject::invokeMethod(
                              app, [this] { requestStop(); }, Qt::QueuedConnection)) {
        requestStop();
    }
    return false;
}

void BatchHost::setStatus(const QString &text) {
    if (live_) return;  // the progress bar stands in for the status line
    WriteLine(status_, text);
    std::fflush(status_);
}

void BatchHost::advanceProgress() {
    ++done_;
    if (live_) drawProgress();
}

void BatchHost::requestStop() {
    if (stopRequested_) return;
    // Set before the line is logged: if that write fails and asks for a stop again, the second
    // request returns at once.
    stopRequested_ = true;
    appendLog(QStringLiteral("Abbruch"));
}

void BatchHost::handedOver(int32_t worker, const QString &path) { tally_.handedOver(worker, path); }

void BatchHost::countUnreported(const WorkerTables &tables) {
    for (int w = 0; w < kWorkerCount; ++w) {
        const QString path = tally_.held(w);
        if (tables.WorkerBusy[w].load() == 0 || path.isEmpty()) continue;
        tally_.forget(w);
        givenUp(path, QStringLiteral("its worker ended before it reported the file"));
    }
}

void BatchHost::errorReported(int32_t worker, const QString & /*path*/, const QString &message) {
    tally_.errorReported(worker, message);  // shares the text: no copy to run out of memory on
}

// The tally counts the file; unreadable and failed files are also listed
// for standard error.
void BatchHost::finished(int32_t worker, int32_t /*step*/, const QString &path,
                         const JobOutcome &outcome) {
    const std::optional<OutcomeTally::Counted> counted = tally_.finished(worker, path, outcome);
    if (!counted) return;
    std::optional<QString> reason;
    if (counted->errorReported) reason = counted->message;
    note(counted->result, path, outcome, reason);
}

// Never handed over: the file is as it was, at the size it has now.
void BatchHost::givenUp(const QString &path, const QString &reason) {
    const JobOutcome outcome = GivenUpOutcome(path);
    tally_.givenUp(outcome);
    note(FileResult::Failed, path, outcome, reason);
}

// The tally never allocates; the problem line and the report record do. A
// run short of memory still counts every file, and says at the end how
// many names it could not keep (see main).
void BatchHost::note(FileResult result, const QString &path, const JobOutcome &outcome,
                     const std::optional<QString> &reason) {
    if (result == FileResult::Unreadable || result == FileResult::Failed) {
        try {
            problems_.push_back(
                {result, ReadableName(path),
                 result == FileResult::Unreadable ? ReadableText(outcome.message) : QString()});
        } catch (const std::bad_alloc &) {
            ++problemsNotKept_;
        }
    }
    if (recording_ && recordsComplete_) {
        try {
            std::optional<QString> why = reason;
            if (result == FileResult::Unreadable && !why) why = ReadableText(outcome.message);
            records_.push_back({ReadableName(path), result, outcome, why});
        } catch (const std::bad_alloc &) {
            // A report without this file would be a wrong report: none is written.
            recordsComplete_ = false;
            records_ = {};
        }
    }
    if (live_) drawProgress();
}

void BatchHost::drawProgress() {
    constexpr int kWidth = 30;
    const int64_t total = std::max<int64_t>(fileCount_, 1);
    const int64_t shown = std::min(done_, total);
    const int filled = static_cast<int>(shown * kWidth / total);
    QString bar(kWidth, QLatin1Char('.'));
    for (int i = 0; i < filled; ++i) bar[i] = QLatin1Char('#');
    const QString text =
        QStringLiteral("\r\033[K[%1] %2/%3 files, %4 saved")
            .arg(bar)
            .arg(done_)
            .arg(fileCount_)
            .arg(Mebibytes(tally_.totals().bytesBefore - tally_.totals().bytesAfter));
    std::fputs(text.toUtf8().constData(), status_);
    std::fflush(status_);
    progressShown_ = true;
}

void BatchHost::endProgress() {
    if (!progressShown_) return;
    std::fputs("\r\033[K", status_);
    std::fflush(status_);
    progressShown_ = false;
}

QString SummaryLine(const BatchTotals &t, double wallSeconds, bool dryRun) {
    // 2,000,000 bytes before and 1,500,000 after give 25.0; a run that read no bytes shows 0.0
    // instead of dividing by zero.
    const double saved =
        t.bytesBefore > 0
            ? 100.0 * static_cast<double>(t.bytesBefore - t.bytesAfter) / t.bytesBefore
            : 0.0;
    // Each arg() call fills the lowest number left, so the calls follow the numbers and not the
    // position in the text: the twelfth, with the dry-run wording, lands right after %2.
    return QStringLiteral(
               "%1 handed over, %2 %12, %3 kept, %4 already done, %5 unchanged, "
               "%6 not readable, %7 failed, %13 folders not readable; %8 -> %9 bytes (%10% saved); "
               "%11 s")
        .arg(t.handedOver)
        .arg(t.replaced)
        .arg(t.kept)
        .arg(t.alreadyDone)
        .arg(t.unchanged)
        .arg(t.unreadable)
        .arg(t.failed)
        .arg(t.bytesBefore)
        .arg(t.bytesAfter)
        .arg(saved, 0, 'f', 1)
        .arg(wallSeconds, 0, 'f', 2)
        .arg(dryRun ? QStringLiteral("would be replaced") : QStringLiteral("replaced"))
        .arg(t.foldersNotReadable);
}

QString ProblemLine(const FileProblem &problem) {
    if (problem.result == FileResult::Unreadable) {
        return QStringLiteral("not readable: ") + problem.path + QStringLiteral(": ") +
               problem.message;
    }
    return QStringLiteral("failed: ") + problem.path;
}

}  // namespace pixtrim::batch
