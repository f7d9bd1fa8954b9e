#pragma once
// The job dispatcher: works off a job's file list on the user-interface
// thread, hands each file to the lowest-numbered idle worker, and receives
// the workers' reports (ThreadFinished, ThreadError). Written once for every
// front-end; the window and pixtrim-batch implement DispatcherHost.
//
// Thread rules: every member runs on the user-interface thread only (the
// thread that owns the workers' report context). The workers share only the
// worker tables with it.

#include <array>
#include <cstdint>

#include <QSet>
#include <QString>

#include "recompress/compress_job.h"
#include "job/collection.h"
#include "job/worker_tables.h"

namespace pixtrim {

// What the dispatcher needs from its front-end. All calls come on the
// user-interface thread.
class DispatcherHost {
public:
    virtual ~DispatcherHost() = default;

    virtual void appendLog(const QString &line) = 0;  // AppendLog
    // lbMsg. Once per file: a front-end with a screen shows it at display
    // rate, not once per call.
    virtual void setStatus(const QString &text) = 0;
    virtual void advanceProgress() = 0;  // pgBar position + 1

    // Read at every hand-over, in this order, so a change made while a job
    // runs applies to every file handed over afterwards.
    virtual bool makeSmall() = 0;  // chkSmall
    virtual int32_t rate() = 0;    // edCompress, whole percent

    // FStopRequested. It may change only inside an event handled by
    // processEvents or waitForEvents (so a blocked dispatcher wakes for it).
    virtual bool stopRequested() = 0;

    // Handles everything pending for this thread and returns at once.
    virtual void processEvents() = 0;
    // Blocks until at least one event (a worker's report, input, a timer)
    // has arrived, and handles what is pending. Never returns at once when
    // nothing is pending: that is what keeps the thread from spinning.
    virtual void waitForEvents() = 0;

    // Optional observation points for front-ends that account per file.
    // handedOver runs just before the worker gets the file; finished runs
    // inside ThreadFinished, while the worker waits in its report, with the
    // outcome the job reported (Unchanged with no sizes when the worker is
    // gone).
    virtual void handedOver(int32_t /*worker*/, const QString & /*path*/) {}
    virtual void finished(int32_t /*worker*/, int32_t /*step*/, const QString & /*path*/,
                          const JobOutcome & /*outcome*/) {}
    virtual void errorReported(int32_t /*worker*/, const QString & /*path*/,
                               const QString & /*message*/) {}
    // A file no worker could take (every worker has ended, or none could
    // be started): it was not handed over and stays as it was; `reason` is
    // kNoWorkerCouldStart. Runs after its log line.
    virtual void givenUp(const QString & /*path*/, const QString & /*reason*/) {}
};

// Why a file that no worker could take failed.
inline constexpr char kNoWorkerCouldStart[] = "no worker could start";

// Default event processing for hosts that run a Qt event loop on this thread.
void ProcessPendingEvents();
void WaitForNextEvents();

class Dispatcher {
public:
    // `list` and `baseDir` are the front-end's FFileList and FBaseDir; all
    // references must outlive the dispatcher.
    Dispatcher(WorkerTables &tables, DispatcherHost &host, FileList &list, const QString &baseDir);
    Dispatcher(const Dispatcher &) = delete;
    Dispatcher &operator=(const Dispatcher &) = delete;

    // Works off the list: "F<w>/<N>: <name>" per file handed over, then
    // "WaitThreads.", the final wait, "Finish.". A file that no worker can
    // take because none is left gets "E/<N>: <name>: no worker could start"
    // instead, counts on the progress bar and goes to the host's givenUp. A
    // call while a job is already running (nested through event processing)
    // does nothing.
    void RunJob();

    // The workers' reports (bind OnFinished / OnError to these).
    void ThreadFinished(int32_t index, int32_t step);
    void ThreadError(int32_t index, const QString &msg);

    bool isRunning() const { return running_; }
    // True while any worker holds a file (busy flag set) and may still
    // report it (mayStillReport).
    bool anyBusy() const;

private:
    struct Held {
        QString key;   // the file's identity: what "the same file" compares
        QString path;  // as it stood in the list
    };

    bool workerUsable(int w) const;
    bool anyUsable() const;
    int idleWorker() const;
    bool pathHeld(const QString &key) const;
    bool finalWaitOver() const;

    WorkerTables &tables_;
    DispatcherHost &host_;
    FileList &list_;
    const QString &baseDir_;
    bool running_ = false;
    // Files (by identity) handed out in the current job, and the file each
    // busy worker holds; a file is never on two workers at once.
    QSet<QString> handedOut_;
    std::array<Held, kWorkerCount> held_;
};

}  // namespace pixtrim
