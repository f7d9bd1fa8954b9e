// Whether a new file could be created, or an existing one removed or
// replaced, asked of the system without changing anything: faccessat with
// the effective ids, as open(2) would check them, and the owners and flags
// that make unlink(2) and rename(2) refuse.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>

#include "recompress/dry_run.h"

namespace pixtrim::dryrun {

namespace {

std::string folderOf(const std::string &path) {
    const std::size_t start = fileops::fileNameStart(path);
    return start == 0 ? "." : start == 1 ? "/" : path.substr(0, start - 1);
}

// Whether the file's immutable or append-only flag is set: then even root
// may neither remove it nor rename another file over it.
bool undeletableFlag(const std::string &path) {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return got && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
#else
    (void)path;
    return false;
#endif
}

}  // namespace

int createError(const std::string &path) {
    const std::string folder = folderOf(path);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return 0;
    return errno != 0 ? errno : EACCES;
}

int removeError(const std::string &path) {
    struct stat file {};
    struct stat folder {};
    if (::lstat(path.c_str(), &file) != 0 || ::stat(folderOf(path).c_str(), &folder) != 0) {
        return 0;  // nothing known: the real run finds out
    }
    if (undeletableFlag(path)) return EPERM;
    // In a sticky folder (mode 1777, as /tmp) only the owner of the file or
    // of the folder, or root, may remove or replace it.
    const uid_t caller = ::geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && caller != 0 && caller != file.st_uid &&
        caller != folder.st_uid) {
        return EPERM;
    }
    return 0;
}

}  // namespace pixtrim::dryrun
