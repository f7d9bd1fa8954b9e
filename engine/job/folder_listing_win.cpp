// Windows: names are UTF-16, which Qt's file classes carry without loss.

#include "job/folder_listing.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "image/wide_path.h"
#include "recompress/file_ops.h"

namespace pixtrim {

namespace {

// Why the system could not look `path` up, "" when it said that nothing
// bears the name (or that no name can be spelt so).
QString LookUpProblem(const QString &path) {
    const auto wide = winpath::systemPath(path.toStdString());
    if (!wide || ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES) return {};
    const DWORD error = ::GetLastError();
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
            return {};
        default:
            return QString::fromStdString(fileops::systemMessage(static_cast<int>(error)));
    }
}

}  // namespace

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
        if (!status.named) status.problem = LookUpProblem(path);
        return status;
    }
    return {true, info.isDir(), info.size(), true, {}};
}

QString CanonicalPath(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

}  // namespace pixtrim
