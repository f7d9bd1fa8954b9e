#pragma once
// The job's progress bar. Keeps its own maximum and position so that a
// maximum of 0 (a job without files) shows an empty bar instead of Qt's busy
// animation, and a position beyond the maximum shows a full bar instead of
// being ignored. Steps (one per finished file) are shown at display rate;
// Max() and Position() are always the exact count.

#include <QProgressBar>

namespace pixtrim {

class TFrameGate;

class TProgressBar final : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget *parent = nullptr);

    int Max() const { return FMax; }
    int Position() const { return FPosition; }
    void SetMax(int max);
    void SetPosition(int position);
    // One more done: shown within a frame, with the steps that follow it.
    void StepIt();
    // Shows the count now, steps still waiting for their frame included.
    void ShowNow() { Show(); }

private:
    void Show();

    TFrameGate *FGate;

    int FMax = 100;
    int FPosition = 0;
};

}  // namespace pixtrim
