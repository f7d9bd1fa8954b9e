// File operations on POSIX systems (Linux: renameat2 for the no-replace
// rename, with a link()+unlink() fallback where the file system lacks it).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/image_error.h"
#include "recompress/dos_time.h"
#include "recompress/file_ops.h"

namespace pixtrim::fileops {
namespace {

// strerror_r comes in a GNU and an XSI flavour; take either.
[[maybe_unused]] const char *messageFrom(int, const char *gnuResult, const char *) {
    return gnuResult;
}
[[maybe_unused]] const char *messageFrom(int error, int xsiResult, const char *buffer) {
    return xsiResult == 0 ? buffer : (error == 0 ? "Success" : "Unknown error");
}

int lastError() { return errno != 0 ? errno : EIO; }

FileInfo infoFrom(const struct stat &st) {
    FileInfo info;
    info.size = static_cast<int64_t>(st.st_size);
    info.lastWrite = {static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int32_t>(st.st_mtim.tv_nsec)};
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    info.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    info.owner = static_cast<uint32_t>(st.st_uid);
    info.group = static_cast<uint32_t>(st.st_gid);
    info.linkCount = static_cast<uint64_t>(st.st_nlink);
    return info;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void throwError(int error) { throw ImageError(systemMessage(error)); }

int fdOf(intptr_t handle) { return static_cast<int>(handle); }

std::string parentDirectory(const std::string &path) {
    const std::size_t start = fileNameStart(path);
    if (start == 0) return ".";
    if (start == 1) return "/";
    return path.substr(0, start - 1);
}

}  // namespace

std::string systemMessage(int error) {
    char buffer[256] = {};
    return messageFrom(error, strerror_r(error, buffer, sizeof buffer), buffer);
}

bool isNameTaken(int error) { return error == EEXIST; }

bool isNotFound(int error) { return error == ENOENT; }

std::size_t fileNameStart(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

WritableFile::WritableFile(const std::string &path)
    : handle_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)) {
    if (handle_ < 0) throwError(lastError());
}

WritableFile::~WritableFile() {
    if (handle_ >= 0) ::close(fdOf(handle_));
}

void WritableFile::write(std::span<const uint8_t> bytes) {
    if (handle_ < 0) throwError(EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fdOf(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwError(lastError());
        }
        if (n == 0) throwError(ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void WritableFile::flush() {
    if (handle_ < 0) throwError(EBADF);
    while (::fsync(fdOf(handle_)) != 0) {
        if (errno != EINTR) throwError(lastError());
    }
}

void WritableFile::close() {
    if (handle_ < 0) return;
    const int fd = fdOf(handle_);
    handle_ = -1;
    // After EINTR the descriptor is already released on Linux: never retry.
    if (::close(fd) != 0 && errno != EINTR) throwError(lastError());
}

std::optional<FileInfo> lookupFile(const std::string &path, int *error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error) *error = lastError();
        return std::nullopt;
    }
    if (error) *error = 0;
    return infoFrom(st);
}

std::optional<FileInfo> lookupEntry(const std::string &path, int *error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (error) *error = lastError();
        return std::nullopt;
    }
    if (error) *error = 0;
    return infoFrom(st);
}

ByteBuffer readFileWithInfo(const std::string &path, FileInfo &info, uint64_t maxBytes) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer forever.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) throwError(lastError());
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) throwError(lastError());
    if (S_ISDIR(st.st_mode)) throwError(EISDIR);
    if (!S_ISREG(st.st_mode)) throw ImageError("Not a regular file");
    if (static_cast<uint64_t>(st.st_size) > maxBytes)
        throw ImageError("File too large: " + std::to_string(st.st_size) + " bytes");
    info = infoFrom(st);
    ByteBuffer bytes;
    try {
        // Sized from the open file, so the bytes are read once into place
        // (not cleared first); a file that grows meanwhile is still read to
        // its end.
        bytes.resize(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
        std::size_t filled = 0;
        for (;;) {
            uint8_t more[1 << 12];
            const bool full = filled == bytes.size();
            uint8_t *into = full ? more : bytes.data() + filled;
            const std::size_t room = full ? sizeof more : bytes.size() - filled;
            const ssize_t n = ::read(file.get(), into, room);
            if (n < 0) {
                if (errno == EINTR) continue;
                throwError(lastError());
            }
            if (n == 0) break;
            if (full) {
                if (bytes.size() + static_cast<std::size_t>(n) > maxBytes)
                    throw ImageError("File too large: more than " + std::to_string(maxBytes) +
                                     " bytes");
                bytes.insert(bytes.end(), more, more + n);
            }
            filled += static_cast<std::size_t>(n);
        }
        bytes.resize(filled);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
    return bytes;
}

StaleEntry inspectStaleEntry(const std::string &path) {
    struct stat st {};
    // Nothing that can be looked up (no such name, a name too long for the
    // file system): nothing of anyone's is known to stand there. Creating the
    // file, which never takes an existing name, then fails with the system's
    // own reason ("File name too long").
    if (::lstat(path.c_str(), &st) != 0) return StaleEntry::None;
    if (!S_ISREG(st.st_mode)) return StaleEntry::Other;
    if (st.st_size == 0) return StaleEntry::Empty;
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    uint8_t head[2] = {};
    if (file.get() < 0 || ::read(file.get(), head, sizeof head) != 2) return StaleEntry::Other;
    return head[0] == 0xFF && head[1] == 0xD8 ? StaleEntry::Jpeg : StaleEntry::Other;
}

void copyExtendedAttributes(const std::string &from, const std::string &to) {
    const ssize_t listSize = ::listxattr(from.c_str(), nullptr, 0);
    if (listSize <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(listSize));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got <= 0) return;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const char *name = names.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (read < 0) continue;
        ::lsetxattr(to.c_str(), name, value.data(), static_cast<std::size_t>(read), 0);
    }
}

bool mayFollowLink(const std::string &link, const std::string &target) {
    struct stat linkStat {};
    struct stat targetStat {};
    if (::lstat(link.c_str(), &linkStat) != 0) return false;
    if (linkStat.st_uid == ::geteuid()) return true;
    return ::stat(target.c_str(), &targetStat) == 0 && targetStat.st_uid == linkStat.st_uid;
}

std::string resolveFileLink(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr),
                                                       &std::free);
    return target ? std::string(target.get()) : path;
}

int removeFile(const std::string &path) { return ::unlink(path.c_str()) == 0 ? 0 : lastError(); }

int renameReplacing(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
}

int renameNoReplace(const std::string &from, const std::string &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = lastError();
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
    // The file system cannot refuse a taken name in a rename (NFS, some FUSE
    // mounts): a hard link can, and it never replaces an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return lastError();
    ::unlink(from.c_str());
    return 0;
}

int syncParentDirectory(const std::string &path) {
    const int fd = ::open(parentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastError();
    int result = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems cannot flush a directory; their renames are
        // as durable as they get.
        if (errno != EINVAL) result = lastError();
        break;
    }
    ::close(fd);
    return result;
}

int finishReplacementFile(const std::string &path, FileTime lastWrite, const FileInfo &source) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return lastError();
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(lastWrite.seconds), lastWrite.nanoseconds}};
    // The owner first: a change of owner clears set-id bits, which the mode
    // then restores. Only a privileged process may give a file away; any
    // process may pick one of its own groups; what is refused stays as
    // created.
    if (::fchown(fd, static_cast<uid_t>(source.owner), static_cast<gid_t>(source.group)) != 0) {
        [[maybe_unused]] const int ignored =
            ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(source.group));
    }
    int result =
        ::fchmod(fd, static_cast<mode_t>(source.permissions & 07777)) == 0 ? 0 : lastError();
    if (result == 0 && ::futimens(fd, times) != 0) result = lastError();
    if (result == 0) {
        while (::fsync(fd) != 0) {
            if (errno == EINTR) continue;
            result = lastError();
            break;
        }
    }
    ::close(fd);
    return result;
}

std::optional<uint32_t> toDosDateTime(FileTime time) {
    const time_t seconds = static_cast<time_t>(time.seconds);
    std::tm local{};
    if (static_cast<int64_t>(seconds) != time.seconds || !::localtime_r(&seconds, &local))
        return std::nullopt;
    return packDos({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec});
}

std::optional<FileTime> fromDosDateTime(uint32_t dos) {
    const auto f = unpackDos(dos);
    if (!f) return std::nullopt;
    std::tm local{};
    local.tm_year = f->year - 1900;
    local.tm_mon = f->month - 1;
    local.tm_mday = f->day;
    local.tm_hour = f->hour;
    local.tm_min = f->minute;
    local.tm_sec = f->second;
    local.tm_isdst = -1;  // let the zone rules decide, as the wall clock does
    const time_t seconds = std::mktime(&local);
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return FileTime{static_cast<int64_t>(seconds), 0};
}

}  // namespace pixtrim::fileops
