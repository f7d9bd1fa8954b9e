#pragma once
// Names from outside as job paths (native_name.h), without loss: the
// command line, read before the application object can take options out of
// it, and dropped file URLs.

#include <QString>
#include <QStringList>

class QApplication;
class QUrl;

namespace pixtrim {

// Every name after the program's own, unchanged: "-reverse" or "-style" are
// file or folder names here, and bytes that are not UTF-8 are kept. Call it
// before QApplication exists (it removes the options it knows from argv).
QStringList CommandLineNames(int argc, char **argv);

// The path of a local file URL as a job path, its bytes as the URL carries them.
QString NameFromFileUrl(const QUrl &url);

// What the window's program needs of the application: its names and icon,
// the user's language (ui_language.h) for the window and Qt's own dialogs,
// and a left-to-right layout whatever the command line said.
void ConfigureApplication(QApplication &app);

// Whether Qt will find a screen to open the window on: a display named in
// the environment, or a platform chosen explicitly (QT_QPA_PLATFORM, the
// "-platform" option).
bool DisplayAvailable(int argc, char **argv);

}  // namespace pixtrim
