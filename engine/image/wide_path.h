#pragma once
// Windows only: paths are UTF-8 inside the program and UTF-16 towards the
// system. A path too long for the classic 260-character limit is handed over
// in its "\\?\" form, which the system takes up to 32,767 characters long.

#include <optional>
#include <string>

namespace pixtrim::winpath {

// UTF-8 to UTF-16; nullopt for bytes that are not UTF-8.
std::optional<std::wstring> widen(const std::string &utf8);

// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string narrow(const std::wstring &wide);

// The form of `utf8` to pass to the system's wide functions: the path as it
// is while it is short, else made absolute and given the "\\?\" prefix
// (forward slashes turned into backslashes, "." and ".." resolved, as the
// system would for a short path). nullopt for bytes that are not UTF-8.
std::optional<std::wstring> systemPath(const std::string &utf8);

// The reverse for a path the system gave back: "\\?\C:\x" becomes "C:\x"
// and "\\?\UNC\server\share" becomes "\\server\share" while the result is
// short enough to be used without the prefix.
std::string fromSystemPath(const std::wstring &path);

}  // namespace pixtrim::winpath
