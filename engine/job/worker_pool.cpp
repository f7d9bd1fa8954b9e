#include "job/worker_pool.h"

#include <utility>

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace pixtrim {

namespace {

constexpr int kStepEnded = 101;
constexpr int kStopPollMs = 10;

// Lets the user-interface thread run pending events (a worker may be waiting
// in a report), then blocks up to 10 ms or until the worker's thread ends.
void waitALittle(const QPointer<TCompressThread> &worker) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The object cannot be released between the null test and wait(): that
    // happens only in this thread's event processing.
    if (TCompressThread *w = worker.data()) w->wait(QDeadlineTimer(kStopPollMs));
}

}  // namespace

bool isAvailable(const WorkerTables &tables, int i) {
    if (i < 0 || i >= kWorkerCount) return false;
    const TCompressThread *worker = tables.Workers[i].data();
    return worker != nullptr && worker->acceptsJobs();
}

bool mayStillReport(const WorkerTables &tables, int i) {
    if (i < 0 || i >= kWorkerCount) return false;
    return !tables.Workers[i].isNull() && tables.WorkerStep[i].load() != kStepEnded;
}

WorkerPool::WorkerPool(QObject *uiContext, TCompressThread::FinishedHandler onFinished,
                       TCompressThread::ErrorHandler onError, int32_t maxPixel) {
    for (int i = 0; i < kWorkerCount; ++i) {
        tables_.WorkerBusy[i].store(0, std::memory_order_relaxed);
        // Owned by nobody: it releases itself once its loop has ended.
        auto *worker = new TCompressThread(i, tables_, uiContext);
        tables_.Workers[i] = worker;
        worker->FOnFinished = onFinished;
        worker->FOnError = onError;
        worker->FMaxPixel.store(maxPixel);
    }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::setMaxPixel(int32_t maxPixel) {
    for (const QPointer<TCompressThread> &worker : tables_.Workers)
        if (worker) worker->FMaxPixel.store(maxPixel);
}

void WorkerPool::setKeepMetadata(bool keep) {
    for (const QPointer<TCompressThread> &worker : tables_.Workers)
        if (worker) worker->FKeepMetadata.store(keep);
}

void WorkerPool::setMode(JobMode mode) {
    for (const QPointer<TCompressThread> &worker : tables_.Workers)
        if (worker) worker->FMode.store(mode);
}

void WorkerPool::setCoding(JpegCoding coding, bool lossless) {
    for (const QPointer<TCompressThread> &worker : tables_.Workers) {
        if (!worker) continue;
        worker->FCoding.store(coding);
        worker->FLossless.store(lossless);
    }
}

void WorkerPool::stop() {
    if (std::exchange(stopped_, true)) return;
    for (const QPointer<TCompressThread> &worker : tables_.Workers)
        if (worker) worker->Terminate();
    for (int i = 0; i < kWorkerCount; ++i) {
        const QPointer<TCompressThread> &worker = tables_.Workers[i];
        while (worker && !worker->startFailed() && tables_.WorkerStep[i].load() != kStepEnded)
            waitALittle(worker);
    }
    // Step 101 is the worker's last write; its object goes away a moment
    // later, once its release has been delivered here. A worker whose thread
    // was never created, or that could not post its release, is released
    // here (the latter once its thread has ended).
    for (QPointer<TCompressThread> &worker : tables_.Workers) {
        if (worker && worker->startFailed()) delete worker.data();
        while (worker && !worker->releaseFailed()) waitALittle(worker);
        if (worker) {
            worker->wait();
            delete worker.data();
        }
    }
}

}  // namespace pixtrim
