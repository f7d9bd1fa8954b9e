#pragma once
// TfrmAbout: the about box. A small fixed dialog with four lines of text and
// an OK button; it has no logic of its own. Not scaled for the screen's dpi.

#include <QDialog>

class QLabel;
class QPushButton;

namespace pixtrim {

class TfrmAbout final : public QDialog {
    Q_OBJECT
public:
    // `owner`: the main window; the box is centred over it and freed with it.
    explicit TfrmAbout(QWidget *owner);

    QLabel *Label1;
    QPushButton *btnOK;  // default button: Enter presses it

    // The four lines, separated by CR LF.
    static QString AboutText();
};

}  // namespace pixtrim
