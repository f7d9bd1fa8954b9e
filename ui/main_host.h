#pragma once
// The window as the dispatcher's host: every call goes to the window's own
// controls and fields. Private to the window.

#include <array>

#include "fMain.h"
#include "job/dispatcher.h"
#include "job/outcome_tally.h"

namespace pixtrim {

class TfrmMain::THost final : public DispatcherHost {
public:
    explicit THost(TfrmMain &window) : FWindow(window) {}

    void appendLog(const QString &line) override;
    void setStatus(const QString &text) override;
    void advanceProgress() override;
    bool makeSmall() override;
    int32_t rate() override;
    bool stopRequested() override { return FWindow.FStopRequested; }
    void processEvents() override { ProcessPendingEvents(); }
    void waitForEvents() override { WaitForNextEvents(); }

    // What became of the job's files, for its summary (fMain_summary.cpp).
    void handedOver(int32_t worker, const QString &path) override;
    void finished(int32_t worker, int32_t step, const QString &path,
                  const JobOutcome &outcome) override;
    void errorReported(int32_t worker, const QString &path, const QString &message) override;
    void givenUp(const QString &path, const QString &reason) override;
    void beginJob();
    void countFoldersNotReadable(int64_t count) { FTally.setFoldersNotReadable(count); }
    const OutcomeTally &tally() const { return FTally; }
    // The log row of the job's first file (by its "F" line) that failed or
    // was not readable; -1 when none did.
    int firstProblemRow() const { return FFirstProblemRow; }

private:
    TfrmMain &FWindow;
    OutcomeTally FTally;
    std::array<int, kWorkerCount> FHandedRow{};  // the "F" line of the file each worker holds
    int FFirstProblemRow = -1;
};

}  // namespace pixtrim
