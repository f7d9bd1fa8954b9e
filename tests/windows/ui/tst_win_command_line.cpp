// Names from the command line and from drops on Windows: the wide command
// line gives every name as the shell passed it (umlauts, a character outside
// the ANSI code page, blanks, names that look like Qt's options), and a
// dropped file's URL gives its Windows path. The program's own set-up keeps
// the window left to right whatever the options say.
//
// Started as: tst_win_command_line [-o FILE,txt] NAME... where the names are
// those of kExpected (CMakeLists.txt passes them).

#include <QApplication>
#include <QTest>
#include <QUrl>

#include "command_line.h"
#include "scale_dpi.h"

using namespace pixtrim;

namespace {

const QStringList kExpected{
    QStringLiteral("-reverse"),         QStringLiteral("-style"),
    QStringLiteral("Fusion"),           QStringLiteral("Ärger Öl.jpg"),
    QStringLiteral("Pfeil \u27AD.jpg"), QStringLiteral("C:\\Bilder mit Leerzeichen\\Bäume")};
QStringList g_names;

}  // namespace

class TstWinCommandLine : public QObject {
    Q_OBJECT
private slots:
    void namesUnchanged() { QCOMPARE(g_names, kExpected); }

    void leftToRight() {
        QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Pixtrim"));
        QCOMPARE(QApplication::organizationName(), QStringLiteral("Velmora"));
    }

    void dropUrls_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QUrl::fromLocalFile(QStringLiteral("C:/Bilder/a b.jpg"))
                               << QStringLiteral("C:/Bilder/a b.jpg");
        QTest::newRow("umlauts and symbol")
            << QUrl::fromLocalFile(QStringLiteral("C:/Bilder/Bäume \u27AD.jpg"))
            << QStringLiteral("C:/Bilder/Bäume \u27AD.jpg");
        QTest::newRow("percent sign") << QUrl(QStringLiteral("file:///C:/Bilder/100%25.jpg"))
                                      << QStringLiteral("C:/Bilder/100%.jpg");
        QTest::newRow("share") << QUrl::fromLocalFile(QStringLiteral("//server/fotos/x.jpg"))
                               << QStringLiteral("//server/fotos/x.jpg");
        QTest::newRow("not a file")
            << QUrl(QStringLiteral("https://example.org/x.jpg")) << QString();
    }
    void dropUrls() {
        QFETCH(QUrl, url);
        QFETCH(QString, name);
        QCOMPARE(NameFromFileUrl(url), name);
    }
};

int main(int argc, char *argv[]) {
    PrepareHighDpi();
    QStringList names = CommandLineNames(argc, argv);
    // The results file for Qt Test, when asked for, comes first.
    QList<QByteArray> testArgs{QByteArray(argv[0])};
    if (names.size() >= 2 && names.first() == QLatin1String("-o")) {
        testArgs << "-o" << names[1].toLocal8Bit();
        names.remove(0, 2);
    }
    g_names = names;
    QApplication app(argc, argv);
    qputenv("PIXTRIM_LANGUAGE", "de");  // a German system, whatever wine's language
    ConfigureApplication(app);
    TstWinCommandLine test;
    std::vector<char *> testArgv;
    for (QByteArray &a : testArgs) testArgv.push_back(a.data());
    return QTest::qExec(&test, static_cast<int>(testArgv.size()), testArgv.data());
}

#include "tst_win_command_line.moc"
