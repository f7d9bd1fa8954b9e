/*
 * Cuts, compares and joins job paths by scanning QStrings, with the PathStyle argument deciding
 * which characters separate names. ExtractFilePath and ExtractFileName cut at the same delimiter,
 * so their results joined give the input back. DeriveBaseDir shortens a starting folder by
 * repeated climbing, while DisplayName compares drive parts first and folder names second. No
 * state is kept between calls.
 */
#include "job/path_rules.h"

#include <algorithm>

#include <QStringList>

namespace pixtrim {

namespace {

// Index of the last name delimiter, or -1.
qsizetype LastDelimiter(const QString &name, PathStyle style) {
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (IsNameDelimiter(name[i], style)) return i;
    }
    // Callers add 1, so -1 becomes 0: left(0) is then empty and mid(0) is the whole name.
    return -1;
}

bool IsAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool SameName(const QString &a, const QString &b, PathStyle style) {
    if (style == PathStyle::Posix) return a == b;
    // Only A-Z fold, so names differing in the case of an accented letter stay different.
    return AsciiLower(a) == AsciiLower(b);
}

// The folder names of `path`: its folder part without a trailing separator,
// split at the separators. What stands before the first separator (a drive,
// or nothing for a rooted path) is not a name; in a relative path it is.
QStringList FolderComponents(const QString &path, PathStyle style) {
    const QString folder = ExcludeTrailingSeparator(ExtractFilePath(path, style), style);
    QStringList parts;
    qsizetype start = 0;
    // Runs one past the end so that the last name, which no separator follows, is appended too. An
    // empty folder still yields one empty part, which front() and removeFirst() below rely on.
    for (qsizetype i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || IsPathSeparator(folder[i], style)) {
            parts.append(folder.mid(start, i - start));
            start = i + 1;
        }
    }
    // "C:\A\B\x.jpg" splits into "C:", "A", "B" and loses "C:"; "A\x.jpg" keeps "A"; a bare
    // "x.jpg" loses its single empty part and has no folders.
    const bool relative = DrivePart(path, style).isEmpty() && !parts.front().isEmpty();
    if (!relative) parts.removeFirst();
    return parts;
}

}  // namespace

QChar PathSeparator(PathStyle style) {
    return style == PathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

bool IsPathSeparator(QChar c, PathStyle style) {
    if (c == QLatin1Char('/')) return true;
    return style == PathStyle::Windows && c == QLatin1Char('\\');
}

bool IsNameDelimiter(QChar c, PathStyle style) {
    return IsPathSeparator(c, style) || (style == PathStyle::Windows && c == QLatin1Char(':'));
}

QString ExtractFileExt(const QString &name, PathStyle style) {
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == QLatin1Char('.')) return name.mid(i);
        // A dot in a folder name is no extension: "a.b/c" stops at the "/" and gives an empty
        // result.
        if (IsNameDelimiter(name[i], style)) break;
    }
    return {};
}

QString ExtractFilePath(const QString &name, PathStyle style) {
    return name.left(LastDelimiter(name, style) + 1);
}

QString ExtractFileName(const QString &name, PathStyle style) {
    return name.mid(LastDelimiter(name, style) + 1);
}

QString IncludeTrailingSeparator(const QString &name, PathStyle style) {
    if (!name.isEmpty() && IsPathSeparator(name.back(), style)) return name;
    return name + PathSeparator(style);
}

QString ExcludeTrailingSeparator(const QString &name, PathStyle style) {
    if (!name.isEmpty() && IsPathSeparator(name.back(), style)) return name.chopped(1);
    return name;
}

QString ClimbOneLevel(const QString &folder, PathStyle style) {
    // Without dropping the separator first, "/a/b/" would be cut after its own last character and
    // never get shorter. "/a/" gives "/", and "/" gives an empty string.
    return ExtractFilePath(ExcludeTrailingSeparator(folder, style), style);
}

QString TrimControls(const QString &name) {
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && name[first].unicode() <= 32) ++first;
    while (last > first && name[last - 1].unicode() <= 32) --last;
    // A name made only of such characters leaves first equal to last, hence an empty result.
    return name.mid(first, last - first);
}

QString AsciiLower(const QString &text) {
    QString lowered = text;
    for (QChar &c : lowered) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return lowered;
}

QString DrivePart(const QString &path, PathStyle style) {
    if (style == PathStyle::Posix) return {};
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == QLatin1Char(':')) {
        return path.left(2);
    }
    if (path.size() >= 2 && IsPathSeparator(path[0], style) && IsPathSeparator(path[1], style)) {
        // "\\server\share": up to the separator after the share name.
        qsizetype i = 2;
        while (i < path.size() && !IsPathSeparator(path[i], style)) ++i;
        // Steps over the separator after the server name: in "\\srv\pics\a.jpg" i goes from 5 to
        // 6, the next loop stops at 10, and left(10) is "\\srv\pics".
        if (i < path.size()) ++i;
        while (i < path.size() && !IsPathSeparator(path[i], style)) ++i;
        return path.left(i);
    }
    return {};
}

QString DeriveBaseDir(const std::deque<QString> &list, const QString &baseDir, PathStyle style) {
    // An empty prefix never counts as a match.
    const auto beginsWith = [](const QString &text, const QString &prefix) {
        return !prefix.isEmpty() && text.startsWith(prefix);
    };
    QString base = baseDir;
    if (base.isEmpty() && !list.empty()) base = ExtractFilePath(list.front(), style);
    QString common = base;
    for (const QString &entry : list) {
        // With base "/p/a/", the entry "/p/b/2.jpg" does not match and common becomes "/p/". Once
        // empty, common stays empty.
        if (!beginsWith(entry, common)) common = ClimbOneLevel(common, style);
    }
    return beginsWith(base, common) ? common : QString();
}

QString DisplayName(const QString &baseDir, const QString &path, PathStyle style) {
    const QChar sep = PathSeparator(style);
    const QString dot = QStringLiteral(".") + sep;
    if (baseDir.isEmpty()) return dot + path;

    // No number of ".." steps leads from one drive to another.
    if (!SameName(DrivePart(baseDir, style), DrivePart(path, style), style)) return dot + path;

    // baseDir needs its trailing separator here, or its last folder would be taken for a file name
    // and dropped.
    const QStringList baseParts = FolderComponents(baseDir, style);
    const QStringList pathParts = FolderComponents(path, style);
    qsizetype common = 0;
    const qsizetype shorter = std::min(baseParts.size(), pathParts.size());
    while (common < shorter && SameName(baseParts[common], pathParts[common], style)) ++common;

    QString relative;
    // From "/p/a/" to "/p/b/2.jpg" one name is shared, so one ".." leaves "a", then "b" is
    // entered: "./../b/2.jpg".
    for (qsizetype i = common; i < baseParts.size(); ++i) relative += QStringLiteral("..") + sep;
    for (qsizetype i = common; i < pathParts.size(); ++i) relative += pathParts[i] + sep;
    return dot + relative + ExtractFileName(path, style);
}

}  // namespace pixtrim
