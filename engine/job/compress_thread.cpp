#include "job/compress_thread.h"

#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QMetaObject>

#include "image/raster.h"
#include "job/native_name.h"
#include "job/thread_priority.h"
#include "recompress/compress_job.h"

namespace pixtrim {

namespace {

// An idle worker completes a pass (step 0, then 100) at least this often,
// even when nobody wakes it.
constexpr auto kIdlePass = std::chrono::milliseconds(20);
// After this long without a job the worker lets go of the raster memory it
// keeps for the next photo. Between two files of a job it is idle for far
// less; after the job the program should not sit on hundreds of megabytes.
constexpr auto kKeepSparesWhileIdle = std::chrono::milliseconds(500);

// A report that cannot be posted for want of memory is tried again, this far
// apart: other workers give memory back as they finish. An error report
// comes while the job still holds its picture, so it is given up soon (the
// finished report tells the outcome all the same); the finished report comes
// after the job has let its memory go and is tried for much longer.
constexpr auto kPostRetryPause = std::chrono::milliseconds(10);
constexpr int kErrorPostAttempts = 5;
constexpr int kFinishedPostAttempts = 1000;

// A report that could not be posted at all: the user-interface thread never
// saw it.
struct ReportNotPosted {};

// A worker runs no event loop of its own: nothing lives in its thread, and
// its reports go to the user-interface thread's loop. Given to the thread
// before it starts, so that the thread does not make Qt's own dispatcher
// when it begins, which Qt cannot survive failing for want of memory.
class NoEventLoop final : public QAbstractEventDispatcher {
public:
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier *) override {}
    void unregisterSocketNotifier(QSocketNotifier *) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject *) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject *) override { return false; }
    QList<TimerInfo> registeredTimers(QObject *) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
};

constexpr int32_t kStepPassTop = 0;
constexpr int32_t kStepPassDone = 100;
constexpr int32_t kStepEnded = 101;

}  // namespace

// Carries a job's two reports to the user-interface thread.
class TCompressThread::Reports final : public JobReportSink {
public:
    explicit Reports(TCompressThread &worker) : worker_(worker) {}

    void reportError(const std::string &message) override {
        worker_.FErrorMsg = ReadableText(message);
        worker_.DoError();
    }
    // The handler gets the step cell as it reads at that moment (the job has
    // just written `step` there).
    void reportFinished(int32_t) override { worker_.DoFinished(); }

private:
    TCompressThread &worker_;
};

TCompressThread::TCompressThread(int32_t index, WorkerTables &tables, QObject *uiContext)
    : FIndex(index), FTables(tables) {
    // The reports and the release run where this object lives.
    if (uiContext != nullptr && uiContext->thread() != thread()) moveToThread(uiContext->thread());
    // Released on its owner's thread once the body has returned. Posted from
    // the ending thread itself, so that running out of memory there cannot
    // end the program (Qt ends it for an exception in a thread's finish).
    // Connected by name: the connection is then Qt's own, made and freed
    // inside Qt, like the queued call it posts.
    connect(this, SIGNAL(finished()), this, SLOT(postRelease()), Qt::DirectConnection);
    setEventDispatcher(new NoEventLoop);  // owned by the thread
    start(QThread::LowPriority);
    // Out of memory or threads, the system may refuse the thread: such a
    // worker takes no job and has nothing to wait for when the pool stops.
    if (!isRunning() && !isFinished()) {
        FStartFailed = true;
        FLoopEnded.store(true);
    }
}

bool TCompressThread::startFailed() const { return FStartFailed; }

// The same as connecting finished() to deleteLater(): deleteLater runs as a
// queued call on the owner's thread, and ~QThread waits there for the rest
// of the finish.
void TCompressThread::postRelease() {
    try {
        QMetaObject::invokeMethod(this, "deleteLater", Qt::QueuedConnection);
    } catch (...) {
        FReleaseFailed.store(true);
    }
}

// The thread has ended (or never began) when this runs; Qt's own wait for
// that is invisible to the thread sanitizer. The worker's loop ends under
// the wake-up lock: taking it here orders the destruction after the
// worker's last access to its members, visibly.
TCompressThread::~TCompressThread() { std::lock_guard lock(FWakeMutex); }

bool TCompressThread::StartJob(const QString &fileName, int32_t rate, bool makeSmall) {
    std::atomic<uint8_t> &busy = FTables.WorkerBusy[FIndex];
    if (!acceptsJobs() || busy.load(std::memory_order_relaxed) != 0) return false;
    FFileName = fileName;
    FRate = rate;
    FMakeSmall = makeSmall;
    busy.store(1, std::memory_order_release);  // publishes the three fields
    {
        // Taking the lock orders this wake-up after a waiter's predicate test.
        std::lock_guard lock(FWakeMutex);
    }
    FWake.notify_one();
    return true;
}

void TCompressThread::Terminate() {
    {
        std::lock_guard lock(FWakeMutex);
        FTerminated.store(true);
    }
    FWake.notify_one();
}

bool TCompressThread::acceptsJobs() const { return !FTerminated.load() && !FLoopEnded.load(); }

void TCompressThread::idleWait() {
    std::unique_lock lock(FWakeMutex);
    FWake.wait_for(lock, kIdlePass, [this] {
        return FTerminated.load() ||
               FTables.WorkerBusy[FIndex].load(std::memory_order_acquire) != 0;
    });
}

// The call travels through members guarded by FCallMutex rather than through
// a captured functor: the hand-over is then visible to the thread sanitizer,
// which cannot see into Qt's own locking.
void TCompressThread::synchronize(const std::function<void()> &call, int attempts) {
    {
        std::lock_guard lock(FCallMutex);
        FCall = &call;
        FCallFailure = nullptr;
    }
    // Nothing is posted when invokeMethod throws, so it may be tried again.
    for (int attempt = 1;; ++attempt) {
        try {
            QMetaObject::invokeMethod(this, "runSynchronizedCall", Qt::BlockingQueuedConnection);
            break;
        } catch (const std::bad_alloc &) {
            if (attempt < attempts) {
                std::this_thread::sleep_for(kPostRetryPause);
                continue;
            }
            std::lock_guard lock(FCallMutex);
            FCall = nullptr;
            throw ReportNotPosted{};
        }
    }
    std::exception_ptr failure;
    {
        std::lock_guard lock(FCallMutex);
        FCall = nullptr;
        failure = std::exchange(FCallFailure, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

void TCompressThread::runSynchronizedCall() {
    const std::function<void()> *call = nullptr;
    {
        std::lock_guard lock(FCallMutex);
        call = FCall;
    }
    if (call == nullptr) return;
    std::exception_ptr failure;
    try {
        (*call)();
    } catch (...) {
        failure = std::current_exception();
        // The failure ends this worker. Say so before the user-interface
        // thread goes on, so that it hands no job to a worker that is about
        // to leave its loop.
        FLoopEnded.store(true);
    }
    {
        // Taken also on success: it orders everything the call touched before
        // the worker's return.
        std::lock_guard lock(FCallMutex);
        FCallFailure = std::move(failure);
    }
    // The report may have changed what a waiting loop here waits for (a busy
    // flag, the log). Windows' event dispatcher does not return from a
    // waiting processEvents for a posted event it delivered on entry and
    // would sleep on until some other message came: make that wait return.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->interrupt();
}

void TCompressThread::DoFinished() {
    synchronize(
        [this] {
            if (FOnFinished) FOnFinished(FIndex, FTables.WorkerStep[FIndex].load());
        },
        kFinishedPostAttempts);
}

// An error report that could not be posted is left out: the finished
// report still tells what became of the file.
void TCompressThread::DoError() {
    try {
        synchronize(
            [this] {
                if (FOnError) FOnError(FIndex, FErrorMsg);
            },
            kErrorPostAttempts);
    } catch (const ReportNotPosted &) {
    }
}

// The file fails as any job fails for want of memory (the photo stays as it
// was, unless it had already been replaced), and its reports go out as the
// job would have sent them.
void TCompressThread::jobOutOfMemory() {
    if (FOutcome.kind != JobOutcome::Kind::Replaced) FOutcome.kind = JobOutcome::Kind::Failed;
    FErrorMsg = QStringLiteral("Out of memory");
    DoError();
    if (FFinishedPending) {
        FFinishedPending = false;
        DoFinished();
    }
}

void TCompressThread::run() {
    LowerCurrentThreadPriority();
    std::atomic<int32_t> &step = FTables.WorkerStep[FIndex];
    Reports reports(*this);
    // Freed large rasters are kept for this worker's next photo; they go
    // when the loop has ended.
    const RasterSpareScope spareScope;
    FFinishedPending = false;
    std::optional<std::chrono::steady_clock::time_point> lastJobEnd;
    try {
        while (!FTerminated.load() && !FLoopEnded.load()) {
            step.store(kStepPassTop);
            if (FTables.WorkerBusy[FIndex].load(std::memory_order_acquire) != 0) {
                const CompressJob job{NativeFromName(FFileName), FRate,        FMakeSmall,
                                      FKeepMetadata.load(),      FMode.load(), FCoding.load(),
                                      FLossless.load()};
                try {
                    DoCompress(job, JobCells{step, FMaxPixel, FFinishedPending, &FOutcome},
                               reports);
                } catch (const std::bad_alloc &) {
                    // A report handler that failed has ended this worker already.
                    if (FLoopEnded.load()) throw;
                    jobOutOfMemory();
                }
                lastJobEnd = std::chrono::steady_clock::now();
            } else {
                idleWait();
                if (lastJobEnd &&
                    std::chrono::steady_clock::now() - *lastJobEnd > kKeepSparesWhileIdle) {
                    releaseRasterSpares();
                    lastJobEnd.reset();
                }
            }
            step.store(kStepPassDone);
        }
    } catch (...) {
        // A failing report handler, or a finished report that could not be
        // posted, gets here: the worker ends as after a terminate request,
        // keeping the step its job had reached.
    }
    FLoopEnded.store(true);
    if (FFinishedPending) {
        FFinishedPending = false;
        try {
            DoFinished();
        } catch (...) {
            // A second failing handler: nothing more can be reported.
        }
    }
    step.store(kStepEnded);
    // Publishes the accesses above to the destructor, which takes this lock.
    std::lock_guard lock(FWakeMutex);
}

}  // namespace pixtrim
