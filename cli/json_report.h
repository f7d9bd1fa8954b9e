#pragma once
// The machine-readable report of a run (--report FILE.json):
//   {"dry_run": bool,
//    "files": [{"path": "...", "outcome": "replaced" | "kept" | "already done" |
//               "unchanged" | "not readable" | "failed", "reason": "..." or null,
//               "old_size": N, "new_size": N or null, "width": N, "height": N,
//               "new_width": N or null, "new_height": N or null, "halved": bool,
//               "dropped": ["...", ...]}],
//    "totals": {"files": N, "replaced": N, "kept": N, "already done": N,
//               "unchanged": N, "not readable": N, "failed": N,
//               "folders not readable": N, "bytes_before": N, "bytes_after": N}}
// One entry per file handed over, in the order the files were finished;
// "folders not readable" counts the folders the collection could not read
// or enter, whose photos have no entry.
// The outcome words are the same in a dry run as in a real one.

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "batch_host.h"

namespace pixtrim::batch {

struct ReportEntry {
    QString path;  // as given or found, in the log's readable form
    FileResult result = FileResult::Failed;
    std::optional<QString> reason;  // the message that decided the outcome
    int64_t oldSize = 0;
    std::optional<int64_t> newSize;  // the new file's size, when one was encoded
    int32_t width = 0;               // 0 x 0 when the picture was never read
    int32_t height = 0;
    int32_t newWidth = 0;  // meaningful only with newSize
    int32_t newHeight = 0;
    bool halved = false;
    // What the new file leaves out of its source, and why, one line each.
    std::vector<QString> dropped;
};

// The entries of the files the host recorded, in their order.
std::vector<ReportEntry> ReportEntries(const BatchHost &host);

// "replaced", "kept", "already done", "unchanged", "not readable", "failed".
QString OutcomeWord(FileResult result);

// The report as UTF-8 JSON, one file to a line.
QByteArray ReportJson(bool dryRun, const std::vector<ReportEntry> &files,
                      const BatchTotals &totals);

// Writes `json` to `path` through a temporary file beside it, renamed over
// the old report only when complete and synced to disk: a reader never sees
// half a report. A link named `path` is written through. An empty string on
// success, else why it failed; a failure leaves neither a report nor the
// temporary file behind.
QString WriteReportFile(const QString &path, const QByteArray &json);

}  // namespace pixtrim::batch
