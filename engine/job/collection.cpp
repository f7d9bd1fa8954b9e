#include "job/collection.h"

#include <algorithm>
#include <vector>

#include <QSet>

#include "job/folder_listing.h"
#include "job/native_name.h"
#include "job/path_rules.h"

namespace pixtrim {

namespace {

// Folder scans take files above this size, named files from this size on.
constexpr qint64 kMinFileSize = 65536;

// The entries of one folder, each kind sorted by name (UTF-16 code units), so
// that the list and the log are the same on every run and file system.
FolderListing ListFolder(const QString &dir, bool withSubFolders) {
    FolderListing listing = ListFolderEntries(dir, withSubFolders);
    std::sort(listing.files.begin(), listing.files.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    std::sort(listing.subFolders.begin(), listing.subFolders.end());
    return listing;
}

bool HasExtension(const QString &name, const QString &ext) {
    return AsciiLower(ExtractFileExt(name)) == QLatin1Char('.') + AsciiLower(ext);
}

void AppendMatching(FileList &list, const QString &dir, const std::vector<FolderEntry> &files,
                    const QString &ext) {
    for (const FolderEntry &file : files) {
        // The size follows links; a broken link reads as 0 and drops out.
        if (HasExtension(file.name, ext) && file.size > kMinFileSize) {
            list.push_back(dir + file.name);
        }
    }
}

// Cycle rule: within one top-level scan, a folder (identified by its canonical
// path, with every link resolved) is entered only once. That ends link loops,
// and it keeps two spellings of one folder (a real path and a link to it) out
// of the same list, where two workers could otherwise work on one file at once.
void ScanFolder(FileList &list, const QString &folder, const CollectSwitches &switches,
                QSet<QString> &visited, FolderProblems *problems) {
    const QString dir = IncludeTrailingSeparator(folder);
    if (switches.withSubDir) {
        const QString identity = CanonicalPath(dir);
        if (!identity.isEmpty()) {
            if (visited.contains(identity)) return;
            visited.insert(identity);
        }
    }
    const FolderListing listing = ListFolder(dir, switches.withSubDir);
    if (!listing.problem.isEmpty() && problems != nullptr)
        problems->push_back({dir, listing.problem});
    AppendMatching(list, dir, listing.files, QStringLiteral("jpg"));
    if (switches.withBmp) AppendMatching(list, dir, listing.files, QStringLiteral("bmp"));
    if (switches.withPng) AppendMatching(list, dir, listing.files, QStringLiteral("png"));
    for (const QString &name : listing.subFolders) {
        ScanFolder(list, dir + name, switches, visited, problems);
    }
}

}  // namespace

void AddFiles(FileList &list, const QString &dir, const QString &ext) {
    AppendMatching(list, dir, ListFolder(dir, false).files, ext);
}

void ScanDir(FileList &list, const QString &dir, const CollectSwitches &switches,
             FolderProblems *problems) {
    QSet<QString> visited;
    ScanFolder(list, dir, switches, visited, problems);
}

namespace {

// A name may begin or end with blanks: the name as given wins when anything
// bears it (a broken link too, so never its neighbour); only a name that
// names nothing is taken without the blanks and control characters around
// it. `name` is the one taken; empty when nothing is left of it.
ItemStatus LookUpNamed(const QString &raw, QString &name) {
    name = raw;
    ItemStatus info = StatItem(name);
    if (!info.named) {
        name = TrimControls(raw);
        if (name.isEmpty()) return {};
        if (name != raw) info = StatItem(name);
    }
    return info;
}

}  // namespace

void AddNamedItems(FileList &list, QString &baseDir, const QStringList &names,
                   const CollectSwitches &switches, FolderProblems *problems) {
    baseDir.clear();
    for (const QString &raw : names) {
        QString name;
        const ItemStatus info = LookUpNamed(raw, name);
        if (name.isEmpty()) continue;
        const QString ext = AsciiLower(ExtractFileExt(name));
        const bool accepted = ext == QLatin1String(".jpg") ||
                              (switches.withBmp && ext == QLatin1String(".bmp")) ||
                              (switches.withPng && ext == QLatin1String(".png"));
        if (accepted && info.exists && !info.isDir && info.size >= kMinFileSize) {
            list.push_back(name);
            continue;
        }
        if (info.isDir) {
            const QString dir = IncludeTrailingSeparator(name);
            if (baseDir.isEmpty()) baseDir = dir;
            ScanDir(list, dir, switches, problems);
        }
    }
}

std::vector<MissingName> MissingNames(const QStringList &names) {
    std::vector<MissingName> missing;
    for (const QString &raw : names) {
        QString name;
        const ItemStatus info = LookUpNamed(raw, name);
        if (!info.named) missing.push_back({raw, info.problem});
    }
    return missing;
}

void DeriveBaseDir(const FileList &list, QString &baseDir) {
    baseDir = DeriveBaseDir(list, baseDir, kNativePathStyle);
}

QString DisplayName(const QString &baseDir, const QString &path) {
    return ReadableName(DisplayName(baseDir, path, kNativePathStyle));
}

}  // namespace pixtrim
