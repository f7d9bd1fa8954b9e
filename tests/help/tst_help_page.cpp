// The built-in help page: its bytes as shipped, and writing it out and
// opening it (the opener is caught, no browser starts), also from a
// read-only program folder.

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include "help/help_page.h"

using namespace pixtrim;

namespace {

// Takes the place of the desktop's opener: it is registered by slot name, which is why it must be
// a QObject with a real slot. It records URLs in call order and keeps duplicates, so a test can
// count how often a page was opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> seen;
public slots:
    void open(const QUrl &url) { seen << url; }
};

// A file that is missing or can't be opened gives an empty array. Comparing that with the page
// still fails as it should, because initTestCase() has made sure the page is not empty.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The checks return from this helper only, so a failure marks the test as failed but the caller
// runs on. The bytes are flushed when `f` goes out of scope, hence before the caller's next step.
void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A folder mounted read-only onto itself for the life of the object: not
// writable even for root. Needs root and a kernel that lets it mount.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString dir) : FDir(std::move(dir)) {
        if (geteuid() != 0) return;
        // The folder first becomes a mount point of its own. The remount below then changes the
        // flags of that mount alone and leaves the rest of the file system writable.
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), FDir, FDir}) != 0) return;
        // Set before the remount is tried, so that the destructor also undoes the bind when only
        // the second step fails.
        FMounted = true;
        FReadOnly = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), FDir, FDir}) == 0;
    }
    ~ReadOnlyFolder() {
        // Runs on every way out of the test function, including a failed check or a skip. The
        // mount is therefore gone before the next init() deletes the sandbox around it.
        if (FMounted) QProcess::execute(QStringLiteral("umount"), {FDir});
    }
    // A copy would unmount the same folder a second time.
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    // False without root or when either mount failed. The caller has to ask, since the constructor
    // reports nothing.
    bool readOnly() const { return FReadOnly; }

private:
    QString FDir;
    bool FMounted = false;
    bool FReadOnly = false;
};

// Latin-1 maps each byte to the character of the same value, so nothing is lost or rejected in
// decoding. Bytes 0x80 to 0x9F don't become their Windows-1252 characters, which doesn't matter
// here as the texts searched for are ASCII.
QString Text(const QByteArray &page) { return QString::fromLatin1(page); }

// The kind of what is at `path`, links not followed, and a link's target.
QString Kind(const QString &path) {
    // lstat() sees the link itself, so a dangling link is reported as a link and not as "nothing".
    // Comparing the strings from before and after a call shows a link that was replaced as well as
    // one that points elsewhere.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("nothing");
    if (S_ISLNK(st.st_mode)) return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("FIFO");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("folder");
    return S_ISREG(st.st_mode) ? QStringLiteral("file") : QStringLiteral("other");
}

// Number of hard links to the file, or 0 when stat() fails, which can't be mistaken for the 2 that
// samePageKept() expects.
nlink_t Links(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_nlink : 0;
}

}  // namespace

// Qt Test runs the private slots: initTestCase() once, then init() before each test and again
// before each data row. Tests share the page and the catcher, but each starts with a fresh sandbox
// and an empty list of URLs.
class TstHelpPage : public QObject {
    Q_OBJECT

    QByteArray page;
    // Replacing it in init() deletes the previous folder with all it contains. The path helpers
    // below read it on each call, so they are valid only after init().
    std::unique_ptr<QTemporaryDir> sandbox;
    UrlCatcher catcher;

    QString programDir() const { return sandbox->filePath(QStringLiteral("bin")); }
    // Only a path: no test creates this file. The help page's place is derived from it.
    QString program() const { return programDir() + QStringLiteral("/pixtrim"); }
    QString besideProgram() const { return programDir() + QStringLiteral("/pixtrim.htm"); }
    // init() does not create this folder, so a test can tell from its existence whether the cache
    // was used.
    QString cacheDir() const { return sandbox->filePath(QStringLiteral("cache/Velmora/Pixtrim")); }
    QString inCache() const { return cacheDir() + QStringLiteral("/pixtrim.htm"); }
    // Turns the caught URLs into plain paths, in order and with repeats, for comparison with the
    // expected list.
    QStringList opened() const {
        QStringList paths;
        for (const QUrl &u : catcher.seen) paths << u.toLocalFile();
        return paths;
    }

private slots:
    void initTestCase() {
        page = HelpPageBytes();
        QVERIFY(!page.isEmpty());
        // From here on, file URLs passed to QDesktopServices reach the catcher's slot. The slot is
        // looked up by the name "open", so renaming it breaks this without a compile error.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    }
    // The handler refers to a member of this object and must be gone before the object is.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init() {
        sandbox = std::make_unique<QTemporaryDir>();
        QVERIFY(sandbox->isValid());
        QVERIFY(QDir().mkpath(programDir()));
        catcher.seen.clear();
    }

    // Windows-1252, CR LF, nothing after "</html>", no BOM, no charset.
    void bytesAsShipped() {
        QVERIFY(!page.startsWith("\xEF\xBB\xBF"));
        QVERIFY(page.startsWith("<!DOCTYPE HTML"));
        QVERIFY(page.endsWith("\r\n</html>"));
        QVERIFY(!page.toLower().contains("charset"));
        // Checks line ends from both sides: each LF needs a CR before it and each CR an LF after
        // it. The tests on `i` keep the look back and the look ahead inside the array. The message
        // of a failure is the byte's offset.
        for (qsizetype i = 0; i < page.size(); ++i) {
            const auto c = static_cast<unsigned char>(page[i]);
            if (c == '\n') QVERIFY2(i > 0 && page[i - 1] == '\r', qPrintable(QString::number(i)));
            if (c == '\r') QVERIFY2(i + 1 < page.size() && page[i + 1] == '\n', qPrintable(QString::number(i)));
            // Also refuses tabs, since 0x09 is below 0x20.
            QVERIFY2(c >= 0x20 || c == '\r' || c == '\n', qPrintable(QString::number(i)));
            // Bytes Windows-1252 leaves undefined, and none of UTF-8's lead bytes of umlauts.
            for (unsigned char bad : {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xC3}) QVERIFY2(c != bad, qPrintable(QString::number(i)));
        }
        // German letters partly as plain bytes, partly as entities.
        for (const char *plain : {"\xE4", "\xF6", "\xFC", "\xC4", "\xDC", "\xDF"}) QVERIFY2(page.contains(plain), plain);
        for (const char *entity : {"&auml;", "&szlig;", "&amp;", "&quot;", "&lt;", "&gt;", "&copy;"})
            QVERIFY2(page.contains(entity), entity);
        QVERIFY(page.size() > 10000 && page.size() < 14000);
    }

    void structure() {
        const QString t = Text(page);
        QVERIFY(t.contains(QStringLiteral("<title>Pixtrim - Komprimieren von Dateien</title>")));
        QVERIFY(t.contains(QStringLiteral("href=\"main.css\"")));
        QVERIFY(t.contains(QStringLiteral("bgcolor=\"#FFFFFF\"")));
        QVERIFY(t.contains(QStringLiteral("<table class=\"body_table\" width=\"100%\"")));
        QCOMPARE(t.count(QStringLiteral("<tr>")), 3);
        // The dot doesn't match a line feed, so the anchor and the title must stand on the same
        // line of the page.
        QVERIFY(t.contains(QRegularExpression(QStringLiteral("<h1><a name=\"Top\"></a>.*Pixtrim - Funktionen"))));
        QVERIFY(t.contains(QStringLiteral("Hard- und Softwareentwicklung")));
        QVERIFY(t.contains(QStringLiteral("<td width=\"1%\"")));
        // The four headings in order, three with their anchors, then an empty one.
        const QRegularExpression h2(QStringLiteral("<h2>(<a name=\"(\\w+)\"></a>)?(.*?)</h2>"));
        QStringList headings;
        // Each heading becomes "anchor|text" with inner tags stripped. Group 2 is empty without an
        // anchor, so the first entry starts with "|", and the heading with neither anchor nor text
        // becomes just "|".
        for (auto it = h2.globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            QString text = m.captured(3);
            text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            headings << m.captured(2) + QLatin1Char('|') + text;
        }
        // Comparing whole lists checks number, order, anchors and texts at once.
        QCOMPARE(headings, (QStringList{"|Komprimieren von JPG und BMP Dateien", "3|Programmstart Parameter",
                                        "4|Datensicherheit", "5|Installation", "|"}));
        QVERIFY(t.contains(QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmora\\Pixtrim")));
        QVERIFY(t.contains(QStringLiteral("Protokoll:")));
        QVERIFY(t.contains(QStringLiteral("&gt;&gt;")));
        // Every outside link opens a new window; every text sits in the page's font.
        const QRegularExpression outside(QStringLiteral("<a href=\"http[^\"]*\"([^>]*)>"));
        int links = 0;
        // The loop passes when nothing matches, so the links are counted and the count is checked
        // after it.
        for (auto it = outside.globalMatch(t); it.hasNext(); ++links)
            QCOMPARE(it.next().captured(1), QStringLiteral(" target=\"_blank\""));
        QVERIFY(links >= 2);
        // Looks for a bare opening tag not followed by one of the permitted continuations. "</h2>"
        // is among them for the sake of the empty last heading; tags with attributes are not
        // matched at all.
        QVERIFY(!t.contains(QRegularExpression(QStringLiteral("<(p|li|h1|h2)>(?!<font face=\"Arial, Helvetica, sans-serif\"|<a name|</h2>)"))));
    }

    // The English page beside it, in the same form: Windows-1252, CR LF,
    // nothing after "</html>", the same structure, anchors and logo.
    void englishPage() {
        const QByteArray en = HelpPageBytes(HelpLanguage::English);
        QVERIFY(!en.isEmpty());
        QVERIFY(en != page);
        QVERIFY(!en.startsWith("\xEF\xBB\xBF"));
        QVERIFY(en.startsWith("<!DOCTYPE HTML"));
        QVERIFY(en.endsWith("\r\n</html>"));
        QVERIFY(!en.toLower().contains("charset"));
        // Equal counts rule out a lone LF: "a\r\nb\n" would give 2 against 1. The next line does
        // the same for a lone CR.
        QCOMPARE(en.count("\n"), en.count("\r\n"));
        QCOMPARE(en.count("\r"), en.count("\r\n"));
        for (qsizetype i = 0; i < en.size(); ++i) {
            const auto c = static_cast<unsigned char>(en[i]);
            QVERIFY2(c >= 0x20 || c == '\r' || c == '\n', qPrintable(QString::number(i)));
            for (unsigned char bad : {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xC3, 0xC2})
                QVERIFY2(c != bad, qPrintable(QString::number(i)));
        }
        const QString t = Text(en);
        QVERIFY(t.contains(QStringLiteral("<title>Pixtrim - Compressing Files</title>")));
        QVERIFY(t.contains(
            QRegularExpression(QStringLiteral("<h1><a name=\"Top\"></a>.*Pixtrim - Features"))));
        QCOMPARE(t.count(QStringLiteral("<tr>")), 3);
        const QRegularExpression h2(QStringLiteral("<h2>(<a name=\"(\\w+)\"></a>)?(.*?)</h2>"));
        QStringList headings;
        for (auto it = h2.globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            QString text = m.captured(3);
            text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            headings << m.captured(2) + QLatin1Char('|') + text;
        }
        // The anchors 3, 4 and 5 must be those of the German page; only the texts differ.
        QCOMPARE(headings,
                 (QStringList{"|Compressing JPG and BMP files", "3|Program start parameters",
                              "4|Data safety", "5|Installation", "|"}));
        // The window's English captions as the page names them.
        for (const char *caption :
             {"Convert BMP to JPG files", "Include subfolders", "Start compression",
              "Target compression rate", "Save JPG optimized and progressive",
              "Change pixel limit to...", "Set pixel limit &gt;= 5120", "&quot;End&quot;"})
            QVERIFY2(t.contains(QString::fromUtf8(caption)), caption);
        QVERIFY(t.contains(QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmora\\Pixtrim")));
        const QRegularExpression logo(QStringLiteral("base64,([A-Za-z0-9+/=]+)"));
        // Compares the encoded text, so the decoding done in logo() for the German page holds for
        // this one too. Without a match the capture is empty, and logo() makes sure the German
        // side has one.
        QCOMPARE(logo.match(t).captured(1), logo.match(Text(page)).captured(1));
        const QRegularExpression outside(QStringLiteral("<a href=\"http[^\"]*\"([^>]*)>"));
        for (auto it = outside.globalMatch(t); it.hasNext();)
            QCOMPARE(it.next().captured(1), QStringLiteral(" target=\"_blank\""));
        QVERIFY(!t.contains(QRegularExpression(QStringLiteral(
            "<(p|li|h1|h2)>(?!<font face=\"Arial, Helvetica, sans-serif\"|<a name|</h2>)"))));
    }

    void logo() {
        const QRegularExpression data(QStringLiteral("<img src=\"data:image/gif;base64,([A-Za-z0-9+/=]+)\" width=\"33\" height=\"56\""));
        const auto m = data.match(Text(page));
        QVERIFY(m.hasMatch());
        // Undecodable data gives a null image of size 0 x 0, so the size check below also catches
        // a broken logo.
        const QImage gif = QImage::fromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "GIF");
        QCOMPARE(gif.size(), QSize(33, 56));
    }

    void helpFilePath_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("help");
        QTest::newRow("no extension") << "/usr/bin/pixtrim" << "/usr/bin/pixtrim.htm";
        QTest::newRow("exe") << "C:/Programme/Pixtrim/Pixtrim.exe" << "C:/Programme/Pixtrim/Pixtrim.htm";
        // Only a dot in the file name counts. Cutting at the last dot of the whole path would give
        // "/opt/pix.htm".
        QTest::newRow("dot in folder") << "/opt/pix.v2/pixtrim" << "/opt/pix.v2/pixtrim.htm";
        QTest::newRow("last extension only") << "/opt/pix.trim.bin" << "/opt/pix.trim.htm";
    }
    void helpFilePath() {
        QFETCH(QString, program);
        QFETCH(QString, help);
        QCOMPARE(HelpFilePath(program), help);
    }

    void writtenBesideProgram() {
        QCOMPARE(WriteAndOpenHelpPage(program(), cacheDir()), besideProgram());
        QCOMPARE(ReadAll(besideProgram()), page);
        QCOMPARE(opened(), QStringList{besideProgram()});
        // The cache folder must not even be created when the first place works.
        QVERIFY(!QFileInfo::exists(cacheDir()));
    }

    // A copy changed by the user is replaced, at every request.
    void changedPageRewritten() {
        WriteAll(besideProgram(), "<html>mine</html>");
        QCOMPARE(WriteAndOpenHelpPage(program(), cacheDir()), besideProgram());
        QCOMPARE(ReadAll(besideProgram()), page);
        // Changed again after a successful call, so that writing the page just once per run would
        // not pass.
        WriteAll(besideProgram(), "<html>mine again</html>");
        QCOMPARE(WriteAndOpenHelpPage(program(), cacheDir()), besideProgram());
        QCOMPARE(ReadAll(besideProgram()), page);
        QCOMPARE(opened(), (QStringList{besideProgram(), besideProgram()}));
    }

    // A folder named like the page blocks writing beside the program: the
    // user's cache gets the page, and that copy opens; the folder stays.
    void folderNamedLikePage() {
        // The subfolder keeps the blocking folder from being empty, so it can't be removed by a
        // plain rmdir, and it serves below as proof that nothing was cleared away.
        QVERIFY(QDir().mkpath(besideProgram() + QStringLiteral("/inside")));
        QCOMPARE(WriteAndOpenHelpPage(program(), cacheDir()), inCache());
        QCOMPARE(ReadAll(inCache()), page);
        QCOMPARE(opened(), QStringList{inCache()});
        QVERIFY(QFileInfo(besideProgram() + QStringLiteral("/inside")).isDir());
    }

    // The page is never written through a link, dangling or not, nor over a
    // special file: what is there stays as it is, a link's target is neither
    // created nor changed, and the cache copy opens instead. In the cache
    // folder the same holds; with both places taken nothing opens.
    void notAPlainFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inCacheFolder");
        QTest::newRow("dangling link") << "dangling link" << false;
        QTest::newRow("link to a file") << "link to a file" << false;
        QTest::newRow("link to a folder") << "link to a folder" << false;
        QTest::newRow("FIFO") << "FIFO" << false;
        QTest::newRow("dangling link in the cache folder") << "dangling link" << true;
        QTest::newRow("link to a file in the cache folder") << "link to a file" << true;
    }
    void notAPlainFile() {
        QFETCH(QString, kind);
        QFETCH(bool, inCacheFolder);
        const QString at = inCacheFolder ? inCache() : besideProgram();
        const QString target = sandbox->filePath(QStringLiteral("elsewhere.txt"));
        const QByteArray theirs("not a page of ours");
        // For the cache rows a folder blocks the place beside the program, so that the call has to
        // go on to the cache.
        if (inCacheFolder) QVERIFY(QDir().mkpath(besideProgram()));
        // Needed for the cache rows, whose folder doesn't exist yet; for the others mkpath() finds
        // the folder there and succeeds.
        QVERIFY(QDir().mkpath(QFileInfo(at).path()));
        if (kind == QLatin1String("link to a file")) WriteAll(target, theirs);
        if (kind == QLatin1String("link to a folder")) QVERIFY(QDir().mkpath(target));
        // Covers the three link kinds. For "dangling link" neither line above has created the
        // target, so the link points at nothing.
        if (kind.contains(QLatin1String("link"))) QVERIFY(QFile::link(target, at));
        if (kind == QLatin1String("FIFO")) QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
        // Both states are taken after the setup and before the call, to be compared with what is
        // there afterwards.
        const QString before = Kind(at);
        const QString targetBefore = Kind(target);

        // An empty path stands for "nothing opened" and is the expected result when both places
        // are taken.
        const QString expected = inCacheFolder ? QString() : inCache();
        QCOMPARE(WriteAndOpenHelpPage(program(), cacheDir()), expected);
        QCOMPARE(opened(), expected.isEmpty() ? QStringList{} : QStringList{expected});
        if (!expected.isEmpty()) QCOMPARE(ReadAll(expected), page);
        QCOMPARE(Kind(at), before);
        QCOMPARE(Kind(target), targetBefore);
        // Kind() would still say "file" if the target had been overwritten, so its contents are
        // compared as well.
        if (kind == QLatin1String("link to a file")) QCOMPARE(ReadAll(target), theirs);
    }

    // Asking again opens the page again, but a copy that already holds the
    // page is not rewritten (a tab may still be loading it): the same file,
    // as a second name for it shows.
    void samePageKept() {
        QCOMPARE(WriteAndOpenHelpPage(program(), cacheDir()), besideProgram());
        const QString second = sandbox->filePath(QStringLiteral("second name"));
        // A hard link raises the count to 2. If a later call put a new file in the page's place,
        // that file would have a count of 1, and the old one would live on only under the second
        // name.
        QCOMPARE(::link(QFile::encodeName(besideProgram()).constData(), QFile::encodeName(second).constData()), 0);
        for (int i = 0; i < 3; ++i) QCOMPARE(WriteAndOpenHelpPage(program(), cacheDir()), besideProgram());
        QCOMPARE(Links(besideProgram()), nlink_t{2});
        QCOMPARE(ReadAll(besideProgram()), page);
        // One opening from the first call and three from the loop.
        QCOMPARE(opened(), QStringList(4, besideProgram()));
    }

    void nowhereToWrite() {
        QVERIFY(QDir().mkpath(besideProgram()));
        // A plain file named "cache" stops the folders below it from being created, even for root,
        // who would get past mere permissions.
        WriteAll(sandbox->filePath(QStringLiteral("cache")), "a file where the cache folder would be");
        QCOMPARE(WriteAndOpenHelpPage(program(), cacheDir()), QString());
        QVERIFY(catcher.seen.isEmpty());
    }

    void readOnlyProgramFolder_data() {
        QTest::addColumn<bool>("oldPage");
        QTest::newRow("no old page: the cache copy opens") << false;
        QTest::newRow("old page: it opens as it is") << true;
    }
    void readOnlyProgramFolder() {
        QFETCH(bool, oldPage);
        const QByteArray old("<html>an old page</html>");
        // Must come before the mount, after which nothing can be written here.
        if (oldPage) WriteAll(besideProgram(), old);
        ReadOnlyFolder readOnly(programDir());
        if (!readOnly.readOnly()) QSKIP("needs root and a read-only bind mount");
        // Tries a real write instead of relying on mount's exit code. As it must fail, it leaves
        // no file behind to upset the listing below.
        QVERIFY(!QFile(programDir() + QStringLiteral("/probe")).open(QIODevice::WriteOnly));

        const QString expected = oldPage ? besideProgram() : inCache();
        QCOMPARE(WriteAndOpenHelpPage(program(), cacheDir()), expected);
        QCOMPARE(opened(), QStringList{expected});
        // The old page stays although its contents differ: in a writable folder it would be
        // replaced, as changedPageRewritten() shows.
        QCOMPARE(ReadAll(expected), oldPage ? old : page);
        QCOMPARE(QFileInfo::exists(inCache()), !oldPage);
        // Hidden entries are listed too, so a leftover temporary file would show up.
        QCOMPARE(QDir(programDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 oldPage ? QStringList{"pixtrim.htm"} : QStringList{});
    }
};

// Supplies main(). The include below it is needed because classes with Q_OBJECT are defined in
// this source file, and it has to follow them.
QTEST_MAIN(TstHelpPage)
#include "tst_help_page.moc"
