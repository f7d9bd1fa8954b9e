#include <QUrl>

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
    if (!url.host().isEmpty()) return url.toLocalFile();  // //host/share/...
    // The encoded form keeps bytes that are no UTF-8 as %XX.
    return NameFromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

}  // namespace pixtrim
