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

bool IsFile(const QString &path) { return QFileInfo(path).isFile(); }

// Deletes an old copy (a failure leaves it), then writes the page if no file
// is there. Through a temporary file, so no half-written page is left behind.
// True when a file is at `path` afterwards.
bool PlacePage(const QString &path) {
    if (IsFile(path)) QFile::remove(path);
    if (!IsFile(path) && !QFileInfo(path).exists()) {
        const QByteArray page = HelpPageBytes();
        QSaveFile out(path);
        out.setDirectWriteFallback(false);
        if (!page.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(page) == page.size())
            out.commit();
    }
    return IsFile(path);
}

}  // namespace

QByteArray HelpPageBytes() {
    InitHelpResources();
    QFile page(QStringLiteral(":/HTM/Hilfe"));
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

QString WriteAndOpenHelpPage(const QString &programPath, const QString &fallbackDir) {
    QString path = HelpFilePath(programPath);
    if (!PlacePage(path)) {
        path.clear();
        if (!fallbackDir.isEmpty() && QDir().mkpath(fallbackDir)) {
            const QString fallback = QDir(fallbackDir).filePath(QFileInfo(HelpFilePath(programPath)).fileName());
            if (PlacePage(fallback)) path = fallback;
        }
    }
    if (path.isEmpty()) return {};
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return path;
}

}  // namespace pixtrim
