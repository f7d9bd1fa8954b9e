#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "command_line.h"
#include "fMain.h"

namespace pixtrim {

void ConfigureApplication(QApplication &app) {
    QApplication::setApplicationName(QStringLiteral("Pixtrim"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(TfrmMain::ProgramIcon());
    QApplication::setLayoutDirection(Qt::LeftToRight);  // "-reverse" is a file name here
    // Qt's own dialogs (folder browser, input box) speak German when the
    // translation is installed; otherwise they stay English.
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}

}  // namespace pixtrim
