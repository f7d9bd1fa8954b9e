// The pure path rules under both readings: Windows ("\" and "/", drives) and
// POSIX ("/" only, ":" ordinary).

#include <deque>

#include <QTest>

#include "job/path_rules.h"

using pixtrim::PathStyle;

// Qt Test keeps each table cell in a QVariant, so the enum has to be a known metatype before
// addColumn and QFETCH can use it. The macro must stand outside any namespace, which is why it
// comes before the anonymous one and spells out pixtrim::PathStyle.
Q_DECLARE_METATYPE(pixtrim::PathStyle)

namespace {

// The style is passed to each call as an argument, so the Windows and the POSIX rows both run and
// expect the same results whatever system the test is built on.
constexpr PathStyle kWin = PathStyle::Windows;
constexpr PathStyle kPosix = PathStyle::Posix;

}  // namespace

// Qt Test pairs the slots by name: it calls X_data() once to fill a table, then X() once for each
// row. A renamed slot loses its table, and a QFETCH must repeat the column's name and type exactly
// or the test aborts at run time. No row depends on another, so rows can be added or moved freely.
class TestPathRules : public QObject {
    Q_OBJECT

private slots:
    void extension_data();
    void extension();
    void folderAndName_data();
    void folderAndName();
    void trailingSeparator_data();
    void trailingSeparator();
    void climbOneLevel_data();
    void climbOneLevel();
    void trimControls_data();
    void trimControls();
    void asciiLower();
    void drivePart_data();
    void drivePart();
    void deriveBaseDir_data();
    void deriveBaseDir();
    void displayName_data();
    void displayName();
};

// The extension runs from the last dot of the last path part to the end, with the dot and the
// letter case kept. Which characters end a path part depends on the style, so several rows come in
// Windows and POSIX pairs.
void TestPathRules::extension_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");

    QTest::newRow("win plain") << kWin << "C:\\P\\a.jpg"
                               << ".jpg";
    QTest::newRow("win case kept") << kWin << "C:\\P\\a.JpG"
                                   << ".JpG";
    QTest::newRow("win last dot") << kWin << "C:\\P\\a.tar.gz"
                                  << ".gz";
    // The last dot of the whole string sits in the folder "P.x". A plain search for it would
    // return ".x\a"; the backslash after it has to stop the search.
    QTest::newRow("win dotted folder, bare name") << kWin << "C:\\P.x\\a"
                                                  << "";
    QTest::newRow("win slash ends folder") << kWin << "C:/P.x/a"
                                           << "";
    // The second colon comes after the dot and ends the name part on Windows, so nothing is left
    // to return. The POSIX colon row below gives ".b:c" for the same tail.
    QTest::newRow("win colon ends name") << kWin << "C:a.b:c"
                                         << "";
    // A leading dot counts as the start of an extension, so a file named only ".jpg" has the
    // extension ".jpg" and not an empty one.
    QTest::newRow("win name is extension") << kWin << "C:\\P\\.jpg"
                                           << ".jpg";
    // A dot with nothing behind it is returned as ".", which keeps "a." apart from "a".
    QTest::newRow("win trailing dot") << kWin << "a."
                                      << ".";
    QTest::newRow("win empty") << kWin << ""
                               << "";
    QTest::newRow("posix plain") << kPosix << "/p/a.jpg"
                                 << ".jpg";
    QTest::newRow("posix dotted folder, bare name") << kPosix << "/p.x/a"
                                                    << "";
    QTest::newRow("posix colon ordinary") << kPosix << "/p/a.b:c"
                                          << ".b:c";
    // Under POSIX the backslash belongs to the file name "d.x\a", so the extension runs across it.
    QTest::newRow("posix backslash ordinary") << kPosix << "/p/d.x\\a"
                                              << ".x\\a";
    QTest::newRow("posix hidden jpeg") << kPosix << "/p/.h.jpg"
                                       << ".jpg";
}

void TestPathRules::extension() {
    QFETCH(PathStyle, style);
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(pixtrim::ExtractFileExt(name, style), ext);
}

// In each row, folder and file joined give the input back unchanged: the separator or drive colon
// stays with the folder and nothing is added or normalised.
void TestPathRules::folderAndName_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");

    QTest::newRow("win backslash") << kWin << "C:\\A\\b.jpg"
                                   << "C:\\A\\"
                                   << "b.jpg";
    QTest::newRow("win mixed") << kWin << "C:\\A/b.jpg"
                               << "C:\\A/"
                               << "b.jpg";
    // The colon ends the folder part and no backslash is added: "C:b.jpg" is relative to the
    // current folder of drive C, while "C:\b.jpg" would name a file in its root.
    QTest::newRow("win drive only") << kWin << "C:b.jpg"
                                    << "C:"
                                    << "b.jpg";
    QTest::newRow("win bare") << kWin << "b.jpg"
                              << ""
                              << "b.jpg";
    QTest::newRow("posix") << kPosix << "/a/b.jpg"
                           << "/a/"
                           << "b.jpg";
    QTest::newRow("posix colon") << kPosix << "C:b.jpg"
                                 << ""
                                 << "C:b.jpg";
    QTest::newRow("posix backslash") << kPosix << "a\\b.jpg"
                                     << ""
                                     << "a\\b.jpg";
}

void TestPathRules::folderAndName() {
    QFETCH(PathStyle, style);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QCOMPARE(pixtrim::ExtractFilePath(name, style), folder);
    QCOMPARE(pixtrim::ExtractFileName(name, style), file);
}

// Each name goes through both functions, so a row shows the form with a separator and the form
// without it side by side.
void TestPathRules::trailingSeparator_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("without");

    QTest::newRow("win none") << kWin << "C:\\A"
                              << "C:\\A\\"
                              << "C:\\A";
    QTest::newRow("win backslash") << kWin << "C:\\A\\"
                                   << "C:\\A\\"
                                   << "C:\\A";
    // A forward slash already counts as a separator on Windows: it is neither doubled nor turned
    // into a backslash.
    QTest::newRow("win slash") << kWin << "C:\\A/"
                               << "C:\\A/"
                               << "C:\\A";
    QTest::newRow("win drive") << kWin << "C:"
                               << "C:\\"
                               << "C:";
    // Exclude takes off one separator per call, so "C:\A\\" still ends in one. Include leaves the
    // doubled one alone.
    QTest::newRow("win only one removed") << kWin << "C:\\A\\\\"
                                          << "C:\\A\\\\"
                                          << "C:\\A\\";
    QTest::newRow("posix none") << kPosix << "/a"
                                << "/a/"
                                << "/a";
    QTest::newRow("posix slash") << kPosix << "/a/"
                                 << "/a/"
                                 << "/a";
    // The backslash is the last letter of a POSIX name, so it stays in the result and the slash
    // goes behind it.
    QTest::newRow("posix backslash is a name") << kPosix << "a\\"
                                               << "a\\/"
                                               << "a\\";
    // Excluding the separator turns the root into an empty string, which can no longer be told
    // from a path without a folder.
    QTest::newRow("posix root") << kPosix << "/"
                                << "/"
                                << "";
}

void TestPathRules::trailingSeparator() {
    QFETCH(PathStyle, style);
    QFETCH(QString, name);
    QFETCH(QString, with);
    QFETCH(QString, without);
    QCOMPARE(pixtrim::IncludeTrailingSeparator(name, style), with);
    QCOMPARE(pixtrim::ExcludeTrailingSeparator(name, style), without);
}

// A climb drops the last folder and keeps the separator before it, so the result can be climbed
// again or have a name appended directly.
void TestPathRules::climbOneLevel_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("up");

    QTest::newRow("win folder") << kWin << "C:\\A\\B\\"
                                << "C:\\A\\";
    QTest::newRow("win slash") << kWin << "C:/A/B/"
                               << "C:/A/";
    QTest::newRow("win to root") << kWin << "C:\\A\\"
                                 << "C:\\";
    // The root still has one step to go, down to the bare drive. The next row shows that the drive
    // is the end: climbing "C:" gives "C:" again, never an empty string.
    QTest::newRow("win root to drive") << kWin << "C:\\"
                                       << "C:";
    QTest::newRow("win drive stays") << kWin << "C:"
                                     << "C:";
    // With no drive and no parent in the text, the climb ends at an empty string, not at "..".
    QTest::newRow("win relative") << kWin << "A\\"
                                  << "";
    QTest::newRow("win share") << kWin << "\\\\srv\\sh\\A\\"
                               << "\\\\srv\\sh\\";
    QTest::newRow("posix folder") << kPosix << "/a/b/"
                                  << "/a/";
    QTest::newRow("posix to root") << kPosix << "/a/"
                                   << "/";
    QTest::newRow("posix root") << kPosix << "/"
                                << "";
    // The Windows row with the same input keeps "C:". Here it is an ordinary name with no
    // separator before it, so nothing remains.
    QTest::newRow("posix colon ordinary") << kPosix << "C:"
                                          << "";
}

void TestPathRules::climbOneLevel() {
    QFETCH(PathStyle, style);
    QFETCH(QString, folder);
    QFETCH(QString, up);
    QCOMPARE(pixtrim::ClimbOneLevel(folder, style), up);
}

// Blanks and control characters go from both ends only. The rows cover tab, CR, LF and the values
// 0x01 and 0x1F, the latter being the last one before the blank.
void TestPathRules::trimControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("trimmed");

    QTest::newRow("blanks") << "  /p/a.jpg  "
                            << "/p/a.jpg";
    QTest::newRow("controls") << "\t\r\n/p/a.jpg\x01\x1f"
                              << "/p/a.jpg";
    QTest::newRow("inner kept") << " /p/a b.jpg "
                                << "/p/a b.jpg";
    // U+00A0 counts as white space for QString::trimmed(), but it can be part of a real file name,
    // so it has to survive here.
    QTest::newRow("no-break space kept")
        << QString(QChar(0xA0)) + "a.jpg" << QString(QChar(0xA0)) + "a.jpg";
    QTest::newRow("only blanks") << " \t "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPathRules::trimControls() {
    QFETCH(QString, name);
    QFETCH(QString, trimmed);
    QCOMPARE(pixtrim::TrimControls(name), trimmed);
}

void TestPathRules::asciiLower() {
    // The signs sit next to the letter ranges: "@" is just before "A", "[" just after "Z" and "`"
    // just before "a". A range test off by one would turn "@" into "`" or "[" into "{".
    QCOMPARE(pixtrim::AsciiLower("A.JPG-Zz@[`"), QString("a.jpg-zz@[`"));
    // Letters outside ASCII are not folded.
    const QString umlaut = QString::fromUtf8("\xC3\x84.JPG");  // "Ä.JPG"
    // Only ".JPG" changes. QString::toLower() would also turn U+00C4 into U+00E4, so it cannot
    // stand in for this function.
    QCOMPARE(pixtrim::AsciiLower(umlaut), QString::fromUtf8("\xC3\x84.jpg"));
}

// The drive part is either a letter with its colon or a share with server and share name. It has
// no trailing separator and keeps the case and the slashes of the input.
void TestPathRules::drivePart_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("drive");

    QTest::newRow("letter") << kWin << "C:\\A\\b.jpg"
                            << "C:";
    QTest::newRow("lower letter") << kWin << "d:b.jpg"
                                  << "d:";
    QTest::newRow("digit is no drive") << kWin << "1:\\b.jpg"
                                       << "";
    QTest::newRow("share") << kWin << "\\\\srv\\sh\\A\\b.jpg"
                           << "\\\\srv\\sh";
    QTest::newRow("share slashes") << kWin << "//srv/sh/b.jpg"
                                   << "//srv/sh";
    QTest::newRow("share root") << kWin << "\\\\srv\\sh"
                                << "\\\\srv\\sh";
    // One leading backslash means the root of the current drive, which the text does not name;
    // only two of them start a share.
    QTest::newRow("rooted") << kWin << "\\A\\b.jpg"
                            << "";
    QTest::newRow("relative") << kWin << "A\\b.jpg"
                              << "";
    QTest::newRow("posix colon") << kPosix << "C:/b.jpg"
                                 << "";
    QTest::newRow("posix double slash") << kPosix << "//srv/sh/b.jpg"
                                        << "";
}

void TestPathRules::drivePart() {
    QFETCH(PathStyle, style);
    QFETCH(QString, path);
    QFETCH(QString, drive);
    QCOMPARE(pixtrim::DrivePart(path, style), drive);
}

// The expected values follow from one pass over the entries. The base starts as the named folder
// or, if that is empty, as the folder of the first entry; each entry that does not lie below the
// base makes it climb one level.
void TestPathRules::deriveBaseDir_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("baseDir");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");

    QTest::newRow("win one folder")
        << kWin << "" << QStringList{"C:\\A\\B\\1.jpg", "C:\\A\\B\\2.jpg"} << "C:\\A\\B\\";
    QTest::newRow("win siblings") << kWin << "" << QStringList{"C:\\A\\B\\1.jpg", "C:\\A\\C\\2.jpg"}
                                  << "C:\\A\\";
    // The base starts as "C:\A\B\C\" and the second entry lies outside it, so it climbs once to
    // "C:\A\B\". That still does not contain "C:\A\X\2.jpg": the result need not be a common
    // folder of all entries.
    QTest::newRow("win one level per entry")
        << kWin << "" << QStringList{"C:\\A\\B\\C\\1.jpg", "C:\\A\\X\\2.jpg"} << "C:\\A\\B\\";
    QTest::newRow("win two drives")
        << kWin << "" << QStringList{"C:\\A\\1.jpg", "D:\\2.jpg"} << "C:\\";
    // "D:" takes the base from "C:\" to "C:", and "E:" cannot take it further, since a bare drive
    // climbs to itself.
    QTest::newRow("win drive stops climbing")
        << kWin << "" << QStringList{"C:\\1.jpg", "D:\\2.jpg", "E:\\3.jpg"} << "C:";
    QTest::newRow("win relative name") << kWin << "" << QStringList{"a.jpg"} << "";
    // The comparison is exact even on Windows: "c:\A\" does not match "C:\A\", so the base climbs
    // to "C:\". DisplayName, in contrast, ignores ASCII case under this style.
    QTest::newRow("win exact case")
        << kWin << "" << QStringList{"C:\\A\\1.jpg", "c:\\A\\2.jpg"} << "C:\\";
    QTest::newRow("win named folder kept")
        << kWin << "C:\\P\\" << QStringList{"C:\\P\\1.jpg", "C:\\P\\S\\2.jpg"} << "C:\\P\\";
    // A named folder is only a starting point. "C:\Q\2.jpg" lies outside "C:\P\", so the base
    // climbs to "C:\".
    QTest::newRow("win named folder climbs")
        << kWin << "C:\\P\\" << QStringList{"C:\\P\\1.jpg", "C:\\Q\\2.jpg"} << "C:\\";
    QTest::newRow("posix one folder")
        << kPosix << "" << QStringList{"/a/b/1.jpg", "/a/b/2.jpg"} << "/a/b/";
    QTest::newRow("posix siblings")
        << kPosix << "" << QStringList{"/a/b/1.jpg", "/a/c/2.jpg"} << "/a/";
    QTest::newRow("posix one level per entry")
        << kPosix << "" << QStringList{"/a/b/c/1.jpg", "/a/x/2.jpg"} << "/a/b/";
    QTest::newRow("posix apart") << kPosix << "" << QStringList{"/a/1.jpg", "/d/2.jpg"} << "/";
    QTest::newRow("posix colon is a name") << kPosix << "" << QStringList{"/a/C:1.jpg"} << "/a/";
    QTest::newRow("posix relative name") << kPosix << "" << QStringList{"a.jpg"} << "";
    QTest::newRow("posix relative folder")
        << kPosix << "" << QStringList{"s/a.jpg", "s/b.jpg"} << "s/";
    // "s/" does not contain "/x/b.jpg", and one climb from a single relative folder leaves the
    // empty string.
    QTest::newRow("posix relative and absolute")
        << kPosix << "" << QStringList{"s/a.jpg", "/x/b.jpg"} << "";
}

void TestPathRules::deriveBaseDir() {
    QFETCH(PathStyle, style);
    QFETCH(QString, baseDir);
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    // DeriveBaseDir is given a std::deque, while the table holds a QStringList because Qt already
    // knows that as a metatype; the copy keeps the order, on which the result depends.
    const std::deque<QString> list(entries.cbegin(), entries.cend());
    QCOMPARE(pixtrim::DeriveBaseDir(list, baseDir, style), expected);
}

// The shown name is "." and a separator, then the way from the base to the file, with one ".." for
// each base folder the path does not share.
void TestPathRules::displayName_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("baseDir");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");

    QTest::newRow("win below") << kWin << "C:\\Pics\\"
                               << "C:\\Pics\\2015\\a.jpg"
                               << ".\\2015\\a.jpg";
    QTest::newRow("win beside") << kWin << "C:\\Pics\\"
                                << "C:\\Other\\b.jpg"
                                << ".\\..\\Other\\b.jpg";
    QTest::newRow("win in base") << kWin << "C:\\Pics\\"
                                 << "C:\\Pics\\a.jpg"
                                 << ".\\a.jpg";
    QTest::newRow("win empty base") << kWin << ""
                                    << "D:\\c.jpg"
                                    << ".\\D:\\c.jpg";
    // No chain of ".." leads from one drive to another, so the full path follows the ".\" prefix,
    // just as with an empty base.
    QTest::newRow("win other drive") << kWin << "C:\\Pics\\"
                                     << "D:\\c.jpg"
                                     << ".\\D:\\c.jpg";
    QTest::newRow("win drive case") << kWin << "c:\\pics\\"
                                    << "C:\\Pics\\2015\\a.jpg"
                                    << ".\\2015\\a.jpg";
    // Only ASCII letters are matched without case. U+00E4 and U+00C4 therefore count as two
    // folders, and the name goes up and down again.
    QTest::newRow("win non-ascii case differs")
        << kWin << QString::fromUtf8("C:\\\xC3\xA4\\") << QString::fromUtf8("C:\\\xC3\x84\\a.jpg")
        << QString::fromUtf8(".\\..\\\xC3\x84\\a.jpg");
    // Slashes are read as separators, but the result is written with backslashes throughout.
    QTest::newRow("win slashes read") << kWin << "C:/Pics/"
                                      << "C:/Pics/2015/a.jpg"
                                      << ".\\2015\\a.jpg";
    // The shared part is "C:\A\". The base folders "B" and "C" are left over and give two "..",
    // then the rest of the path, "X\a.jpg", follows.
    QTest::newRow("win two up") << kWin << "C:\\A\\B\\C\\"
                                << "C:\\A\\X\\a.jpg"
                                << ".\\..\\..\\X\\a.jpg";
    QTest::newRow("win root base") << kWin << "C:\\"
                                   << "C:\\A\\a.jpg"
                                   << ".\\A\\a.jpg";
    // DeriveBaseDir can end at the bare "C:", so this base must give the same name as "C:\" in the
    // row above.
    QTest::newRow("win drive base") << kWin << "C:"
                                    << "C:\\A\\a.jpg"
                                    << ".\\A\\a.jpg";
    QTest::newRow("win share") << kWin << "\\\\srv\\sh\\P\\"
                               << "\\\\SRV\\sh\\P\\Q\\a.jpg"
                               << ".\\Q\\a.jpg";
    QTest::newRow("win relative base") << kWin << "s\\"
                                       << "s\\t\\a.jpg"
                                       << ".\\t\\a.jpg";
    QTest::newRow("win relative beside") << kWin << "a\\"
                                         << "x\\b.jpg"
                                         << ".\\..\\x\\b.jpg";
    QTest::newRow("posix below") << kPosix << "/pics/"
                                 << "/pics/2015/a.jpg"
                                 << "./2015/a.jpg";
    QTest::newRow("posix beside") << kPosix << "/pics/"
                                  << "/other/b.jpg"
                                  << "./../other/b.jpg";
    QTest::newRow("posix case counts") << kPosix << "/Pics/"
                                       << "/pics/a.jpg"
                                       << "./../pics/a.jpg";
    QTest::newRow("posix empty base") << kPosix << ""
                                      << "a.jpg"
                                      << "./a.jpg";
    // The double slash is the "./" prefix followed by the untouched absolute path; collapsing it
    // would make the name look relative.
    QTest::newRow("posix empty base, absolute") << kPosix << ""
                                                << "/p/c.jpg"
                                                << ".//p/c.jpg";
    QTest::newRow("posix relative base") << kPosix << "s/"
                                         << "s/t/a.jpg"
                                         << "./t/a.jpg";
    QTest::newRow("posix relative beside") << kPosix << "a/"
                                           << "x/b.jpg"
                                           << "./../x/b.jpg";
    // "C:\x" is a single folder name here, so neither its colon nor its backslash may split it or
    // be rewritten.
    QTest::newRow("posix colon and backslash are names") << kPosix << "/p/"
                                                         << "/p/C:\\x/a.jpg"
                                                         << "./C:\\x/a.jpg";
}

void TestPathRules::displayName() {
    QFETCH(PathStyle, style);
    QFETCH(QString, baseDir);
    QFETCH(QString, path);
    QFETCH(QString, shown);
    // The base comes first here, while DeriveBaseDir takes it second. Base and path are both
    // QString, so swapping them would still compile.
    QCOMPARE(pixtrim::DisplayName(baseDir, path, style), shown);
}

QTEST_GUILESS_MAIN(TestPathRules)
#include "tst_path_rules.moc"
