#include "job/dispatcher.h"

#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include "recompress/file_ops.h"
#include "job/compress_thread.h"
#include "job/native_name.h"
#include "job/worker_pool.h"

namespace pixtrim {

namespace {

constexpr int32_t kStepJobOver = 25;

// One key per file, however it is reached: a file dropped together with its
// folder, named once relative and once absolute, through a link to it or to
// a folder above it, or through a bind of its folder. The file system's own
// identity (device and inode; volume and file index on Windows) decides; a
// name that cannot be looked up falls back to its cleaned absolute spelling.
QString FileKey(const std::string &native, const QString &path) {
    if (const auto info = fileops::lookupFile(native)) {
        return QStringLiteral("file:%1:%2").arg(info->device).arg(info->inode);
    }
    const QString absolute =
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    return QStringLiteral("name:") + QDir::cleanPath(absolute);
}

QString PathKey(const QString &path) { return FileKey(NativeFromName(path), path); }

// Marks a job as running for the lifetime of one RunJob call.
class RunningMark {
public:
    explicit RunningMark(bool &flag) : flag_(flag) { flag_ = true; }
    ~RunningMark() { flag_ = false; }
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

private:
    bool &flag_;
};

}  // namespace

void ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitForNextEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

Dispatcher::Dispatcher(WorkerTables &tables, DispatcherHost &host, FileList &list,
                       const QString &baseDir)
    : tables_(tables), host_(host), list_(list), baseDir_(baseDir) {}

// A worker that has ended (released, or its loop left after a failure) never
// takes a job again.
bool Dispatcher::workerUsable(int w) const { return isAvailable(tables_, w); }

int Dispatcher::idleWorker() const {
    for (int w = 0; w < kWorkerCount; ++w) {
        if (tables_.WorkerBusy[w].load() == 0 && workerUsable(w)) return w;
    }
    return -1;
}

bool Dispatcher::anyUsable() const {
    for (int w = 0; w < kWorkerCount; ++w) {
        if (workerUsable(w)) return true;
    }
    return false;
}

bool Dispatcher::pathHeld(const QString &key) const {
    for (int w = 0; w < kWorkerCount; ++w) {
        if (tables_.WorkerBusy[w].load() != 0 && held_[w].key == key) return true;
    }
    return false;
}

bool Dispatcher::anyBusy() const {
    for (int w = 0; w < kWorkerCount; ++w) {
        if (tables_.WorkerBusy[w].load() != 0 && mayStillReport(tables_, w)) return true;
    }
    return false;
}

bool Dispatcher::finalWaitOver() const {
    for (int w = 0; w < kWorkerCount; ++w) {
        if (tables_.WorkerBusy[w].load() == 0) continue;
        if (tables_.WorkerStep[w].load() == kStepJobOver) continue;
        if (!mayStillReport(tables_, w)) continue;  // gone or ended; will never report
        return false;
    }
    return true;
}

void Dispatcher::RunJob() {
    if (running_) return;  // one dispatcher at a time
    RunningMark mark(running_);
    handedOut_.clear();

    int32_t n = 0;
    while (!list_.empty()) {
        // Take the head at once: a nested handler may append while this file
        // waits for a worker, and only the dispatcher removes entries.
        const QString path = std::move(list_.front());
        list_.pop_front();
        const QString key = PathKey(path);
        ++n;

        if (handedOut_.contains(key)) {
            // Already recompressed in this job; a second pass would only
            // lose quality. It still counts as done on the progress bar.
            host_.advanceProgress();
        } else {
            const QString display = DisplayName(baseDir_, path);
            host_.setStatus(QStringLiteral("Komprimiere Bild: ") + display);
            host_.processEvents();

            bool handed = false;
            while (!handed && !host_.stopRequested()) {
                const int w = pathHeld(key) ? -1 : idleWorker();
                if (w >= 0) {
                    const bool small = host_.makeSmall();
                    const int32_t rate = host_.rate();
                    host_.handedOver(w, path);
                    // Refused only by a worker that ended since the scan;
                    // then look again.
                    if (!tables_.Workers[w]->StartJob(path, rate, small)) continue;
                    // The reports run on this thread, so nothing of this file
                    // can reach the log before its "F" line.
                    host_.appendLog(QStringLiteral("F%1/%2: ").arg(w).arg(n) + display);
                    handedOut_.insert(key);
                    held_[w] = {key, path};
                    handed = true;
                    host_.processEvents();
                } else if (!anyUsable()) {
                    // Every worker has ended, or none could be started: nobody
                    // will ever take it. Said and counted, never dropped unseen.
                    const QString reason = QString::fromLatin1(kNoWorkerCouldStart);
                    host_.appendLog(QStringLiteral("E/%1: ").arg(n) + display +
                                    QStringLiteral(": ") + reason);
                    host_.advanceProgress();
                    host_.givenUp(path, reason);
                    break;
                } else {
                    // No worker free (or the path is still on a worker of an
                    // earlier job): sleep until the next report, input or timer.
                    host_.waitForEvents();
                }
            }
        }
        if (host_.stopRequested()) list_.clear();
    }

    host_.appendLog(QStringLiteral("WaitThreads."));
    bool first = true;
    while (!host_.stopRequested()) {
        if (first) {
            host_.processEvents();
            first = false;
        } else {
            host_.waitForEvents();
        }
        if (finalWaitOver()) break;
    }
    host_.appendLog(QStringLiteral("Finish."));
}

void Dispatcher::ThreadFinished(int32_t index, int32_t step) {
    if (index < 0 || index >= kWorkerCount) return;
    tables_.WorkerBusy[index].store(0, std::memory_order_release);
    const Held held = std::exchange(held_[index], Held{});
    host_.advanceProgress();
    if (step != kStepJobOver) {
        host_.appendLog(QStringLiteral("E%1 EC: %2").arg(index).arg(step));
    }
    const TCompressThread *worker = tables_.Workers[index].data();
    const JobOutcome outcome = worker != nullptr ? worker->lastOutcome() : JobOutcome{};
    if (running_ && outcome.kind == JobOutcome::Kind::Replaced) {
        // The replacement is a new file: another way to the same photo later
        // in the list must not recompress it a second time.
        handedOut_.insert(FileKey(outcome.finalName, NameFromNative(outcome.finalName)));
    }
    host_.finished(index, step, held.path, outcome);
}

void Dispatcher::ThreadError(int32_t index, const QString &msg) {
    const QString text = QStringLiteral("%1: ").arg(index) + msg;
    host_.setStatus(text);
    host_.appendLog(QStringLiteral("E") + text);
    if (index >= 0 && index < kWorkerCount) host_.errorReported(index, held_[index].path, msg);
}

}  // namespace pixtrim
