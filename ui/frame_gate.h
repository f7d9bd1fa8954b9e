#pragma once
// Runs one piece of display work at most once per frame. A job hands over
// and finishes hundreds of files a second; showing each change as it comes
// would cost the user-interface thread more than the files themselves, and
// nobody can read faster than the screen shows. Requests that arrive while a
// run is due merge into that one run, which comes from the event loop no
// later than one frame after the first of them.
//
// Thread rules: user-interface thread only.

#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace pixtrim {

class TFrameGate final : public QObject {
public:
    static constexpr int kFrameMs = 25;  // 40 frames a second

    TFrameGate(QObject *parent, std::function<void()> show);

    // Something changed: `show` runs from the event loop at the next pass
    // when the last run is a frame ago, else when the frame is due.
    void Request();
    // What is pending has been shown (or overwritten) another way: no run.
    void Cancel();
    bool Pending() const { return FTimer.isActive(); }
    // The shortest time between two runs; kFrameMs unless set.
    void SetFrame(int ms) { FFrameMs = ms; }

private:
    void Run();

    std::function<void()> FShow;
    QTimer FTimer;
    QElapsedTimer FLastRun;
    int FFrameMs = kFrameMs;
};

}  // namespace pixtrim
