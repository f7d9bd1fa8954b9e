// POSIX: readdir and stat on the names' bytes, so that a name which is not
// UTF-8 is listed and reached like any other.

#include "job/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "job/native_name.h"

namespace pixtrim {

namespace {

struct DirCloser {
    void operator()(DIR *d) const { ::closedir(d); }
};

struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};

bool IsDotOrDotDot(const char *name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

FolderListing ListFolderEntries(const QString &dir, bool withSubFolders) {
    FolderListing listing;
    const std::unique_ptr<DIR, DirCloser> folder(::opendir(NativeFromName(dir).c_str()));
    if (!folder) return listing;
    const int fd = ::dirfd(folder.get());
    while (const dirent *entry = ::readdir(folder.get())) {
        const char *name = entry->d_name;
        if (IsDotOrDotDot(name)) continue;
        struct stat st {};
        // Follows links; a broken link or an entry that cannot be looked up
        // counts as a file of 0 bytes.
        const bool known = ::fstatat(fd, name, &st, 0) == 0;
        if (known && S_ISDIR(st.st_mode)) {
            // A name beginning with "." is hidden.
            if (withSubFolders && name[0] != '.') listing.subFolders.push_back(NameFromNative(name));
        } else {
            listing.files.push_back({NameFromNative(name), known ? qint64{st.st_size} : 0});
        }
    }
    return listing;
}

ItemStatus StatItem(const QString &path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(NativeFromName(path).c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode), qint64{st.st_size}};
}

QString CanonicalPath(const QString &path) {
    const std::unique_ptr<char, FreeDeleter> resolved(
        ::realpath(NativeFromName(path).c_str(), nullptr));
    return resolved ? NameFromNative(resolved.get()) : QString();
}

}  // namespace pixtrim
