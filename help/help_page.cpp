#include "help_page.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

// The page lives in this static library; register it before use.
static void InitHelpResources() { Q_INIT_RESOURCE(help); }

namespace pixtrim {

namespace {

// What is at a path, links not followed.
enum class Entry { Nothing, PlainFile, Other };

Entry EntryAt(const QString &path) {
    const QFileInfo info(path);
    if (info.isSymLink()) return Entry::Other;  // dangling or not
    if (!info.exists()) return Entry::Nothing;
    return info.isFile() ? Entry::PlainFile : Entry::Other;
}

// A plain file already holding exactly `page`.
bool HoldsPage(const QString &path, const QByteArray &page) {
    if (QFileInfo(path).size() != page.size()) return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == page;
}

// Puts the page at `path` unless something other than a plain file is
// there: never through a link (dangling or not, its target is no file of
// ours), never over a folder or a special file. A copy that already holds
// the page is left alone (a browser tab may be reading it); another one is
// deleted (a failure leaves it) and the page written through a temporary
// file, so no half-written page is left behind. True when a plain file is at
// `path` afterwards.
bool PlacePage(const QString &path, const QByteArray &page) {
    switch (EntryAt(path)) {
    case Entry::Other: return false;
    case Entry::PlainFile:
        if (HoldsPage(path, page)) return true;
        QFile::remove(path);
        break;
    case Entry::Nothing: break;
    }
    if (EntryAt(path) == Entry::Nothing && !page.isEmpty()) {
        QSaveFile out(path);
        out.setDirectWriteFallback(false);
        if (out.open(QIODevice::WriteOnly) && out.write(page) == page.size()) out.commit();
    }
    return EntryAt(path) == Entry::PlainFile;
}

}  // namespace

QByteArray HelpPageBytes(HelpLanguage language) {
    InitHelpResources();
    QFile page(language == HelpLanguage::English ? QStringLiteral(":/HTM/Help")
                                                 : QStringLiteral(":/HTM/Hilfe"));
    if (!page.open(QIODevice::ReadOnly)) return {};
    return page.readAll();
}

QString HelpFilePath(const QString &programPath) {
    const QFileInfo info(programPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".htm"));
}

QString WriteAndOpenHelpPage(const QString &programPath, const QString &fallbackDir,
                             HelpLanguage language) {
    const QByteArray page = HelpPageBytes(language);
    QString path = HelpFilePath(programPath);
    if (!PlacePage(path, page)) {
        path.clear();
        if (!fallbackDir.isEmpty() && QDir().mkpath(fallbackDir)) {
            const QString fallback = QDir(fallbackDir).filePath(QFileInfo(HelpFilePath(programPath)).fileName());
            if (PlacePage(fallback, page)) path = fallback;
        }
    }
    if (path.isEmpty()) return {};
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return path;
}

}  // namespace pixtrim
