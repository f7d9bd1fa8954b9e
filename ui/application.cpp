#include <QApplication>

#include "command_line.h"
#include "fMain.h"
#include "ui_language.h"

namespace pixtrim {

void ConfigureApplication(QApplication & /*app*/) {
    QApplication::setApplicationName(QStringLiteral("Pixtrim"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(TfrmMain::ProgramIcon());
    QApplication::setLayoutDirection(Qt::LeftToRight);  // "-reverse" is a file name here
    // The window and Qt's own dialogs speak the user's language: German
    // on a German system, English elsewhere.
    InstallUiLanguage(SystemUiLanguage());
}

}  // namespace pixtrim
