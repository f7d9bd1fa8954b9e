/*
 * Carries out file operations for tests by turning UTF-8 paths into wide ones and calling the
 * Win32 W functions. Paths reach the system through sys, and names found there come back through
 * narrow. Failures show in the results, as false, an empty list, an error code or a lock that is
 * not held, so callers must check them. setLastWrite and localFileTime both count seconds from
 * 1970, so a time made by the latter can be passed to the former.
 */
#include "win_files.h"

#include <windows.h>

#include <algorithm>

#include "image/wide_path.h"

namespace wintest {
namespace {

// The result is dereferenced directly, so the path must be one that systemPath can convert.
std::wstring sys(const std::string &path) { return *pixtrim::winpath::systemPath(path); }

}  // namespace

std::string joinPath(const std::string &folder, const std::string &name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

bool makeFolder(const std::string &path) { return ::CreateDirectoryW(sys(path).c_str(), nullptr); }

std::vector<std::string> listNames(const std::string &folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileW((sys(folder) + L"\\*").c_str(), &entry);
    // A folder that cannot be searched gives the same empty list as one without entries.
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(pixtrim::winpath::narrow(name));
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

bool setLastWrite(const std::string &path, pixtrim::fileops::FileTime time) {
    const HANDLE h = ::CreateFileW(sys(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // A FILETIME counts steps of 100 ns from 1601, hence the 11,644,473,600 seconds up to 1970.
    // Seconds 1 and nanoseconds 250 give 116,444,736,010,000,002.
    const uint64_t ticks = static_cast<uint64_t>(time.seconds + 11'644'473'600LL) * 10'000'000u +
                           static_cast<uint64_t>(time.nanoseconds / 100);
    const FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool ok = ::SetFileTime(h, nullptr, nullptr, &ft);
    ::CloseHandle(h);
    return ok;
}

bool setAttributes(const std::string &path, uint32_t attributes) {
    return ::SetFileAttributesW(sys(path).c_str(), attributes);
}

uint32_t attributesOf(const std::string &path) { return ::GetFileAttributesW(sys(path).c_str()); }

bool makeHardLink(const std::string &link, const std::string &existing) {
    return ::CreateHardLinkW(sys(link).c_str(), sys(existing).c_str(), nullptr);
}

int makeFileSymlink(const std::string &link, const std::string &target) {
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (::CreateSymbolicLinkW(sys(link).c_str(), sys(target).c_str(), flags)) return 0;
    return static_cast<int>(::GetLastError());
}

pixtrim::fileops::FileTime localFileTime(int year, int month, int day, int hour, int minute,
                                         int second) {
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    local.wSecond = static_cast<WORD>(second);
    SYSTEMTIME utc{};
    FILETIME ft{};
    ::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    ::SystemTimeToFileTime(&utc, &ft);
    // The reverse of the sum in setLastWrite. In a zone one hour ahead of UTC, 1 January 1970
    // 01:00:00 gives 0 seconds.
    const int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(ft.dwHighDateTime) << 32 |
                                               ft.dwLowDateTime);
    return {ticks / 10'000'000 - 11'644'473'600LL, 0};
}

// Share mode 0 makes other attempts to open the file fail while the handle is open. A missing file
// is not created; held() is then false.
ExclusiveLock::ExclusiveLock(const std::string &path)
    : handle_(::CreateFileW(sys(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}

ExclusiveLock::~ExclusiveLock() { release(); }

bool ExclusiveLock::held() const { return handle_ != INVALID_HANDLE_VALUE; }

void ExclusiveLock::release() {
    if (held()) ::CloseHandle(handle_);
    // Marks the handle as closed, so that a second release or the destructor does not close it
    // again.
    handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace wintest
