// A recorder loaded with LD_PRELOAD into a program under test. It logs, in
// the order the kernel sees them, the calls that change the file system or
// make something durable, for paths below PIXTRIM_RECORD_ROOT, one line each
// into PIXTRIM_RECORD_LOG; the bytes written go to PIXTRIM_RECORD_DATA, the
// log naming where. Descriptors are resolved to names through /proc and to
// the file's inode, so a file can be followed through renames.
//
// Log lines are tab-separated; the first field names the call:
//   create PATH INO | truncate PATH INO SIZE | write PATH INO OFFSET LENGTH DATA_OFFSET
//   fsync PATH INO file|dir | fdatasync PATH INO file|dir | close PATH INO
//   rename FROM TO INO | link FROM TO INO | unlink PATH INO | symlink TARGET PATH
//   mkdir PATH | rmdir PATH | meta PATH INO CALL | sync | unsupported CALL PATH
// A call that failed is not logged: it changed nothing. In names a
// backslash, tab and newline are written as \\, \t and \n; other bytes
// are kept as they are.
//
// PIXTRIM_RECORD_DROP_FLUSH=file|dir-after-rename|dir-after-unlink makes the
// recorder swallow (neither run nor log) the flushes of that kind, as if the
// program had been built without them: the harness must then find losses.
// PIXTRIM_RECORD_FAIL_FLUSH=... makes them fail with EIO instead, as a
// failing disk would: the program must then keep every photo by itself.
//
// The calls are made and logged under one lock, so the log's order is the
// order in which the threads' calls took effect. A call made from inside a
// hook (the recorder's own) goes straight through.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class F>
F real(const char *name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Set while this thread is inside a hook.
__thread bool tlsInHook __attribute__((tls_model("initial-exec"))) = false;

pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;
int logFd = -1;
int dataFd = -1;
uint64_t dataSize = 0;
char rootPath[PATH_MAX] = {};
std::size_t rootLength = 0;

// A kind of flush the test takes away: swallowed (the call reports success)
// or failed (it reports EIO); either way it is neither made nor logged.
enum class FlushKind { None, File, DirAfterRename, DirAfterUnlink };
FlushKind droppedFlush = FlushKind::None;
FlushKind failedFlush = FlushKind::None;

// The calling thread's own last change of a directory's entries ('r' rename
// or link, 'u' unlink, 'c' create) and a hash of that directory's name, so
// that a directory flush is told apart by what its own thread changed before
// it, whatever other threads did to the folder in between.
__thread char tlsLastChange __attribute__((tls_model("initial-exec"))) = 0;
__thread uint64_t tlsLastDir __attribute__((tls_model("initial-exec"))) = 0;

using WriteFn = ssize_t (*)(int, const void *, size_t);
WriteFn realWrite() {
    static WriteFn fn = real<WriteFn>("write");
    return fn;
}

void writeAll(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = realWrite()(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// A name as logged: a backslash, tab or newline in it is written as \\, \t
// or \n, so that fields and lines stay apart whatever the name holds; other
// bytes go as they are (names need not be UTF-8).
struct Escaped {
    explicit Escaped(const char *name) {
        std::size_t n = 0;
        for (; *name != '\0' && n + 2 < sizeof text; ++name) {
            const char c = *name;
            if (c == '\\' || c == '\t' || c == '\n') {
                text[n++] = '\\';
                text[n++] = c == '\t' ? 't' : c == '\n' ? 'n' : '\\';
            } else {
                text[n++] = c;
            }
        }
        text[n] = '\0';
    }
    char text[2 * PATH_MAX];
};

void logLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char *format, ...) {
    if (logFd < 0) return;
    char line[4 * PATH_MAX + 256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n <= 0) return;
    const size_t length = std::min<size_t>(static_cast<size_t>(n), sizeof line - 2);
    line[length] = '\n';
    writeAll(logFd, line, length + 1);
}

bool underRoot(const char *path) {
    return rootLength > 0 && std::strncmp(path, rootPath, rootLength) == 0 &&
           (path[rootLength] == '/' || path[rootLength] == '\0');
}

// The name a descriptor refers to; empty when unknown.
void nameOfFd(int fd, char (&out)[PATH_MAX]) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, out, sizeof out - 1);
    out[n > 0 ? n : 0] = '\0';
}

// `path` made absolute against `dirFd` (or the working directory).
void absolutePath(int dirFd, const char *path, char (&out)[PATH_MAX]) {
    if (path == nullptr) {
        out[0] = '\0';
        return;
    }
    if (path[0] == '/') {
        std::snprintf(out, sizeof out, "%s", path);
        return;
    }
    char base[PATH_MAX];
    if (dirFd == AT_FDCWD) {
        if (::getcwd(base, sizeof base) == nullptr) base[0] = '\0';
    } else {
        nameOfFd(dirFd, base);
    }
    if (std::snprintf(out, sizeof out, "%s/%s", base, path) >= static_cast<int>(sizeof out))
        out[0] = '\0';  // too long to be below the root
}

uint64_t inodeOfFd(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

uint64_t inodeOfPath(const char *path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

bool isDirectoryFd(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

void parentOf(const char *path, char (&out)[PATH_MAX]) {
    std::snprintf(out, sizeof out, "%s", path);
    char *slash = std::strrchr(out, '/');
    if (slash != nullptr) *slash = '\0';
}

uint64_t hashOf(const char *text) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (; *text != '\0'; ++text) hash = (hash ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
    return hash;
}

void noteDirChange(const char *path, char kind) {
    char dir[PATH_MAX];
    parentOf(path, dir);
    tlsLastChange = kind;
    tlsLastDir = hashOf(dir);
}

// Whether the flush of `fd` is one the test asked to leave out.
bool isFlushOf(FlushKind kind, int fd, const char *name) {
    if (kind == FlushKind::None) return false;
    if (!isDirectoryFd(fd)) return kind == FlushKind::File;
    const char last = tlsLastDir == hashOf(name) ? tlsLastChange : 0;
    return (kind == FlushKind::DirAfterRename && last == 'r') ||
           (kind == FlushKind::DirAfterUnlink && last == 'u');
}

FlushKind flushKindNamed(const char *name) {
    if (name == nullptr) return FlushKind::None;
    if (std::strcmp(name, "file") == 0) return FlushKind::File;
    if (std::strcmp(name, "dir-after-rename") == 0) return FlushKind::DirAfterRename;
    if (std::strcmp(name, "dir-after-unlink") == 0) return FlushKind::DirAfterUnlink;
    return FlushKind::None;
}

// Holds the log lock and marks the thread as inside a hook. `active` is
// false for a call from inside a hook, which is then passed through.
class HookScope {
public:
    HookScope() : active_(!tlsInHook) {
        if (!active_) return;
        tlsInHook = true;
        pthread_mutex_lock(&logLock);
    }
    ~HookScope() {
        if (!active_) return;
        pthread_mutex_unlock(&logLock);
        tlsInHook = false;
    }
    HookScope(const HookScope &) = delete;
    HookScope &operator=(const HookScope &) = delete;
    bool active() const { return active_; }

private:
    bool active_;
};

__attribute__((constructor)) void startRecorder() {
    tlsInHook = true;
    const char *root = std::getenv("PIXTRIM_RECORD_ROOT");
    const char *log = std::getenv("PIXTRIM_RECORD_LOG");
    const char *data = std::getenv("PIXTRIM_RECORD_DATA");
    const char *drop = std::getenv("PIXTRIM_RECORD_DROP_FLUSH");
    if (root != nullptr && log != nullptr && data != nullptr) {
        std::snprintf(rootPath, sizeof rootPath, "%s", root);
        rootLength = std::strlen(rootPath);
        while (rootLength > 1 && rootPath[rootLength - 1] == '/') rootPath[--rootLength] = '\0';
        logFd = ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        dataFd = ::open(data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    droppedFlush = flushKindNamed(drop);
    failedFlush = flushKindNamed(std::getenv("PIXTRIM_RECORD_FAIL_FLUSH"));
    tlsInHook = false;
}

// --- opening -------------------------------------------------------------

int recordOpen(int dirFd, const char *path, int flags, mode_t mode) {
    using OpenatFn = int (*)(int, const char *, int, ...);
    static OpenatFn realOpenat = real<OpenatFn>("openat");
    HookScope scope;
    const bool changes = (flags & (O_CREAT | O_TRUNC)) != 0;
    if (!scope.active() || !changes) return realOpenat(dirFd, path, flags, mode);
    char name[PATH_MAX];
    absolutePath(dirFd, path, name);
    if (!underRoot(name)) return realOpenat(dirFd, path, flags, mode);
    struct stat before {};
    const bool existed = ::lstat(name, &before) == 0;
    const int fd = realOpenat(dirFd, path, flags, mode);
    if (fd < 0) return fd;
    const int saved = errno;
    char opened[PATH_MAX];
    nameOfFd(fd, opened);
    if (!existed) {
        logLine("create\t%s\t%llu", Escaped(opened).text, (unsigned long long)inodeOfFd(fd));
        noteDirChange(opened, 'c');
    }
    if ((flags & O_TRUNC) != 0 && existed && before.st_size > 0) {
        logLine("truncate\t%s\t%llu\t0", Escaped(opened).text, (unsigned long long)inodeOfFd(fd));
    }
    errno = saved;
    return fd;
}

mode_t modeArgument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// --- writing -------------------------------------------------------------

// Logs bytes that were written to `fd` at `offset`.
void logWrite(int fd, const char *name, off_t offset, const struct iovec *parts, int count,
              ssize_t written) {
    logLine("write\t%s\t%llu\t%lld\t%lld\t%llu", Escaped(name).text, (unsigned long long)inodeOfFd(fd),
            (long long)offset, (long long)written, (unsigned long long)dataSize);
    size_t left = static_cast<size_t>(written);
    for (int i = 0; i < count && left > 0; ++i) {
        const size_t take = std::min(left, parts[i].iov_len);
        writeAll(dataFd, parts[i].iov_base, take);
        left -= take;
    }
    dataSize += static_cast<uint64_t>(written);
}

// Where the next plain write to `fd` lands.
off_t writeOffsetOf(int fd) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0 && (status & O_APPEND) != 0) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_size : 0;
    }
    return ::lseek(fd, 0, SEEK_CUR);
}

// One write call, `explicitOffset` < 0 for the descriptor's own position.
template <class Call>
ssize_t recordWrite(int fd, const struct iovec *parts, int count, off_t explicitOffset, Call call) {
    HookScope scope;
    if (!scope.active() || fd == logFd || fd == dataFd) return call();
    char name[PATH_MAX];
    nameOfFd(fd, name);
    if (!underRoot(name)) return call();
    const off_t offset = explicitOffset >= 0 ? explicitOffset : writeOffsetOf(fd);
    const ssize_t written = call();
    if (written > 0) {
        const int saved = errno;
        logWrite(fd, name, offset, parts, count, written);
        errno = saved;
    }
    return written;
}

// --- calls on a descriptor ------------------------------------------------

template <class Call>
int recordFdCall(int fd, const char *what, Call call) {
    HookScope scope;
    if (!scope.active()) return call();
    char name[PATH_MAX];
    nameOfFd(fd, name);
    if (!underRoot(name)) return call();
    const uint64_t inode = inodeOfFd(fd);
    const bool directory = isDirectoryFd(fd);
    const bool flush = std::strcmp(what, "fsync") == 0 || std::strcmp(what, "fdatasync") == 0;
    const bool dropped = flush && isFlushOf(droppedFlush, fd, name);
    const bool failed = flush && isFlushOf(failedFlush, fd, name);
    if (flush && directory && tlsLastDir == hashOf(name)) tlsLastChange = 0;
    if (dropped) return 0;
    if (failed) {
        errno = EIO;
        return -1;
    }
    // A flush below the root is logged, not made: the model decides what a
    // power cut keeps, and the test need not wait for the disk.
    const int result = flush ? 0 : call();
    if (result != 0) return result;
    const int saved = errno;
    if (flush) {
        logLine("%s\t%s\t%llu\t%s", what, Escaped(name).text, (unsigned long long)inode,
                directory ? "dir" : "file");
    } else if (std::strcmp(what, "close") == 0) {
        logLine("close\t%s\t%llu", Escaped(name).text, (unsigned long long)inode);
    } else if (std::strcmp(what, "ftruncate") == 0) {
        struct stat st {};
        ::fstat(fd, &st);
        logLine("truncate\t%s\t%llu\t%lld", Escaped(name).text, (unsigned long long)inode, (long long)st.st_size);
    } else {
        logLine("meta\t%s\t%llu\t%s", Escaped(name).text, (unsigned long long)inode, what);
    }
    errno = saved;
    return result;
}

// --- calls on names -----------------------------------------------------

template <class Call>
int recordTwoNames(const char *what, int fromDir, const char *from, int toDir, const char *to,
                   Call call) {
    HookScope scope;
    if (!scope.active()) return call();
    char fromName[PATH_MAX];
    char toName[PATH_MAX];
    absolutePath(fromDir, from, fromName);
    absolutePath(toDir, to, toName);
    if (!underRoot(fromName) && !underRoot(toName)) return call();
    const uint64_t inode = inodeOfPath(fromName);
    const int result = call();
    if (result != 0) return result;
    const int saved = errno;
    logLine("%s\t%s\t%s\t%llu", what, Escaped(fromName).text, Escaped(toName).text, (unsigned long long)inode);
    noteDirChange(toName, 'r');
    errno = saved;
    return result;
}

template <class Call>
int recordOneName(const char *what, int dirFd, const char *path, Call call) {
    HookScope scope;
    if (!scope.active()) return call();
    char name[PATH_MAX];
    absolutePath(dirFd, path, name);
    if (!underRoot(name)) return call();
    const uint64_t inode = inodeOfPath(name);
    const int result = call();
    if (result != 0) return result;
    const int saved = errno;
    if (std::strcmp(what, "unlink") == 0 || std::strcmp(what, "rmdir") == 0 ||
        std::strcmp(what, "mkdir") == 0) {
        logLine("%s\t%s\t%llu", what, Escaped(name).text, (unsigned long long)inode);
        noteDirChange(name, std::strcmp(what, "mkdir") == 0 ? 'c' : 'u');
    } else {
        logLine("meta\t%s\t%llu\t%s", Escaped(name).text, (unsigned long long)inode, what);
    }
    errno = saved;
    return result;
}

// A call the generator does not model: logged so that it refuses the log
// instead of quietly ignoring a change.
void logUnsupported(const char *what, const char *name) {
    HookScope scope;
    if (scope.active() && underRoot(name)) logLine("unsupported\t%s\t%s", what, Escaped(name).text);
}

void logUnsupportedFd(const char *what, int fd) {
    char name[PATH_MAX];
    {
        HookScope scope;
        if (!scope.active()) return;
        nameOfFd(fd, name);
    }
    logUnsupported(what, name);
}

}  // namespace

extern "C" {

// --- opening -------------------------------------------------------------

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return recordOpen(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return recordOpen(AT_FDCWD, path, flags, mode);
}

int openat(int dirFd, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return recordOpen(dirFd, path, flags, mode);
}

int openat64(int dirFd, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return recordOpen(dirFd, path, flags, mode);
}

int creat(const char *path, mode_t mode) {
    return recordOpen(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int creat64(const char *path, mode_t mode) {
    return recordOpen(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

// --- writing -------------------------------------------------------------

ssize_t write(int fd, const void *data, size_t size) {
    const iovec part{const_cast<void *>(data), size};
    return recordWrite(fd, &part, 1, -1, [&] { return realWrite()(fd, data, size); });
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset) {
    using Fn = ssize_t (*)(int, const void *, size_t, off_t);
    static Fn fn = real<Fn>("pwrite");
    const iovec part{const_cast<void *>(data), size};
    return recordWrite(fd, &part, 1, offset, [&] { return fn(fd, data, size, offset); });
}

ssize_t pwrite64(int fd, const void *data, size_t size, off64_t offset) {
    using Fn = ssize_t (*)(int, const void *, size_t, off64_t);
    static Fn fn = real<Fn>("pwrite64");
    const iovec part{const_cast<void *>(data), size};
    return recordWrite(fd, &part, 1, offset, [&] { return fn(fd, data, size, offset); });
}

ssize_t writev(int fd, const struct iovec *parts, int count) {
    using Fn = ssize_t (*)(int, const struct iovec *, int);
    static Fn fn = real<Fn>("writev");
    return recordWrite(fd, parts, count, -1, [&] { return fn(fd, parts, count); });
}

ssize_t pwritev(int fd, const struct iovec *parts, int count, off_t offset) {
    using Fn = ssize_t (*)(int, const struct iovec *, int, off_t);
    static Fn fn = real<Fn>("pwritev");
    return recordWrite(fd, parts, count, offset, [&] { return fn(fd, parts, count, offset); });
}

int ftruncate(int fd, off_t length) {
    using Fn = int (*)(int, off_t);
    static Fn fn = real<Fn>("ftruncate");
    return recordFdCall(fd, "ftruncate", [&] { return fn(fd, length); });
}

int ftruncate64(int fd, off64_t length) {
    using Fn = int (*)(int, off64_t);
    static Fn fn = real<Fn>("ftruncate64");
    return recordFdCall(fd, "ftruncate", [&] { return fn(fd, length); });
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    using Fn = int (*)(int, int, off_t, off_t);
    static Fn fn = real<Fn>("fallocate");
    logUnsupportedFd("fallocate", fd);
    return fn(fd, mode, offset, length);
}

ssize_t copy_file_range(int in, loff_t *inOffset, int out, loff_t *outOffset, size_t length,
                        unsigned flags) {
    using Fn = ssize_t (*)(int, loff_t *, int, loff_t *, size_t, unsigned);
    static Fn fn = real<Fn>("copy_file_range");
    logUnsupportedFd("copy_file_range", out);
    return fn(in, inOffset, out, outOffset, length, flags);
}

// --- flushing ------------------------------------------------------------

int fsync(int fd) {
    using Fn = int (*)(int);
    static Fn fn = real<Fn>("fsync");
    return recordFdCall(fd, "fsync", [&] { return fn(fd); });
}

int fdatasync(int fd) {
    using Fn = int (*)(int);
    static Fn fn = real<Fn>("fdatasync");
    return recordFdCall(fd, "fdatasync", [&] { return fn(fd); });
}

int syncfs(int fd) {
    using Fn = int (*)(int);
    static Fn fn = real<Fn>("syncfs");
    HookScope scope;
    const int result = fn(fd);
    if (scope.active() && result == 0) logLine("sync");
    return result;
}

void sync() {
    using Fn = void (*)();
    static Fn fn = real<Fn>("sync");
    HookScope scope;
    fn();
    if (scope.active()) logLine("sync");
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned flags) {
    using Fn = int (*)(int, off64_t, off64_t, unsigned);
    static Fn fn = real<Fn>("sync_file_range");
    // Starts or waits for write-back of data only: never a durability
    // promise, so it makes nothing durable in the model either.
    return fn(fd, offset, length, flags);
}

int close(int fd) {
    using Fn = int (*)(int);
    static Fn fn = real<Fn>("close");
    if (fd == logFd || fd == dataFd) {
        errno = EBADF;
        return -1;
    }
    return recordFdCall(fd, "close", [&] { return fn(fd); });
}

// --- names -----------------------------------------------------------------

int rename(const char *from, const char *to) {
    using Fn = int (*)(const char *, const char *);
    static Fn fn = real<Fn>("rename");
    return recordTwoNames("rename", AT_FDCWD, from, AT_FDCWD, to, [&] { return fn(from, to); });
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
    using Fn = int (*)(int, const char *, int, const char *);
    static Fn fn = real<Fn>("renameat");
    return recordTwoNames("rename", fromDir, from, toDir, to,
                          [&] { return fn(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
    using Fn = int (*)(int, const char *, int, const char *, unsigned);
    static Fn fn = real<Fn>("renameat2");
    // An exchange swaps two names: not modelled.
    if ((flags & RENAME_EXCHANGE) != 0) {
        char name[PATH_MAX];
        absolutePath(toDir, to, name);
        logUnsupported("renameat2-exchange", name);
    }
    return recordTwoNames("rename", fromDir, from, toDir, to,
                          [&] { return fn(fromDir, from, toDir, to, flags); });
}

int link(const char *from, const char *to) {
    using Fn = int (*)(const char *, const char *);
    static Fn fn = real<Fn>("link");
    return recordTwoNames("link", AT_FDCWD, from, AT_FDCWD, to, [&] { return fn(from, to); });
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
    using Fn = int (*)(int, const char *, int, const char *, int);
    static Fn fn = real<Fn>("linkat");
    return recordTwoNames("link", fromDir, from, toDir, to,
                          [&] { return fn(fromDir, from, toDir, to, flags); });
}

int symlink(const char *target, const char *path) {
    using Fn = int (*)(const char *, const char *);
    static Fn fn = real<Fn>("symlink");
    char name[PATH_MAX];
    absolutePath(AT_FDCWD, path, name);
    logUnsupported("symlink", name);
    return fn(target, path);
}

int unlink(const char *path) {
    using Fn = int (*)(const char *);
    static Fn fn = real<Fn>("unlink");
    return recordOneName("unlink", AT_FDCWD, path, [&] { return fn(path); });
}

int unlinkat(int dirFd, const char *path, int flags) {
    using Fn = int (*)(int, const char *, int);
    static Fn fn = real<Fn>("unlinkat");
    const char *what = (flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink";
    return recordOneName(what, dirFd, path, [&] { return fn(dirFd, path, flags); });
}

int remove(const char *path) {
    using Fn = int (*)(const char *);
    static Fn fn = real<Fn>("remove");
    struct stat st {};
    const char *what = ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) ? "rmdir" : "unlink";
    return recordOneName(what, AT_FDCWD, path, [&] { return fn(path); });
}

int mkdir(const char *path, mode_t mode) {
    using Fn = int (*)(const char *, mode_t);
    static Fn fn = real<Fn>("mkdir");
    return recordOneName("mkdir", AT_FDCWD, path, [&] { return fn(path, mode); });
}

int rmdir(const char *path) {
    using Fn = int (*)(const char *);
    static Fn fn = real<Fn>("rmdir");
    return recordOneName("rmdir", AT_FDCWD, path, [&] { return fn(path); });
}

// --- metadata --------------------------------------------------------------

int fchmod(int fd, mode_t mode) {
    using Fn = int (*)(int, mode_t);
    static Fn fn = real<Fn>("fchmod");
    return recordFdCall(fd, "fchmod", [&] { return fn(fd, mode); });
}

int fchown(int fd, uid_t owner, gid_t group) {
    using Fn = int (*)(int, uid_t, gid_t);
    static Fn fn = real<Fn>("fchown");
    return recordFdCall(fd, "fchown", [&] { return fn(fd, owner, group); });
}

int futimens(int fd, const struct timespec times[2]) {
    using Fn = int (*)(int, const struct timespec *);
    static Fn fn = real<Fn>("futimens");
    return recordFdCall(fd, "futimens", [&] { return fn(fd, times); });
}

int fsetxattr(int fd, const char *key, const void *value, size_t size, int flags) {
    using Fn = int (*)(int, const char *, const void *, size_t, int);
    static Fn fn = real<Fn>("fsetxattr");
    return recordFdCall(fd, "fsetxattr", [&] { return fn(fd, key, value, size, flags); });
}

int chmod(const char *path, mode_t mode) {
    using Fn = int (*)(const char *, mode_t);
    static Fn fn = real<Fn>("chmod");
    return recordOneName("chmod", AT_FDCWD, path, [&] { return fn(path, mode); });
}

int chown(const char *path, uid_t owner, gid_t group) {
    using Fn = int (*)(const char *, uid_t, gid_t);
    static Fn fn = real<Fn>("chown");
    return recordOneName("chown", AT_FDCWD, path, [&] { return fn(path, owner, group); });
}

int lchown(const char *path, uid_t owner, gid_t group) {
    using Fn = int (*)(const char *, uid_t, gid_t);
    static Fn fn = real<Fn>("lchown");
    return recordOneName("lchown", AT_FDCWD, path, [&] { return fn(path, owner, group); });
}

int utimensat(int dirFd, const char *path, const struct timespec times[2], int flags) {
    using Fn = int (*)(int, const char *, const struct timespec *, int);
    static Fn fn = real<Fn>("utimensat");
    if (path == nullptr)
        return recordFdCall(dirFd, "utimensat", [&] { return fn(dirFd, path, times, flags); });
    return recordOneName("utimensat", dirFd, path, [&] { return fn(dirFd, path, times, flags); });
}

int setxattr(const char *path, const char *key, const void *value, size_t size, int flags) {
    using Fn = int (*)(const char *, const char *, const void *, size_t, int);
    static Fn fn = real<Fn>("setxattr");
    return recordOneName("setxattr", AT_FDCWD, path,
                         [&] { return fn(path, key, value, size, flags); });
}

int lsetxattr(const char *path, const char *key, const void *value, size_t size, int flags) {
    using Fn = int (*)(const char *, const char *, const void *, size_t, int);
    static Fn fn = real<Fn>("lsetxattr");
    return recordOneName("lsetxattr", AT_FDCWD, path,
                         [&] { return fn(path, key, value, size, flags); });
}

}  // extern "C"
