#pragma once
// The window as the dispatcher's host: every call goes to the window's own
// controls and fields. Private to the window.

#include "fMain.h"
#include "job/dispatcher.h"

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

private:
    TfrmMain &FWindow;
};

}  // namespace pixtrim
