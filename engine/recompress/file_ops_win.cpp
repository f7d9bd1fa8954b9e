// File operations on Windows: UTF-8 paths turned into UTF-16 (the "\\?\"
// form when long), the replacement through MoveFileExW with write-through,
// a file's identity from its volume serial number and file index.
//
// What FileInfo holds here: `device` the volume serial number, `inode` the
// file index, `permissions` the attributes a replacement takes over (hidden,
// system, archive, not content indexed), `owner` and `group` 0 (a new file
// belongs to the user who runs the job and gets the folder's inherited
// access rules, as any file created there would), `linkCount` the number of
// names. Error codes are the system's (GetLastError).
//
// A read-only file cannot be replaced or removed by a rename or a delete
// (ERROR_ACCESS_DENIED); such a source stays as it is, and the job reports
// why. Nothing here clears the attribute: the user set it.

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "image/image_error.h"
#include "image/wide_path.h"
#include "recompress/dos_time.h"
#include "recompress/file_ops.h"

namespace pixtrim::fileops {
namespace {

constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

int lastError() {
    const DWORD error = ::GetLastError();
    return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

// Closes a handle when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid()) ::CloseHandle(h_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// CreateFileW on a UTF-8 path; on failure the handle is invalid and `error`
// set (a path that is not UTF-8 names no file).
HANDLE openPath(const std::string &path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags, int &error) {
    const auto wide = winpath::systemPath(path);
    if (!wide) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE h = ::CreateFileW(wide->c_str(), access, share, nullptr, disposition, flags, nullptr);
    error = h == INVALID_HANDLE_VALUE ? lastError() : 0;
    return h;
}

[[noreturn]] void throwError(int error) { throw ImageError(systemMessage(error)); }

FileTime fromFiletime(const FILETIME &ft) {
    const auto ticks = static_cast<int64_t>(static_cast<uint64_t>(ft.dwHighDateTime) << 32 |
                                            ft.dwLowDateTime);
    return {ticks / kTicksPerSecond - kSecondsFrom1601To1970,
            static_cast<int32_t>(ticks % kTicksPerSecond * 100)};
}

std::optional<FILETIME> toFiletime(FileTime time) {
    const int64_t since1601 = time.seconds + kSecondsFrom1601To1970;
    if (time.seconds > INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970 || since1601 < 0 ||
        time.nanoseconds < 0 || time.nanoseconds > 999'999'999)
        return std::nullopt;
    const auto ticks = static_cast<uint64_t>(since1601 * kTicksPerSecond + time.nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

FileInfo infoFrom(const BY_HANDLE_FILE_INFORMATION &in) {
    FileInfo info;
    info.size = static_cast<int64_t>(static_cast<uint64_t>(in.nFileSizeHigh) << 32 | in.nFileSizeLow);
    info.lastWrite = fromFiletime(in.ftLastWriteTime);
    info.device = in.dwVolumeSerialNumber;
    info.inode = static_cast<uint64_t>(in.nFileIndexHigh) << 32 | in.nFileIndexLow;
    info.permissions = in.dwFileAttributes & kCarriedAttributes;
    info.linkCount = in.nNumberOfLinks;
    return info;
}

std::string parentDirectory(const std::string &path) {
    const std::size_t start = fileNameStart(path);
    if (start == 0) return ".";
    // A root keeps its separator: "C:\", "\".
    if (start == 1 || (start == 3 && path[1] == ':')) return path.substr(0, start);
    return path.substr(0, start - 1);
}

bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

}  // namespace

std::string systemMessage(int error) {
    wchar_t buffer[512] = {};
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
        static_cast<DWORD>(std::size(buffer)), nullptr);
    std::wstring text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "Unknown error " + std::to_string(error);
    return winpath::narrow(text);
}

bool isNameTaken(int error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

bool isNotFound(int error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::size_t fileNameStart(const std::string &path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos) return separator + 1;
    // "C:name" names a file in the current folder of drive C.
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// CREATE_NEW never opens an existing name, and with FILE_FLAG_OPEN_REPARSE_POINT
// a link of that name is never followed.
WritableFile::WritableFile(const std::string &path) : handle_(-1) {
    int error = 0;
    const HANDLE h = openPath(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, error);
    if (h == INVALID_HANDLE_VALUE) throwError(error);
    handle_ = reinterpret_cast<intptr_t>(h);
}

WritableFile::~WritableFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void WritableFile::write(std::span<const uint8_t> bytes) {
    if (handle_ == -1) throwError(ERROR_INVALID_HANDLE);
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr))
            throwError(lastError());
        if (written == 0) throwError(ERROR_HANDLE_DISK_FULL);
        bytes = bytes.subspan(written);
    }
}

void WritableFile::flush() {
    if (handle_ == -1) throwError(ERROR_INVALID_HANDLE);
    if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) throwError(lastError());
}

void WritableFile::close() {
    if (handle_ == -1) return;
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    if (!::CloseHandle(h)) throwError(lastError());
}

// Opening for its attributes alone is not refused by another handle's
// sharing mode, so a file held open by another program can still be looked
// up. FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
std::optional<FileInfo> lookupFile(const std::string &path, int *error) {
    int code = 0;
    const Handle file(openPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, code));
    BY_HANDLE_FILE_INFORMATION in{};
    if (file.valid() && !::GetFileInformationByHandle(file.get(), &in)) code = lastError();
    if (code != 0) {
        if (error) *error = code;
        return std::nullopt;
    }
    if (error) *error = 0;
    return infoFrom(in);
}

// The job's names are not links here: the same as lookupFile.
std::optional<FileInfo> lookupEntry(const std::string &path, int *error) {
    return lookupFile(path, error);
}

// Others may read the file meanwhile, and rename or delete it (the decision
// notices), but not write to it: a file that is being written is not read.
ByteBuffer readFileWithInfo(const std::string &path, FileInfo &info, uint64_t maxBytes) {
    int error = 0;
    const Handle file(openPath(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, error));
    if (!file.valid()) throwError(error);
    // A pipe or a device under a photo's name is never read.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw ImageError("Not a regular file");
    BY_HANDLE_FILE_INFORMATION in{};
    if (!::GetFileInformationByHandle(file.get(), &in)) throwError(lastError());
    if (in.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throwError(ERROR_DIRECTORY);
    const FileInfo opened = infoFrom(in);
    if (static_cast<uint64_t>(opened.size) > maxBytes)
        throw ImageError("File too large: " + std::to_string(opened.size) + " bytes");
    info = opened;
    ByteBuffer bytes;
    try {
        // Sized from the open file, so the bytes are read once into place
        // (not cleared first); a file that grows meanwhile is still read to
        // its end.
        bytes.resize(static_cast<std::size_t>(std::max<int64_t>(info.size, 0)));
        std::size_t filled = 0;
        for (;;) {
            uint8_t more[1 << 12];
            const bool full = filled == bytes.size();
            uint8_t *into = full ? more : bytes.data() + filled;
            const DWORD room = full ? static_cast<DWORD>(sizeof more)
                                    : static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
            DWORD got = 0;
            if (!::ReadFile(file.get(), into, room, &got, nullptr)) throwError(lastError());
            if (got == 0) break;
            if (full) {
                if (bytes.size() + got > maxBytes)
                    throw ImageError("File too large: more than " + std::to_string(maxBytes) + " bytes");
                bytes.insert(bytes.end(), more, more + got);
            }
            filled += got;
        }
        bytes.resize(filled);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
    return bytes;
}

// Looked at without following a link: a link under the temporary name is
// never a leftover of ours.
StaleEntry inspectStaleEntry(const std::string &path) {
    int error = 0;
    const Handle file(openPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, error));
    if (!file.valid()) return isNotFound(error) ? StaleEntry::None : StaleEntry::Other;
    BY_HANDLE_FILE_INFORMATION in{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &in) ||
        (in.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return StaleEntry::Other;
    if (in.nFileSizeHigh == 0 && in.nFileSizeLow == 0) return StaleEntry::Empty;
    uint8_t head[2] = {};
    DWORD got = 0;
    if (!::ReadFile(file.get(), head, sizeof head, &got, nullptr) || got != 2) return StaleEntry::Other;
    return head[0] == 0xFF && head[1] == 0xD8 ? StaleEntry::Jpeg : StaleEntry::Other;
}

namespace {

// Frees what the security functions allocate.
struct LocalFreer {
    void operator()(void *p) const { ::LocalFree(p); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

// The owner of a file itself (a link is not followed); nullptr when unknown.
LocalMemory ownerOf(const std::string &path, PSID &owner) {
    owner = nullptr;
    int error = 0;
    const Handle file(openPath(path, READ_CONTROL, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, error));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!file.valid() || ::GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                           &owner, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        owner = nullptr;
        return nullptr;
    }
    return LocalMemory(descriptor);
}

// Whether `sid` is this process's user, or the owner it gives new files
// (the Administrators group for an elevated administrator).
bool isOwnSid(PSID sid) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const Handle closer(token);
    for (const TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        ::GetTokenInformation(token, which, nullptr, 0, &size);
        std::vector<uint8_t> buffer(size);
        if (size == 0 || !::GetTokenInformation(token, which, buffer.data(), size, &size)) continue;
        const PSID own = which == TokenUser ? reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid
                                            : reinterpret_cast<TOKEN_OWNER *>(buffer.data())->Owner;
        if (::EqualSid(sid, own)) return true;
    }
    return false;
}

}  // namespace

// The file's access list (DACL) goes over as the source has it: explicit
// entries, and whether it inherits from the folder. Named streams and other
// extended attributes are not copied; what the system refuses is left out.
void copyExtendedAttributes(const std::string &from, const std::string &to) {
    const auto wideFrom = winpath::systemPath(from);
    const auto wideTo = winpath::systemPath(to);
    if (!wideFrom || !wideTo) return;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(wideFrom->c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    const LocalMemory held(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!dacl || !::GetSecurityDescriptorControl(descriptor, &control, &revision)) return;
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
    ::SetNamedSecurityInfoW(const_cast<wchar_t *>(wideTo->c_str()), SE_FILE_OBJECT, what, nullptr,
                            nullptr, dacl, nullptr);
}

bool mayFollowLink(const std::string &link, const std::string &target) {
    PSID linkOwner = nullptr;
    const LocalMemory linkHeld = ownerOf(link, linkOwner);
    if (!linkOwner) return false;
    if (isOwnSid(linkOwner)) return true;
    PSID targetOwner = nullptr;
    const LocalMemory targetHeld = ownerOf(target, targetOwner);
    return targetOwner != nullptr && ::EqualSid(linkOwner, targetOwner);
}

// Only symbolic links and junctions are links here: other reparse points
// (cloud placeholders, deduplicated files) are the file itself.
std::string resolveFileLink(const std::string &path) {
    int error = 0;
    const Handle self(openPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, error));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!self.valid() ||
        !::GetFileInformationByHandleEx(self.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !isLinkTag(tag.ReparseTag))
        return path;
    const Handle target(openPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, error));
    if (!target.valid()) return path;  // leads nowhere
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            target.get(), full.data(), static_cast<DWORD>(full.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return path;
        if (length < full.size()) {
            full.resize(length);
            return winpath::fromSystemPath(full);
        }
        full.resize(length);  // the size needed, terminator included
    }
}

int removeFile(const std::string &path) {
    const auto wide = winpath::systemPath(path);
    if (!wide) return ERROR_NO_UNICODE_TRANSLATION;
    return ::DeleteFileW(wide->c_str()) ? 0 : lastError();
}

namespace {

int moveFile(const std::string &from, const std::string &to, DWORD flags) {
    const auto wideFrom = winpath::systemPath(from);
    const auto wideTo = winpath::systemPath(to);
    if (!wideFrom || !wideTo) return ERROR_NO_UNICODE_TRANSLATION;
    return ::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), flags | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastError();
}

// Replacing a file under another letter case of its name ("Photo.JPG" by
// "Photo.jpg") keeps the old spelling on some file systems (wine's, for
// one), where a rename that changes only the case is no rename at all. The
// new spelling is then reached through another name, "<name>_c", which holds
// the complete new file should the process stop in between.
void takeSpelling(const std::string &to) {
    const auto wide = winpath::systemPath(to);
    const auto wanted = winpath::widen(to.substr(fileNameStart(to)));
    if (!wide || !wanted) return;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileW(wide->c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    ::FindClose(find);
    const std::wstring actual = entry.cFileName;
    if (actual == *wanted ||
        ::CompareStringOrdinal(actual.c_str(), static_cast<int>(actual.size()), wanted->c_str(),
                               static_cast<int>(wanted->size()), TRUE) != CSTR_EQUAL)
        return;
    const std::string step = to + "_c";
    if (moveFile(to, step, 0) == 0) moveFile(step, to, 0);
}

}  // namespace

// A read-only file is never replaced: Windows refuses it, and so does this
// function where the file system alone would not (wine).
int renameReplacing(const std::string &from, const std::string &to) {
    const auto wideTo = winpath::systemPath(to);
    if (!wideTo) return ERROR_NO_UNICODE_TRANSLATION;
    const DWORD existing = ::GetFileAttributesW(wideTo->c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY))
        return ERROR_ACCESS_DENIED;
    if (const int error = moveFile(from, to, MOVEFILE_REPLACE_EXISTING)) return error;
    takeSpelling(to);
    return 0;
}

int renameNoReplace(const std::string &from, const std::string &to) { return moveFile(from, to, 0); }

// MOVEFILE_WRITE_THROUGH already waits for each rename to reach the disk; a
// folder's handle can be flushed too where the file system allows it.
int syncParentDirectory(const std::string &path) {
    int error = 0;
    const Handle folder(openPath(parentDirectory(path), GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, error));
    if (folder.valid() && !::FlushFileBuffers(folder.get())) error = lastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED)
        return 0;  // nothing more can be done for it
    return error;
}

// Opened without following a link and without sharing, so no other file is
// changed and nobody else writes to it meanwhile.
int finishReplacementFile(const std::string &path, FileTime lastWrite, const FileInfo &source) {
    const auto time = toFiletime(lastWrite);
    if (!time) return ERROR_INVALID_PARAMETER;
    int error = 0;
    const Handle file(openPath(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, error));
    if (!file.valid()) return error;
    FILE_BASIC_INFO basic{};  // zero times stay as they are
    basic.LastWriteTime.LowPart = time->dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(time->dwHighDateTime);
    const DWORD carried = source.permissions & kCarriedAttributes;
    basic.FileAttributes = carried != 0 ? carried : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic))
        return lastError();
    if (!::FlushFileBuffers(file.get())) return lastError();
    return 0;
}

std::optional<uint32_t> toDosDateTime(FileTime time) {
    const auto ft = toFiletime(time);
    SYSTEMTIME utc{}, local{};
    // The zone's rules for that date, not today's daylight-saving offset.
    if (!ft || !::FileTimeToSystemTime(&*ft, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return std::nullopt;
    return packDos({local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond});
}

std::optional<FileTime> fromDosDateTime(uint32_t dos) {
    const auto f = unpackDos(dos);
    if (!f) return std::nullopt;
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(f->year);
    local.wMonth = static_cast<WORD>(f->month);
    local.wDay = static_cast<WORD>(f->day);
    local.wHour = static_cast<WORD>(f->hour);
    local.wMinute = static_cast<WORD>(f->minute);
    local.wSecond = static_cast<WORD>(f->second);
    SYSTEMTIME utc{};
    FILETIME ft{};
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
        !::SystemTimeToFileTime(&utc, &ft))
        return std::nullopt;
    return fromFiletime(ft);
}

}  // namespace pixtrim::fileops
