#pragma once
// The dispatcher's host for pixtrim-batch: log lines to standard output as
// the window's log would hold them, status texts to standard error (a live
// progress bar instead when standard error is a terminal), and the per-file
// accounting behind the summary line.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include <QString>

#include "job/dispatcher.h"
#include "job/outcome_tally.h"
#include "job/worker_tables.h"

namespace pixtrim::batch {

// The classification and counting of each file's outcome are the engine's
// (job/outcome_tally.h), shared with the window; the batch keeps its names.
using BatchTotals = JobTotals;

// A file that was not readable or failed, for the list on standard error.
struct FileProblem {
    FileResult result;
    QString path;     // readable form
    QString message;  // the loader's message for an unreadable file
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
    void errorReported(int32_t worker, const QString &path, const QString &message) override;
    // Counted with the files handed over, as failed, so the counts still
    // add up to the files of the run.
    void givenUp(const QString &path, const QString &reason) override;

    // The end button's first press: stop handing out files.
    void requestStop();

    // After the pool has stopped: a worker whose busy flag is still set
    // ended without reporting its file (a report that could not be posted
    // for want of memory). Each such file counts as failed.
    void countUnreported(const WorkerTables &tables);

    // Folders the collection could not read or enter, for the summary.
    void countFoldersNotReadable(int64_t count) { tally_.setFoldersNotReadable(count); }

    const BatchTotals &totals() const { return tally_.totals(); }
    const std::vector<FileProblem> &problems() const { return problems_; }
    // Files whose problem line or report record could not be kept for want
    // of memory (they are counted all the same).
    int64_t problemsNotKept() const { return problemsNotKept_; }
    bool recordsComplete() const { return recordsComplete_; }

    // Keeps one record per file for the report (off by default: a large
    // library's records are only held when asked for).
    void recordFiles() { recording_ = true; }
    struct FileRecord {
        QString path;  // readable form
        FileResult result;
        JobOutcome outcome;
        std::optional<QString> reason;  // the last error message reported for the file
    };
    const std::vector<FileRecord> &records() const { return records_; }
    // Clears the progress bar from the terminal before the summary.
    void endProgress();

    // Writes the summary line to the log. False when the log is closed.
    bool writeSummary(const QString &line);
    // A log write failed (a closed pipe, a full disk): no further line is
    // written, and the job was stopped. 0 while the log works.
    int logError() const { return logError_; }

private:
    void drawProgress();
    bool writeLog(const QString &line);
    // Keeps a counted file's problem line and report record when there is
    // memory for them.
    void note(FileResult result, const QString &path, const JobOutcome &outcome,
              const std::optional<QString> &reason);

    int32_t rate_;
    bool makeSmall_;
    bool stopRequested_ = false;
    int64_t fileCount_;
    int64_t done_ = 0;
    FILE *log_;
    FILE *status_;
    bool live_;
    bool progressShown_ = false;
    int logError_ = 0;
    OutcomeTally tally_;
    std::vector<FileProblem> problems_;
    int64_t problemsNotKept_ = 0;
    bool recording_ = false;
    bool recordsComplete_ = true;
    std::vector<FileRecord> records_;
};

// "<n> handed over, <r> replaced, <k> kept, <d> already done, <u> unchanged,
// <x> not readable, <f> failed; <b> -> <a> bytes (<p>% saved); <t> s"
// A dry run says "<r> would be replaced".
QString SummaryLine(const BatchTotals &totals, double wallSeconds, bool dryRun = false);

// One line per file that was not readable or failed:
// "not readable: <path>: <message>" or "failed: <path>".
QString ProblemLine(const FileProblem &problem);

}  // namespace pixtrim::batch
