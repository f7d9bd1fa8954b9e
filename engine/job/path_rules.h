#pragma once
// String rules for the paths of a job, written once for both path readings:
// - Windows: "\" is the separator, "/" is accepted too, ":" ends a drive; a
//   path may begin with a drive part ("C:" or "\\server\share"); folder names
//   are compared without regard to ASCII case.
// - POSIX: "/" is the only separator, ":" is an ordinary character, there is
//   no drive part; folder names are compared exactly.
// Everything here is pure string work; nothing touches the file system.
// Functions without a style argument elsewhere use the platform's style.

#include <deque>

#include <QChar>
#include <QString>

namespace pixtrim {

enum class PathStyle { Windows, Posix };

#ifdef Q_OS_WIN
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The separator this style writes: "\" or "/".
QChar PathSeparator(PathStyle style);

// A folder separator: "\" or "/" on Windows, "/" on POSIX.
bool IsPathSeparator(QChar c, PathStyle style);

// Where a folder part ends: the separators, plus ":" on Windows.
bool IsNameDelimiter(QChar c, PathStyle style);

// The text from the last "." after the last name delimiter, the "." included;
// empty when there is no such ".".
QString ExtractFileExt(const QString &name, PathStyle style = kNativePathStyle);

// The name cut after its last name delimiter (the delimiter kept); empty when
// there is none.
QString ExtractFilePath(const QString &name, PathStyle style = kNativePathStyle);

// What follows the last name delimiter.
QString ExtractFileName(const QString &name, PathStyle style = kNativePathStyle);

// Appends the style's separator unless the name already ends with a separator.
// An empty name becomes the separator alone.
QString IncludeTrailingSeparator(const QString &name, PathStyle style = kNativePathStyle);

// Removes one trailing separator, if there is one.
QString ExcludeTrailingSeparator(const QString &name, PathStyle style = kNativePathStyle);

// One folder up: one trailing separator removed, then cut after the last name
// delimiter ("C:\A\" -> "C:\", "C:\" -> "C:", "C:" -> "C:", "A\" -> "").
QString ClimbOneLevel(const QString &folder, PathStyle style = kNativePathStyle);

// Leading and trailing characters with codes up to 32 removed.
QString TrimControls(const QString &name);

// "A"-"Z" lowered; every other character unchanged.
QString AsciiLower(const QString &text);

// The drive part on Windows: "C:" for a path that begins with a letter and a
// colon, "\\server\share" for a network path, empty otherwise. Always empty
// on POSIX.
QString DrivePart(const QString &path, PathStyle style = kNativePathStyle);

// The job's base folder from a non-empty list: when baseDir is empty it starts
// as the first entry's folder part; then it climbs one level for every entry
// that does not begin with it (exact comparison). Returns the new base folder.
QString DeriveBaseDir(const std::deque<QString> &list, const QString &baseDir, PathStyle style);

// "." + separator + the path of `path` relative to `baseDir`. With an empty
// base folder, or when the two lie on different drives, the relative path is
// `path` itself. Drives and folder names compare as the style reads them
// (ASCII case ignored on Windows, exact on POSIX).
QString DisplayName(const QString &baseDir, const QString &path, PathStyle style);

}  // namespace pixtrim
