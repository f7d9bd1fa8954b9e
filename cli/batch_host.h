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
#include "job/worker_tables.h"

namespace pixtrim::batch {

// What became of one file handed over, for the summary. Each file counts
// once, by its job's outcome:
// - Replaced: the new file took its place (also after a failed halving,
//   when the full-size image was written instead);
// - Kept: the new file saved too little and was dropped;
// - AlreadyDone: the photo is our own output at this rate, left as it was
//   without being encoded again;
// - Unchanged: left as it was without an error (an image without pixels);
// - Unreadable: the source could not be read or decoded;
// - Failed: the job failed, or left the file unchanged with an error
//   report, or never reported an outcome.
enum class FileResult { Replaced, Kept, AlreadyDone, Unchanged, Unreadable, Failed };

FileResult ClassifyFile(const JobOutcome &outcome, bool errorReported);

struct BatchTotals {
    int64_t handedOver = 0;
    int64_t replaced = 0;
    int64_t kept = 0;
    int64_t alreadyDone = 0;
    int64_t unchanged = 0;
    int64_t unreadable = 0;
    int64_t failed = 0;
    int64_t foldersNotReadable = 0;  // folders the collection could not read or enter
    int64_t bytesBefore = 0;
    int64_t bytesAfter = 0;
};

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
    void countFoldersNotReadable(int64_t count) { totals_.foldersNotReadable = count; }

    const BatchTotals &totals() const { return totals_; }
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
    struct Pending {
        bool error = false;  // an error report came for the file in hand
        QString message;     // the last one's text
        QString path;        // the file in hand
    };

    void drawProgress();
    bool writeLog(const QString &line);
    // Counts one file; keeps its problem line and report record when there
    // is memory for them.
    void count(FileResult result, const QString &path, const JobOutcome &outcome,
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
    std::array<Pending, kWorkerCount> pending_{};
    BatchTotals totals_;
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
