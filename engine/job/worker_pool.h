#pragma once
// Owner of the eight workers and their shared tables, used by the window and
// by the batch front-end alike.
//
// Thread rules: every member is for the user-interface thread only (the
// thread that created the pool and processes its events). The handlers run
// there too, one at a time, while the reporting worker waits.
//
// Lifecycle: the constructor creates the workers, already running and idle.
// stop() asks all of them to end and waits until each has finished the file
// it holds and left its loop, processing events meanwhile so that blocked
// reports can run. After stop() the workers are gone and never touched again.
// The destructor stops the workers if stop() has not been called; either
// needs the application object still alive.

#include <cstdint>

#include "job/compress_thread.h"
#include "job/worker_tables.h"

class QObject;

namespace pixtrim {

// True when worker i exists and may be handed a job: it has neither been
// asked to terminate nor ended (a worker whose handler failed has ended).
// Whether it is free is WorkerBusy[i]'s business.
bool isAvailable(const WorkerTables &tables, int i);

// False once worker i is gone or has ended (step 101): no report of it can
// come any more, so a file it still holds will never be reported.
bool mayStillReport(const WorkerTables &tables, int i);

class WorkerPool {
public:
    // Creates the workers in order 0..7: busy cell cleared, worker created,
    // handlers bound, pixel limit set. The reports run on uiContext's thread
    // (the creating thread when it is null).
    WorkerPool(QObject *uiContext, TCompressThread::FinishedHandler onFinished,
               TCompressThread::ErrorHandler onError, int32_t maxPixel);
    ~WorkerPool();

    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    WorkerTables &tables() { return tables_; }
    const WorkerTables &tables() const { return tables_; }

    bool isAvailable(int i) const { return pixtrim::isAvailable(tables_, i); }

    // Writes the limit into every live worker; a job already past its
    // halving test keeps the old one.
    void setMaxPixel(int32_t maxPixel);

    // Whether new files carry their sources' metadata (the default); read
    // by each worker at the start of a job.
    void setKeepMetadata(bool keep);

    // Makes every job from the next one on a real or a dry run.
    void setMode(JobMode mode);

    // How every job from the next one on codes its JPEG files (see
    // CompressJob::coding and CompressJob::lossless).
    void setCoding(JpegCoding coding, bool lossless = false);

    // Terminate all, then wait for each (0..7) to write step 101 and for its
    // object to be released. Runs pending events, including the workers'
    // synchronous reports, while it waits. Idempotent.
    void stop();

private:
    WorkerTables tables_;
    bool stopped_ = false;
};

}  // namespace pixtrim
