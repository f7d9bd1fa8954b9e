// pixtrim: the window. Any file and folder names on the command line are
// collected when the window shows, and a job over them starts at once.

#include <cstdio>

#include <QApplication>

#include "command_line.h"
#include "fMain.h"
#include "scale_dpi.h"
#include "signal_close.h"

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

    // SIGTERM, SIGHUP and SIGINT close the window like its close box (a job
    // stops, the files in hand finish, the settings are saved); the program
    // then exits with 128 + the signal's number. Installed before the window
    // and removed after it, so that a signal while the workers finish their
    // files is only noted.
    pixtrim::TfrmMain *window = nullptr;
    const pixtrim::TSignalClose signalClose([&window](int) {
        if (window == nullptr) return;
        window->close();
        QApplication::quit();  // also when the window was never shown
    });
    pixtrim::TfrmMain frmMain(names);
    window = &frmMain;
    frmMain.show();
    const int code = QApplication::exec();
    window = nullptr;
    return signalClose.ExitCode(code);
    // Leaving main destroys the window: every worker finishes its file first.
}
