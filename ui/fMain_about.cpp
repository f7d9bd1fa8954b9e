// TfrmMain: the about box, reached through the entry "Copyright ..." (the
// system menu on Windows, the free area's menu elsewhere), and the help page.

#include <QCoreApplication>
#include <QRect>
#include <QStandardPaths>
#include <QTimer>

#include "fABout.h"
#include "fMain.h"
#include "help/help_page.h"
#include "system_menu.h"
#include "ui_language.h"

namespace pixtrim {

void TfrmMain::AddSystemMenuEntry() {
    popSystem = pixtrim::AddSystemMenuEntry(this, panMain, [this](quintptr command) { WMSysCommand(command); });
}

// Shown modally; while it is open the window takes no input and a running
// job hands out no further file.
void TfrmMain::WMSysCommand(quintptr command) {
    if (command != SysCmdAbout) return;
    ShowAbout();
}

// Centred over the window each time (it may have moved since): client
// area over client area, both having the same kind of frame. Qt's own
// placement centres the box before its frame is known, which leaves it
// off by half a frame.
void TfrmMain::ShowAbout() {
    if (frmAbout == nullptr) frmAbout = new TfrmAbout(this);
    QRect place(QPoint(), frmAbout->size());
    place.moveCenter(geometry().center());
    frmAbout->setGeometry(place);
    frmAbout->exec();
}

// The system's own handling runs first; the about box opens once the native
// message has been dealt with, outside the window procedure.
bool TfrmMain::nativeEvent(const QByteArray &eventType, void *message, qintptr *result) {
    const bool handled = QWidget::nativeEvent(eventType, message, result);
    if (const auto command = SystemCommandOf(eventType, message); command && *command == SysCmdAbout)
        QTimer::singleShot(0, this, [this] { WMSysCommand(SysCmdAbout); });
    return handled;
}

// The page of the window's language beside the program; the user's cache
// folder when it cannot go there. Nothing is shown either way.
void TfrmMain::ShowHelp() {
    WriteAndOpenHelpPage(
        QCoreApplication::applicationFilePath(),
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
        CurrentUiLanguage() == UiLanguage::English ? HelpLanguage::English : HelpLanguage::German);
}

}  // namespace pixtrim
