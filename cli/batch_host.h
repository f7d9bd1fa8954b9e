#pragma once
// The dispatcher's host for pixtrim-batch: log lines to standard output as
// the window's log would hold them, status texts to standard error (a live
// progress bar instead when standard error is a terminal), and the per-file
// accounting behind the summary line.

#include <array>
#include <cstdint>
#include <cstdio>

#include <QString>

#include "job/dispatcher.h"
#include "job/worker_tables.h"

namespace pixtrim::batch {

struct BatchTotals {
    int64_t handedOver = 0;
    int64_t replaced = 0;
    int64_t kept = 0;
    int64_t failed = 0;  // any "E" line: an error message or a step other than 25
    int64_t bytesBefore = 0;
    int64_t bytesAfter = 0;
};

class BatchHost : public DispatcherHost {
public:
    BatchHost(int32_t rate, bool makeSmall, int64_t fileCount, FILE *log, FILE *status,
              bool liveProgress);

    void appendLog(const QString &line) override;
    void setStatus(const QString &text) override;
    void advanceProgress() override;
    bool makeSmall() override { return makeSmall_; }
    int32_t rate() override { return rate_; }
    bool stopRequested() override { return stopRequested_; }
    void processEvents() override { ProcessPendingEvents(); }
    void waitForEvents() override { WaitForNextEvents(); }
    void handedOver(int32_t worker, const QString &path) override;
    void finished(int32_t worker, int32_t step, const QString &path,
                  const JobOutcome &outcome) override;
    void errorReported(int32_t worker, const QString &path) override;

    // The end button's first press: stop handing out files.
    void requestStop();

    const BatchTotals &totals() const { return totals_; }
    // Clears the progress bar from the terminal before the summary.
    void endProgress();

private:
    struct Pending {
        bool error = false;  // an error report came for the file in hand
    };

    void drawProgress();

    int32_t rate_;
    bool makeSmall_;
    bool stopRequested_ = false;
    int64_t fileCount_;
    int64_t done_ = 0;
    FILE *log_;
    FILE *status_;
    bool live_;
    bool progressShown_ = false;
    std::array<Pending, kWorkerCount> pending_{};
    BatchTotals totals_;
};

// "<n> handed over, <r> replaced, <k> kept, <f> failed; <b> -> <a> bytes
// (<p>% saved); <t> s"
QString SummaryLine(const BatchTotals &totals, double wallSeconds);

}  // namespace pixtrim::batch
