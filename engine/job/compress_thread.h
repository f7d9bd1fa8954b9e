#pragma once
// One worker: a thread that idles until StartJob hands it a file, runs
// DoCompress on it and reports back synchronously on the user-interface
// thread. Eight are created once and reused for the program's life.
//
// Thread rules:
// - StartJob, Terminate, acceptsJobs, FOnFinished, FOnError: user-interface
//   thread only; StartJob only while WorkerBusy[FIndex] is 0 (fields first,
//   flag last, with release order).
// - FMaxPixel, FKeepMetadata, FMode, FCoding, FLossless: written by the
//   user-interface thread at any time, read by the worker once per job.
// - lastOutcome: user-interface thread, only inside FOnFinished (the worker
//   writes it while a job runs and waits while the handler reads it).
// - The handlers run on the thread of `uiContext`, one at a time, while the
//   worker waits for them. A handler that throws ends the worker (the pending
//   finished report is still sent on the way out); the exception never
//   crosses into the user-interface thread's event loop.
// - The object releases itself (deleteLater on the user-interface thread)
//   after its loop has ended and written step 101; hold it in a QPointer and
//   never touch it once the pointer reads null. Only when even that could
//   not be posted (out of memory) is it left to its owner (releaseFailed).
// - Out of memory in a job, wherever the job did not handle it itself,
//   fails that file with "Out of memory" and the worker goes on. A report
//   that cannot be posted for want of memory is tried again for a while.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

#include <QString>
#include <QThread>

#include "job/worker_tables.h"
#include "recompress/compress_job.h"

namespace pixtrim {

class TCompressThread final : public QThread {
    Q_OBJECT
public:
    using FinishedHandler = std::function<void(int32_t index, int32_t step)>;
    using ErrorHandler = std::function<void(int32_t index, const QString &message)>;

    // Starts the thread at once, one priority step below normal. The reports
    // run, through BlockingQueuedConnection, on the thread `uiContext` lives
    // in (the creating thread when it is null); the object moves there and
    // is released there. `tables` must outlive the worker.
    TCompressThread(int32_t index, WorkerTables &tables, QObject *uiContext);
    ~TCompressThread() override;

    // Hands the worker one file. Returns false and changes nothing when the
    // worker is busy, has been asked to terminate or has left its loop.
    bool StartJob(const QString &fileName, int32_t rate, bool makeSmall);
    void Terminate();  // seen at the top of the next pass only; wakes an idle worker

    // False once Terminate was called or the loop has ended (also after a
    // handler failure): such a worker must not be handed a job.
    bool acceptsJobs() const;
    // The system refused to create the thread: it never runs, never ends.
    bool startFailed() const;
    // The thread has ended but could not post its own release (out of
    // memory): its owner deletes it once wait() has returned.
    bool releaseFailed() const { return FReleaseFailed.load(); }

    // What became of the file of the finished report being handled.
    const JobOutcome &lastOutcome() const { return FOutcome; }

    FinishedHandler FOnFinished;  // ThreadFinished
    ErrorHandler FOnError;        // ThreadError
    std::atomic<int32_t> FMaxPixel{3840};
    std::atomic<bool> FKeepMetadata{true};  // read once per job; see CompressJob
    // Real or dry run; read at the start of each job.
    std::atomic<JobMode> FMode{JobMode::Real};
    // How new JPEG files are coded; read at the start of each job.
    std::atomic<JpegCoding> FCoding{JpegCoding::Standard};
    std::atomic<bool> FLossless{false};

protected:
    void run() override;  // Execute

private slots:
    // The ending thread, inside QThread's finish; throws nothing.
    void postRelease();

private:
    class Reports;

    void idleWait();
    void DoFinished();
    void DoError();
    // The current job ran out of memory outside its own failure handling.
    void jobOutOfMemory();
    // Runs `call` on the user-interface thread and waits for it; an exception
    // thrown there is rethrown here. Posting it is tried up to `attempts`
    // times while memory is short.
    void synchronize(const std::function<void()> &call, int attempts);
    Q_INVOKABLE void runSynchronizedCall();  // user-interface thread

    const int32_t FIndex;
    WorkerTables &FTables;

    // Job fields: written by StartJob while the busy flag is 0, read by the
    // worker after it has seen the flag set.
    QString FFileName;
    int32_t FRate = 0;
    bool FMakeSmall = false;

    QString FErrorMsg;              // worker writes it, DoError reads it while the worker waits
    JobOutcome FOutcome;            // worker writes it, read inside DoFinished while it waits
    bool FFinishedPending = false;  // worker thread only

    std::mutex FCallMutex;  // guards the two fields below
    const std::function<void()> *FCall = nullptr;
    std::exception_ptr FCallFailure;

    bool FStartFailed = false;  // set in the constructor only
    std::atomic<bool> FReleaseFailed{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FLoopEnded{false};  // loop left, or a handler failed: no more jobs
    std::mutex FWakeMutex;
    std::condition_variable FWake;
};

}  // namespace pixtrim
