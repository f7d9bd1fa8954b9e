// pixtrim: the window. Any file and folder names on the command line are
// collected when the window shows, and a job over them starts at once.

#include <cstdio>

#include <QApplication>

#include "command_line.h"
#include "fMain.h"
#include "scale_dpi.h"

int main(int argc, char *argv[]) {
    // Without a display Qt would abort and advise a reinstall; say what is
    // missing instead.
    if (!pixtrim::DisplayAvailable(argc, argv)) {
        std::fputs("pixtrim: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                   "not set); pixtrim-batch works without one.\n",
                   stderr);
        return 1;
    }
    // The window scales itself to the screen's dpi (ScaleControlDpi).
    pixtrim::PrepareHighDpi();
    // Before QApplication, which takes out the options it knows.
    const QStringList names = pixtrim::CommandLineNames(argc, argv);
    QApplication app(argc, argv);
    pixtrim::ConfigureApplication(app);

    pixtrim::TfrmMain frmMain(names);
    frmMain.show();
    return QApplication::exec();
    // Leaving main destroys the window: every worker finishes its file first.
}
