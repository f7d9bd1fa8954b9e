/*
 * Setters redraw at once through Show; steps only count and leave redrawing to the gate's
 * callback.
 */
#include "progress_bar.h"

#include <algorithm>

#include "frame_gate.h"

namespace pixtrim {

TProgressBar::TProgressBar(QWidget *parent)
    : QProgressBar(parent), FGate(new TFrameGate(this, [this] { Show(); })) {
    setTextVisible(false);
    Show();
}

void TProgressBar::SetMax(int max) {
    FMax = std::max(max, 0);
    Show();
}

void TProgressBar::SetPosition(int position) {
    FPosition = std::max(position, 0);
    Show();
}

void TProgressBar::StepIt() {
    ++FPosition;
    FGate->Request();
}

void TProgressBar::Show() {
    // The value set below already includes every step counted so far.
    FGate->Cancel();
    const int shownMax = std::max(FMax, 1);
    setRange(0, shownMax);
    // FMax 0 with FPosition 3 gives range 0 to 1, value 0.
    setValue(std::min(FPosition, FMax));
}

}  // namespace pixtrim
