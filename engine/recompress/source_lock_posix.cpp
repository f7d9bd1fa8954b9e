// An advisory lock (flock) on the photo itself, held through a descriptor of
// its own for the whole job. Every Pixtrim process asks for it; other
// programs are not kept from anything.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "recompress/source_lock.h"

namespace pixtrim::fileops {

SourceLock::~SourceLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));  // releases the lock
}

SourceLock::Result SourceLock::acquire(const std::string &path, const FileInfo &read) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Result::Changed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != read.device ||
        static_cast<uint64_t>(st.st_ino) != read.inode) {
        ::close(fd);
        return Result::Changed;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unsupported;
    }
    handle_ = fd;
    return Result::Locked;
}

}  // namespace pixtrim::fileops
