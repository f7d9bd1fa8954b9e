#pragma once
// What became of each file of a job, decided by one rule and counted once
// per file, for every front-end: the window's summary and pixtrim-batch's
// summary line and report come from here. Fed through the dispatcher
// host's observation points (handedOver, errorReported, finished).
//
// Thread rules: the user-interface thread only, like the dispatcher.

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

#include "job/worker_tables.h"
#include "recompress/compress_job.h"

namespace pixtrim {

// What became of one file handed over. Each file counts once, by its job's
// outcome:
// - Replaced: the new file took its place (also after a failed halving,
//   when the full-size image was written instead);
// - Kept: the new file saved too little and was dropped;
// - AlreadyDone: the photo is our own output at this rate, left as it was
//   without being encoded again;
// - Unchanged: left as it was without an error (an image without pixels),
//   or on purpose with its reason reported (a picture with transparency);
// - Unreadable: the source could not be read or decoded;
// - Failed: the job failed, or left the file unchanged with an error
//   report, or never reported an outcome.
enum class FileResult { Replaced, Kept, AlreadyDone, Unchanged, Unreadable, Failed };

FileResult ClassifyFile(const JobOutcome &outcome, bool errorReported);

// The outcome of a file that was never handed over (no worker could take
// it) or never reported: failed, the file as it is, at the size it has now.
JobOutcome GivenUpOutcome(const QString &path);

struct JobTotals {
    int64_t handedOver = 0;
    int64_t replaced = 0;
    int64_t kept = 0;
    int64_t alreadyDone = 0;
    int64_t unchanged = 0;
    int64_t unreadable = 0;
    int64_t failed = 0;
    int64_t foldersNotReadable = 0;  // folders the collection could not read or enter
    // Over every file handed over: the sources' sizes, and the sizes of the
    // files holding the photos afterwards (a missing source counts 0).
    int64_t bytesBefore = 0;
    int64_t bytesAfter = 0;
};

class OutcomeTally {
public:
    // One file counted: its result, and the last error reported for it.
    struct Counted {
        FileResult result;
        bool errorReported;
        QString message;  // the last error report's text, when there was one
    };

    // Forgets everything: a new job begins.
    void reset();

    // The worker is about to get `path`: earlier reports no longer count.
    void handedOver(int32_t worker, const QString &path);
    // An error report for the file the worker holds.
    void errorReported(int32_t worker, const QString &message);
    // The worker's finished report for `path` (empty: it held no file, and
    // nothing is counted).
    std::optional<Counted> finished(int32_t worker, const QString &path, const JobOutcome &outcome);
    // A file no worker took or reported (`outcome` holds its sizes as they
    // are): counted with the files handed over, as failed, so the counts
    // still add up to the files of the job.
    void givenUp(const JobOutcome &outcome);
    // The file the worker was given and has not reported yet; empty when
    // none. Forgotten by forget().
    QString held(int32_t worker) const;
    void forget(int32_t worker);

    void setFoldersNotReadable(int64_t count) { totals_.foldersNotReadable = count; }

    const JobTotals &totals() const { return totals_; }

private:
    void count(FileResult result, const JobOutcome &outcome);

    // Counting allocates nothing (the texts are shared), so a job short of
    // memory still counts every file.
    struct Pending {
        bool error = false;
        QString message;
        QString path;
    };
    std::array<Pending, kWorkerCount> pending_{};
    JobTotals totals_;
};

}  // namespace pixtrim
