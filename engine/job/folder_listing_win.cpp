// Windows: names are UTF-16, which Qt's file classes carry without loss.

#include "job/folder_listing.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace pixtrim {

FolderListing ListFolderEntries(const QString &dir, bool withSubFolders) {
    FolderListing listing;
    if (!QDir(dir).isReadable()) listing.problem = QStringLiteral("Access is denied.");
    // System: also broken links and special files; they never reach the size
    // limit, but a file-type filter must not depend on what Qt calls system.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (info.isDir()) {  // follows links
            if (withSubFolders && !info.isHidden()) listing.subFolders.push_back(info.fileName());
        } else {
            // size() follows links; a broken link reads as 0.
            listing.files.push_back({info.fileName(), info.size()});
        }
    }
    return listing;
}

ItemStatus StatItem(const QString &path) {
    const QFileInfo info(path);
    if (path.isEmpty()) return {};
    if (!info.exists()) {
        ItemStatus status;
        status.named = info.isSymLink();
        return status;
    }
    return {true, info.isDir(), info.size(), true};
}

QString CanonicalPath(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

}  // namespace pixtrim
