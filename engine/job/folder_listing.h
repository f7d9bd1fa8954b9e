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
    // Why the folder could not be read or entered (the system's text), ""
    // when it could; what could be listed is listed all the same.
    QString problem;
};

// The entries of `dir` in the order the system gives them; sub-folders only
// with `withSubFolders`. A folder that cannot be read lists nothing.
FolderListing ListFolderEntries(const QString &dir, bool withSubFolders);

struct ItemStatus {
    bool exists = false;  // something to read: a file or folder, also behind a link
    bool isDir = false;
    qint64 size = 0;
    bool named = false;  // anything bears the name, a broken link included
    // When not named: why the system could not tell whether anything bears
    // the name (its text: no permission, a name too long, ...); "" when it
    // said that nothing does.
    QString problem;
};

ItemStatus StatItem(const QString &path);

// The path with every link and "." or ".." resolved; empty when it cannot be.
QString CanonicalPath(const QString &path);

}  // namespace pixtrim
