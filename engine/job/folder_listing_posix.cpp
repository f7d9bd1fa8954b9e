// POSIX: readdir and stat on the names' bytes, so that a name which is not
// UTF-8 is listed and reached like any other.

#include "job/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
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
    if (!folder) {
        listing.problem = QString::fromLocal8Bit(std::strerror(errno));
        return listing;
    }
    const int fd = ::dirfd(folder.get());
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(folder.get());
        if (entry == nullptr) {
            if (errno != 0) listing.problem = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        const char *name = entry->d_name;
        if (IsDotOrDotDot(name)) continue;
        struct stat st {};
        // Follows links; a broken link or an entry that cannot be looked up
        // counts as a file of 0 bytes. A folder whose entries cannot be
        // looked up at all (read but not search permission) was not entered.
        const bool known = ::fstatat(fd, name, &st, 0) == 0;
        if (!known && errno == EACCES && listing.problem.isEmpty())
            listing.problem = QString::fromLocal8Bit(std::strerror(EACCES));
        if (known && S_ISDIR(st.st_mode)) {
            // A name beginning with "." is hidden.
            if (withSubFolders && name[0] != '.')
                listing.subFolders.push_back(NameFromNative(name));
        } else {
            listing.files.push_back({NameFromNative(name), known ? qint64{st.st_size} : 0});
        }
    }
    return listing;
}

ItemStatus StatItem(const QString &path) {
    if (path.isEmpty()) return {};
    const std::string native = NativeFromName(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        ItemStatus status;
        status.named = ::lstat(native.c_str(), &st) == 0;
        if (!status.named && errno != ENOENT && errno != ENOTDIR)
            status.problem = QString::fromLocal8Bit(std::strerror(errno));
        return status;
    }
    return {true, S_ISDIR(st.st_mode), qint64{st.st_size}, true, {}};
}

QString CanonicalPath(const QString &path) {
    const std::unique_ptr<char, FreeDeleter> resolved(
        ::realpath(NativeFromName(path).c_str(), nullptr));
    return resolved ? NameFromNative(resolved.get()) : QString();
}

}  // namespace pixtrim
