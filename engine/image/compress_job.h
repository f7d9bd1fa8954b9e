#pragma once
// The recompression of one file (DoCompress): decode, halve when asked and
// large, encode at quality 100 - rate into "<name>_n", and let the new file
// take the source's place only when it is at least 4096 bytes smaller.
// Runs on the calling thread; knows nothing of Qt or widgets.

#include <atomic>
#include <cstdint>
#include <string>

namespace pixtrim {

// Where a job's two reports go. Both are synchronous: they return after the
// receiver handled them. An exception thrown by a receiver is not caught by
// the job; it escapes DoCompress (the worker then ends).
class JobReportSink {
public:
    virtual ~JobReportSink() = default;
    virtual void reportError(const std::string &message) = 0;  // DoError
    virtual void reportFinished(int32_t step) = 0;             // DoFinished
};

struct CompressJob {
    std::string fileName;  // FFileName: full path of the source image
    int32_t rate = 25;     // FRate: quality = 100 - rate, stored as one byte
    bool makeSmall = false;  // FMakeSmall
};

// The worker's cells a job works with. `step` is the worker's WorkerStep
// cell; `maxPixel` (FMaxPixel) may be written by another thread at any time
// and is read once, at the halving test; `finishedPending` is the worker's
// pending-report mark, set at the job's start and cleared just before its
// finished report is sent: when a report throws and the mark is still set,
// the worker sends the finished report; a finished report whose receiver
// threw is never sent twice.
struct JobCells {
    std::atomic<int32_t> &step;
    const std::atomic<int32_t> &maxPixel;
    bool &finishedPending;
};

void DoCompress(const CompressJob &job, JobCells cells, JobReportSink &reports);

}  // namespace pixtrim
