/*
 * Turns argv words and file URLs into job names through NameFromNative, and looks for signs of a
 * display in the environment and the options.
 */
#include <QUrl>

#include <cstring>

#include "command_line.h"
#include "job/native_name.h"

namespace pixtrim {

QStringList CommandLineNames(int argc, char **argv) {
    QStringList names;
    for (int i = 1; i < argc; ++i) names << NameFromNative(argv[i]);
    return names;
}

QString NameFromFileUrl(const QUrl &url) {
    if (!url.isLocalFile()) return {};
    // A URL with a host names a network share; the path alone, used below, would lose the host.
    if (!url.host().isEmpty()) return url.toLocalFile();  // //host/share/...
    // The encoded form keeps bytes that are no UTF-8 as %XX.
    return NameFromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

bool DisplayAvailable(int argc, char **argv) {
    // A variable that is set but empty counts as not set.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

}  // namespace pixtrim
