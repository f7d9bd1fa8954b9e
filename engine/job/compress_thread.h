#pragma once
// One worker: a thread that idles until StartJob hands it a file, runs
// DoCompress on it and reports back synchronously on the user-interface
// thread. Eight are created once and reused for the program's life.
//
// Thread rules:
// - StartJob, Terminate, FOnFinished, FOnError: user-interface thread only;
//   StartJob only while WorkerBusy[FIndex] is 0 (fields first, flag last).
// - FMaxPixel: written by the user-interface thread at any time, read by the
//   worker once per job.
// - The object releases itself (deleteLater on the user-interface thread)
//   after its loop has ended and written step 101; hold it in a QPointer.

#include <atomic>
#include <cstdint>
#include <functional>

#include <QString>
#include <QThread>

#include "job/worker_tables.h"

namespace pixtrim {

class TCompressThread : public QThread {
    Q_OBJECT
public:
    using FinishedHandler = std::function<void(int32_t index, int32_t step)>;
    using ErrorHandler = std::function<void(int32_t index, const QString &message)>;

    // Starts the thread at once, one priority step below normal. `uiContext`
    // is the object on whose thread the reports run (BlockingQueuedConnection).
    TCompressThread(int32_t index, WorkerTables &tables, QObject *uiContext);
    ~TCompressThread() override;

    void StartJob(const QString &fileName, int32_t rate, bool makeSmall);
    void Terminate();  // seen at the top of the next pass only

    FinishedHandler FOnFinished;  // ThreadFinished
    ErrorHandler FOnError;        // ThreadError
    std::atomic<int32_t> FMaxPixel{3840};

protected:
    void run() override;  // Execute
};

}  // namespace pixtrim
