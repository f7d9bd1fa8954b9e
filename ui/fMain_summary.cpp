// TfrmMain: what a job did, at a glance when it ends. The window's host
// counts every file's outcome with the engine's tally (the one pixtrim-batch
// counts with); at the end the status line reads "Fertig." and the summary,
// shortened to fit, with the whole text as its tool tip, both in the
// window's language, and the log gets the whole text in German as its last
// line, as every log line is German. When a file failed or was not readable,
// opening the log selects the first such file's line.

#include <algorithm>
#include <utility>

#include <QLabel>

#include "fMain.h"
#include "job_summary.h"
#include "log_list.h"
#include "main_host.h"

namespace pixtrim {

void TfrmMain::THost::beginJob() {
    FTally.reset();
    FHandedRow.fill(-1);
    FFirstProblemRow = -1;
}

// The dispatcher logs the file's "F" line right after this, with nothing in
// between: that line is the next row.
void TfrmMain::THost::handedOver(int32_t worker, const QString &path) {
    FTally.handedOver(worker, path);
    if (worker >= 0 && worker < kWorkerCount)
        FHandedRow[static_cast<size_t>(worker)] = FWindow.LogLineCount();
}

void TfrmMain::THost::errorReported(int32_t worker, const QString & /*path*/,
                                    const QString &message) {
    FTally.errorReported(worker, message);
}

void TfrmMain::THost::finished(int32_t worker, int32_t /*step*/, const QString &path,
                               const JobOutcome &outcome) {
    const auto counted = FTally.finished(worker, path, outcome);
    if (!counted) return;
    if (counted->result != FileResult::Failed && counted->result != FileResult::Unreadable) return;
    const int row = FHandedRow[static_cast<size_t>(worker)];
    if (row >= 0 && (FFirstProblemRow < 0 || row < FFirstProblemRow)) FFirstProblemRow = row;
}

// No worker could take the file: failed, as the batch counts it; its
// "E" line was logged just before.
void TfrmMain::THost::givenUp(const QString &path, const QString & /*reason*/) {
    FTally.givenUp(GivenUpOutcome(path));
    const int row = FWindow.LogLineCount() - 1;
    if (row >= 0 && FFirstProblemRow < 0) FFirstProblemRow = row;
}

void TfrmMain::BeginJobSummary() {
    FHost->beginJob();
    FProblemRow = -1;
}

void TfrmMain::ShowJobSummary() {
    FHost->countFoldersNotReadable(std::exchange(FFoldersNotReadable, 0));
    const JobTotals &totals = FHost->tally().totals();
    const SummaryGlyphs glyphs = SummaryGlyphsFor(lbMsg->font());
    const UiLanguage language = CurrentUiLanguage();
    const QString full = JobSummaryText(totals, glyphs, language);
    // The label draws its text after the indent, inside its contents.
    const int width =
        lbMsg->contentsRect().width() - std::max(0, lbMsg->indent()) - 2 * lbMsg->margin();
    const QString shown = FittedJobSummary(totals, glyphs, lbMsg->fontMetrics(), width, language);
    ShowStatus(shown);
    lbMsg->setToolTip(full);  // until the next status text (ShowStatus, ShowStatusSoon)
    if (totals.handedOver == 0 && totals.foldersNotReadable == 0)
        return;  // a job of nothing stays "Fertig." alone
    AppendLog(JobSummaryText(totals, glyphs, UiLanguage::German));
    FProblemRow = FHost->firstProblemRow();
    if (lstLog->isVisible()) SelectProblemLine();
}

void TfrmMain::SelectProblemLine() {
    if (FProblemRow >= 0) SelectLogLine(FProblemRow);
}

}  // namespace pixtrim
