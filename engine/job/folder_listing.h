#pragma once
// What collection asks of the file system, on the job's QString paths (see
// native_name.h): one folder's entries, the status of a named item, a
// folder's canonical path. POSIX reaches every name through its exact bytes;
// Windows through Qt. Links are followed throughout.

#include <vector>

#include <QString>
#include <QtGlobal>

namespace pixtrim {

struct FolderEntry {
    QString name;
    qint64 size = 0;  // of what a link points to; 0 for a broken link
};

struct FolderListing {
    std::vector<FolderEntry> files;   // every entry that is not a folder, hidden ones included
    std::vector<QString> subFolders;  // visible folders and links to folders
};

// The entries of `dir` in the order the system gives them; sub-folders only
// with `withSubFolders`. A folder that cannot be read lists nothing.
FolderListing ListFolderEntries(const QString &dir, bool withSubFolders);

struct ItemStatus {
    bool exists = false;
    bool isDir = false;
    qint64 size = 0;
};

ItemStatus StatItem(const QString &path);

// The path with every link and "." or ".." resolved; empty when it cannot be.
QString CanonicalPath(const QString &path);

}  // namespace pixtrim
