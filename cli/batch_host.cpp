#include "batch_host.h"

#include <algorithm>

namespace pixtrim::batch {

namespace {

constexpr int32_t kStepJobOver = 25;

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

BatchHost::BatchHost(int32_t rate, bool makeSmall, int64_t fileCount, FILE *log, FILE *status,
                     bool liveProgress)
    : rate_(rate),
      makeSmall_(makeSmall),
      fileCount_(fileCount),
      log_(log),
      status_(status),
      live_(liveProgress) {}

void BatchHost::appendLog(const QString &line) {
    if (progressShown_) std::fputs("\r\033[K", status_);
    WriteLine(log_, line);
    std::fflush(log_);
    if (live_) drawProgress();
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
    stopRequested_ = true;
    appendLog(QStringLiteral("Abbruch"));
}

void BatchHost::handedOver(int32_t worker, const QString & /*path*/) {
    pending_[static_cast<size_t>(worker)] = Pending{};
}

void BatchHost::errorReported(int32_t worker, const QString & /*path*/) {
    if (worker >= 0 && worker < kWorkerCount) pending_[static_cast<size_t>(worker)].error = true;
}

// The job reports what became of the file; a source that was not there
// counts with 0 bytes.
void BatchHost::finished(int32_t worker, int32_t step, const QString &path,
                         const JobOutcome &outcome) {
    if (worker < 0 || worker >= kWorkerCount || path.isEmpty()) return;
    const Pending p = pending_[static_cast<size_t>(worker)];
    const bool replaced = outcome.kind == JobOutcome::Kind::Replaced;

    ++totals_.handedOver;
    totals_.bytesBefore += std::max<int64_t>(outcome.sizeBefore, 0);
    totals_.bytesAfter += std::max<int64_t>(outcome.sizeAfter, 0);
    if (p.error || step != kStepJobOver || outcome.kind == JobOutcome::Kind::Failed) {
        ++totals_.failed;
    } else if (replaced) {
        ++totals_.replaced;
    } else {
        ++totals_.kept;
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
    const QString text = QStringLiteral("\r\033[K[%1] %2/%3 files, %4 saved")
                             .arg(bar)
                             .arg(done_)
                             .arg(fileCount_)
                             .arg(Mebibytes(totals_.bytesBefore - totals_.bytesAfter));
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

QString SummaryLine(const BatchTotals &t, double wallSeconds) {
    const double saved =
        t.bytesBefore > 0
            ? 100.0 * static_cast<double>(t.bytesBefore - t.bytesAfter) / t.bytesBefore
            : 0.0;
    return QStringLiteral(
               "%1 handed over, %2 replaced, %3 kept, %4 failed; %5 -> %6 bytes "
               "(%7% saved); %8 s")
        .arg(t.handedOver)
        .arg(t.replaced)
        .arg(t.kept)
        .arg(t.failed)
        .arg(t.bytesBefore)
        .arg(t.bytesAfter)
        .arg(saved, 0, 'f', 1)
        .arg(wallSeconds, 0, 'f', 2);
}

}  // namespace pixtrim::batch
