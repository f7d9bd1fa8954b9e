#include "batch_host.h"

#include <algorithm>

#include <QFileInfo>

namespace pixtrim::batch {

namespace {

constexpr int32_t kStepJobOver = 25;

void WriteLine(FILE *f, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fputc('\n', f);
}

// The name a replacement takes: the extension (from the last dot of the file
// name) changed to ".jpg".
QString ReplacementName(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? path.left(dot) : path;
    return stem + QStringLiteral(".jpg");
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

void BatchHost::handedOver(int32_t worker, const QString &path) {
    Pending &p = pending_[static_cast<size_t>(worker)];
    p = Pending{};
    p.sizeBefore = QFileInfo(path).size();
}

void BatchHost::errorReported(int32_t worker, const QString & /*path*/) {
    if (worker >= 0 && worker < kWorkerCount) pending_[static_cast<size_t>(worker)].error = true;
}

// Runs while the worker waits in its finished report, so what is on disk now
// is the file's outcome: the source replaced (gone under its own name, or a
// ".jpg" of its own name with another size) or left as it was.
void BatchHost::finished(int32_t worker, int32_t step, const QString &path) {
    if (worker < 0 || worker >= kWorkerCount || path.isEmpty()) return;
    const Pending p = pending_[static_cast<size_t>(worker)];
    const QString replacement = ReplacementName(path);
    const QFileInfo after(replacement);
    bool replaced = false;
    if (replacement == path) {
        replaced = after.exists() && after.size() != p.sizeBefore;
    } else {
        replaced = !QFileInfo::exists(path) && after.exists();
    }
    const int64_t sizeAfter = replaced ? after.size() : p.sizeBefore;

    ++totals_.handedOver;
    totals_.bytesBefore += p.sizeBefore;
    totals_.bytesAfter += sizeAfter;
    if (p.error || step != kStepJobOver) {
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
