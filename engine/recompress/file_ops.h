#pragma once
// The file operations of the one-file job, kept apart so each platform gives
// its own: file_ops_posix.cpp here, a file_ops_win.cpp (MoveFileExW,
// FlushFileBuffers, FileTimeToDosDateTime, ...) on Windows. Paths are UTF-8.
//
// Functions returning `int` give 0 on success or the system's error code,
// which systemMessage() turns into the system's own text. Only the writable
// file stream throws (ImageError), since the encoder writes through it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/byte_buffer.h"
#include "image/byte_sink.h"

namespace pixtrim::fileops {

// A point in time as the file system keeps it: seconds and nanoseconds since
// 1970-01-01 00:00:00 UTC.
struct FileTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;  // 0..999'999'999
    friend bool operator==(const FileTime &, const FileTime &) = default;
};

struct FileInfo {
    int64_t size = 0;
    FileTime lastWrite;
    // Identity of the file itself, so two names can be told apart from two
    // spellings of one name (case-insensitive file systems).
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t permissions = 0;  // the mode's permission bits (07777)
    uint32_t owner = 0;        // user and group ids (POSIX)
    uint32_t group = 0;
    uint64_t linkCount = 1;  // names the file has (hard links)
};

// True when both describe the same file in the same state: the same file
// (device and inode), the same size and the same last-write time. A file
// replaced under its name, or rewritten in place, differs.
inline bool sameFileState(const FileInfo &a, const FileInfo &b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.lastWrite == b.lastWrite;
}

// The system's text for an error code (strerror on POSIX).
std::string systemMessage(int error);

// True when `error` says that a name is already taken / names no file.
bool isNameTaken(int error);
bool isNotFound(int error);

// Offset of the file-name part in `path`: just after the last separator.
std::size_t fileNameStart(const std::string &path);

// A new file, created empty and open for writing. An existing entry of that
// name (a file, or a link that would lead the writes elsewhere) is never
// reused: creation then fails. Every failure throws ImageError with the
// system's text.
// The destructor closes a file that is still open and ignores any error.
class WritableFile final : public ByteSink {
public:
    explicit WritableFile(const std::string &path);
    ~WritableFile() override;
    WritableFile(const WritableFile &) = delete;
    WritableFile &operator=(const WritableFile &) = delete;

    void write(std::span<const uint8_t> bytes) override;  // all bytes, or throws
    void flush();  // the data written so far to stable storage, or throws
    void close();  // throws when the close reports an error

private:
    intptr_t handle_;
};

// Size, last-write time and identity of one path; nullopt (and `error` set
// when given) when it cannot be looked up. Symbolic links are followed.
std::optional<FileInfo> lookupFile(const std::string &path, int *error = nullptr);

// Like lookupFile, but a symbolic link is described itself, not followed:
// whether anything at all holds the name, a dangling link included. Where
// the system offers no such distinction it is lookupFile.
std::optional<FileInfo> lookupEntry(const std::string &path, int *error = nullptr);

// The whole file and, taken from the open file itself, its size, date and
// identity: the state of exactly the bytes returned. Only a regular file is
// read (a FIFO or a device put in a photo's place never blocks the job), and
// only one of at most `maxBytes`. Throws ImageError with the system's text,
// "Not a regular file", or "File too large: N bytes".
ByteBuffer readFileWithInfo(const std::string &path, FileInfo &info,
                            uint64_t maxBytes = UINT64_MAX);

// What stands under the name where a job is about to create its temporary
// file: nothing, an empty regular file (what a run of ours that was stopped
// right after creating it leaves), a regular file beginning like a JPEG
// (ours only when its headers are our encoder's: the job decides), or
// something else, which is the user's and must stay.
enum class StaleEntry { None, Empty, Jpeg, Other };
StaleEntry inspectStaleEntry(const std::string &path);

// Copies the extended attributes of `from` (tags, access control lists) onto
// the new file `to` (not following a link there); what the system refuses
// is left out.
void copyExtendedAttributes(const std::string &from, const std::string &to);

// Whether a job may follow the symbolic link `link` to `target`: only when
// the link belongs to the user running the job or to the target's owner, so
// a link planted by another user in a shared folder never leads a job run
// by someone else (root) to that user's choice of file.
bool mayFollowLink(const std::string &link, const std::string &target);

// When the last component of `path` is a symbolic link: the full path of the
// file it leads to, every link resolved. Otherwise (also for a link that
// leads nowhere) `path` itself.
std::string resolveFileLink(const std::string &path);

int removeFile(const std::string &path);

// Renames `from` to `to`, atomically replacing a file named `to`.
int renameReplacing(const std::string &from, const std::string &to);

// Renames `from` to `to` only while `to` is free; a taken name fails with an
// error for which isNameTaken() is true, and nothing is changed.
int renameNoReplace(const std::string &from, const std::string &to);

// Flushes the directory holding `path`, so renames and removals in it
// survive a power cut.
int syncParentDirectory(const std::string &path);

// Makes the new file at `path` ready to take a source's place: gives it the
// source's owner and group (as far as the system lets this process set them;
// what it refuses stays as created), its permission bits and the given
// last-write time (the last-access time stays), and flushes data and
// metadata to stable storage. Does not follow a symbolic link in the last
// component, so it changes no other file.
int finishReplacementFile(const std::string &path, FileTime lastWrite, const FileInfo &source);

// The 2-second DOS date-time form (see dos_time.h) in local time.
// toDosDateTime rounds an odd second down; nullopt when the local year lies
// outside 1980..2107. fromDosDateTime gives nullopt for a value whose fields
// name no date and time.
std::optional<uint32_t> toDosDateTime(FileTime time);
std::optional<FileTime> fromDosDateTime(uint32_t dos);

}  // namespace pixtrim::fileops
