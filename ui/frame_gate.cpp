/*
 * A single-shot timer merges requests into one callback, spaced by the time since the last run.
 */
#include "frame_gate.h"

#include <algorithm>
#include <utility>

namespace pixtrim {

TFrameGate::TFrameGate(QObject *parent, std::function<void()> show)
    : QObject(parent), FShow(std::move(show)) {
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TFrameGate::Run);
}

void TFrameGate::Request() {
    if (FTimer.isActive()) return;  // the coming run shows this change too
    const qint64 since = FLastRun.isValid() ? FLastRun.elapsed() : qint64{FFrameMs};
    // With a 25 ms frame, 10 ms since the last run waits 15; 40 ms waits 0.
    FTimer.start(static_cast<int>(std::clamp<qint64>(FFrameMs - since, 0, FFrameMs)));
}

void TFrameGate::Cancel() { FTimer.stop(); }

void TFrameGate::Run() {
    // Started before the callback, so its duration counts toward the frame.
    FLastRun.start();
    FShow();
}

}  // namespace pixtrim
