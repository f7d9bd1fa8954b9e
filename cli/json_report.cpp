#include "json_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "job/native_name.h"

namespace pixtrim::batch {

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the
// rest as UTF-8.
QByteArray Quoted(const QString &text) {
    QByteArray out("\"");
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += QStringLiteral("\\u%1").arg(byte, 4, 16, QLatin1Char('0')).toLatin1();
        } else {
            out += c;
        }
    }
    return out + '"';
}

QByteArray Number(int64_t n) { return QByteArray::number(static_cast<qlonglong>(n)); }

QByteArray Bool(bool b) { return b ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); }

QByteArray Entry(const ReportEntry &e) {
    const bool encoded = e.newSize.has_value();
    return "{\"path\": " + Quoted(e.path) + ", \"outcome\": " + Quoted(OutcomeWord(e.result)) +
           ", \"reason\": " + (e.reason ? Quoted(*e.reason) : QByteArrayLiteral("null")) +
           ", \"old_size\": " + Number(e.oldSize) +
           ", \"new_size\": " + (encoded ? Number(*e.newSize) : QByteArrayLiteral("null")) +
           ", \"width\": " + Number(e.width) + ", \"height\": " + Number(e.height) +
           ", \"new_width\": " + (encoded ? Number(e.newWidth) : QByteArrayLiteral("null")) +
           ", \"new_height\": " + (encoded ? Number(e.newHeight) : QByteArrayLiteral("null")) +
           ", \"halved\": " + Bool(e.halved) + "}";
}

}  // namespace

std::vector<ReportEntry> ReportEntries(const BatchHost &host) {
    std::vector<ReportEntry> entries;
    entries.reserve(host.records().size());
    for (const BatchHost::FileRecord &r : host.records()) {
        const JobOutcome &o = r.outcome;
        ReportEntry e;
        e.path = r.path;
        e.result = r.result;
        e.reason = r.reason;
        e.oldSize = std::max<int64_t>(o.sizeBefore, 0);
        if (o.newSize != JobOutcome::kNoFile) e.newSize = o.newSize;
        e.width = o.width;
        e.height = o.height;
        e.newWidth = o.newWidth;
        e.newHeight = o.newHeight;
        e.halved = o.halved;
        entries.push_back(std::move(e));
    }
    return entries;
}

QString OutcomeWord(FileResult result) {
    switch (result) {
        case FileResult::Replaced:
            return QStringLiteral("replaced");
        case FileResult::Kept:
            return QStringLiteral("kept");
        case FileResult::AlreadyDone:
            return QStringLiteral("already done");
        case FileResult::Unchanged:
            return QStringLiteral("unchanged");
        case FileResult::Unreadable:
            return QStringLiteral("not readable");
        case FileResult::Failed:
            return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

QByteArray ReportJson(bool dryRun, const std::vector<ReportEntry> &files, const BatchTotals &t) {
    QByteArray out = "{\"dry_run\": " + Bool(dryRun) + ",\n\"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += (i == 0 ? "\n" : ",\n") + Entry(files[i]);
    }
    out += "],\n\"totals\": {\"files\": " + Number(t.handedOver) +
           ", \"replaced\": " + Number(t.replaced) + ", \"kept\": " + Number(t.kept) +
           ", \"already done\": " + Number(t.alreadyDone) +
           ", \"unchanged\": " + Number(t.unchanged) +
           ", \"not readable\": " + Number(t.unreadable) + ", \"failed\": " + Number(t.failed) +
           ", \"folders not readable\": " + Number(t.foldersNotReadable) +
           ", \"bytes_before\": " + Number(t.bytesBefore) +
           ", \"bytes_after\": " + Number(t.bytesAfter) + "}}\n";
    return out;
}

namespace {

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Closes a descriptor when it goes out of scope (unless released first).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes it now: 0, or the error closing reported.
    int close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_;
};

// Writes all of `bytes`: 0, or the system's error.
int WriteAll(int fd, const QByteArray &bytes) {
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        at += n;
        left -= n;
    }
    return 0;
}

// The file a link named `path` leads to, so that the report is written
// through it and the link stays; `path` itself when it is no link.
std::string Destination(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

QString WriteReportFile(const QString &path, const QByteArray &json) {
    const std::string target = Destination(NativeFromName(path));
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : target.substr(0, slash);
    // A temporary beside the report, created anew (never one already there).
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return SystemText(errno);
    }
    if (fd < 0) return SystemText(EEXIST);
    Descriptor file(fd);
    // The bytes reach the disk before the name does: after a crash the
    // report is the old one or the whole new one.
    int error = WriteAll(file.get(), json);
    if (error == 0 && ::fsync(file.get()) != 0) error = errno;
    if (const int closed = file.close(); error == 0) error = closed;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return SystemText(error);
    }
    // The rename itself made durable; a folder that cannot be synced (some
    // file systems refuse) leaves the report written all the same.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        Descriptor folderFd(dir);
        ::fsync(folderFd.get());
    }
    return QString();
}

}  // namespace pixtrim::batch
