#include "image/wide_path.h"

#include <windows.h>

#include <climits>

namespace pixtrim::winpath {
namespace {

// Below this length a path works without the prefix everywhere, folders
// included (a folder's name must leave room for an 8.3 file name).
constexpr std::size_t kShortPath = 248;

const std::wstring kPrefix = L"\\\\?\\";
const std::wstring kUncPrefix = L"\\\\?\\UNC\\";

bool startsWith(const std::wstring &s, const std::wstring &head) {
    return s.compare(0, head.size(), head) == 0;
}

}  // namespace

std::optional<std::wstring> widen(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int bytes = static_cast<int>(utf8.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, wide.data(),
                              length) != length)
        return std::nullopt;
    return wide;
}

std::string narrow(const std::wstring &wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int chars = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), chars, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), chars, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::optional<std::wstring> systemPath(const std::string &utf8) {
    auto wide = widen(utf8);
    if (!wide || wide->size() < kShortPath || startsWith(*wide, kPrefix)) return wide;
    // GetFullPathNameW takes long paths; it resolves "." and ".." and turns
    // forward slashes into backslashes, which the prefixed form no longer does.
    const DWORD needed = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;  // the system will report what is wrong with it
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return wide;
    full.resize(length);
    if (startsWith(full, kPrefix) || startsWith(full, L"\\\\.\\")) return full;
    if (startsWith(full, L"\\\\")) return kUncPrefix + full.substr(2);
    return kPrefix + full;
}

std::string fromSystemPath(const std::wstring &path) {
    std::wstring plain = path;
    if (startsWith(path, kUncPrefix)) {
        plain = L"\\\\" + path.substr(kUncPrefix.size());
    } else if (startsWith(path, kPrefix) && path.size() >= kPrefix.size() + 2 &&
               path[kPrefix.size() + 1] == L':') {
        plain = path.substr(kPrefix.size());
    }
    return narrow(plain.size() < kShortPath ? plain : path);
}

}  // namespace pixtrim::winpath
