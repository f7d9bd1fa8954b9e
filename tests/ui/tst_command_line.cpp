// Names from the command line and from drops reach the job unchanged: names
// that look like Qt's options, bytes that are not UTF-8. The program's own
// set-up keeps the window left to right whatever the options say.

#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTest>
#include <QUrl>

#include "command_line.h"
#include "job/native_name.h"
#include "scale_dpi.h"

using namespace pixtrim;

namespace {

// The argv the test program was started with, as the window's program sees it.
std::vector<std::string> g_args{"pixtrim", "-reverse", "-style", "Fusion", "bad\xff\xfe.jpg", "dir\xe4",
                                "Ärger Öl", "-x.jpg"};
QStringList g_names;

}  // namespace

class TstCommandLine : public QObject {
    Q_OBJECT
private slots:
    void namesUnchanged() {
        QCOMPARE(g_names.size(), 7);
        QCOMPARE(g_names[0], QStringLiteral("-reverse"));
        QCOMPARE(g_names[1], QStringLiteral("-style"));
        QCOMPARE(g_names[2], QStringLiteral("Fusion"));
        QCOMPARE(NativeFromName(g_names[3]), std::string("bad\xff\xfe.jpg"));
        QCOMPARE(NativeFromName(g_names[4]), std::string("dir\xe4"));
        QCOMPARE(g_names[5], QStringLiteral("Ärger Öl"));
        QCOMPARE(g_names[6], QStringLiteral("-x.jpg"));
    }

    void leftToRight() {
        QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Pixtrim"));
        QCOMPARE(QApplication::organizationName(), QStringLiteral("Velmora"));
    }

    // Qt's own dialogs (folder browser, input box) in German.
    void germanDialogs() {
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
            QSKIP("qt6-translations-l10n is not installed");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    }

    void dropUrls_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("native");
        QTest::newRow("plain") << QUrl::fromLocalFile(QStringLiteral("/tmp/a b.jpg")) << QByteArray("/tmp/a b.jpg");
        QTest::newRow("umlauts") << QUrl::fromLocalFile(QStringLiteral("/tmp/Bäume.jpg"))
                                 << QByteArray("/tmp/B\xc3\xa4ume.jpg");
        QTest::newRow("not UTF-8") << QUrl(QStringLiteral("file:///tmp/bad%FF%FE.jpg")) << QByteArray("/tmp/bad\xff\xfe.jpg");
        QTest::newRow("percent sign") << QUrl(QStringLiteral("file:///tmp/100%25.jpg")) << QByteArray("/tmp/100%.jpg");
    }
    void dropUrls() {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, native);
        QCOMPARE(QByteArray::fromStdString(NativeFromName(NameFromFileUrl(url))), native);
    }
};

int main(int, char *[]) {
    PrepareHighDpi();
    std::vector<char *> argv;
    for (std::string &a : g_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(g_args.size());
    g_names = CommandLineNames(argc, argv.data());
    QApplication app(argc, argv.data());
    // A German system, whatever the machine's language: Qt's dialogs in German.
    qputenv("PIXTRIM_LANGUAGE", "de");
    ConfigureApplication(app);
    TstCommandLine test;
    char *testArgv[] = {argv[0], nullptr};
    return QTest::qExec(&test, 1, testArgv);
}

#include "tst_command_line.moc"
