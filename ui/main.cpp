// pixtrim: the window. Any file and folder names on the command line are
// collected when the window shows, and a job over them starts at once.

#include <QApplication>

#include "fMain.h"
#include "scale_dpi.h"

int main(int argc, char *argv[]) {
    // The window scales itself to the screen's dpi (ScaleControlDpi).
    pixtrim::PrepareHighDpi();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pixtrim"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(pixtrim::TfrmMain::ProgramIcon());

    pixtrim::TfrmMain frmMain(QApplication::arguments().mid(1));
    frmMain.show();
    return QApplication::exec();
    // Leaving main destroys the window: every worker finishes its file first.
}
