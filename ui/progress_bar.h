#pragma once
// The job's progress bar. Keeps its own maximum and position so that a
// maximum of 0 (a job without files) shows an empty bar instead of Qt's busy
// animation, and a position beyond the maximum shows a full bar instead of
// being ignored.

#include <QProgressBar>

namespace pixtrim {

class TProgressBar final : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget *parent = nullptr);

    int Max() const { return FMax; }
    int Position() const { return FPosition; }
    void SetMax(int max);
    void SetPosition(int position);
    void StepIt() { SetPosition(FPosition + 1); }

private:
    void Show();

    int FMax = 100;
    int FPosition = 0;
};

}  // namespace pixtrim
