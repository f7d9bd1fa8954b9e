// Collection over real folder trees: what is taken, in which order, and the
// base folder that goes with it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "deep_folders.h"
#include "job/collection.h"
#include "job/native_name.h"
#include "job/path_rules.h"

namespace {

using pixtrim::CollectSwitches;
using pixtrim::FileList;

// "name:size" entries; a name ending in "/" is a folder.
void MakeTree(const QString &root, const QStringList &entries) {
    // This helper must stay void, because a failing QVERIFY expands to a plain return. That return
    // leaves the helper, not the test that called it.
    for (const QString &entry : entries) {
        // The only way to get a folder with nothing in it. Folders that hold files come into being
        // with those files.
        if (entry.endsWith('/')) {
            QVERIFY(QDir(root).mkpath(entry));
            continue;
        }
        // The last colon splits the entry, so a name may hold colons itself. "a.jpg:100000" gives
        // the name "a.jpg" and the size 100000.
        const qsizetype colon = entry.lastIndexOf(':');
        const QString path = root + '/' + entry.left(colon);
        // Parent folders are made on the way: "a/deep/d.jpg:70000" needs no entries for "a/" or
        // "a/deep/".
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the length is set and no picture data is written, so these tests rest on name and
        // size alone. The size is read as 64 bits because largeFileSize() asks for more than 32
        // bits can hold.
        QVERIFY(file.resize(entry.mid(colon + 1).toLongLong()));
    }
}

// The list with `prefix` cut from every entry that starts with it.
QStringList Relative(const FileList &list, const QString &prefix) {
    // An entry outside the prefix stays whole, so a path from the wrong place shows up in the
    // comparison instead of being cut to something plausible. With an empty prefix every entry
    // comes back unchanged, which the tests on relative names use.
    QStringList names;
    for (const QString &path : list) {
        names << (path.startsWith(prefix) ? path.mid(prefix.size()) : path);
    }
    return names;
}

// Creates the folders and the file of `bytes`, a path relative to `root` given
// as the system sees it, `size` bytes long (sparse).
bool MakeNativeFile(const QString &root, const std::string &bytes, off_t size) {
    // Plain system calls take the bytes as they are. Going through QFile would put a name
    // conversion between the test and the disk, and that conversion is what the test is about.
    std::string path = pixtrim::NativeFromName(root) + '/';
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Makes each parent in turn: for "d\xFF/.h\xFF/x.jpg" first "d\xFF", then "d\xFF/.h\xFF".
        // The result is ignored because a folder may exist from an earlier file. If one is really
        // missing, the open below fails.
        if (bytes[i] == '/') ::mkdir((path + bytes.substr(0, i)).c_str(), 0755);
    }
    path += bytes;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, size) == 0;
    // close() stands first so that the descriptor is released even when setting the size failed.
    return ::close(fd) == 0 && sized;
}

// The list as the system sees it, relative to `root` + "/".
QList<QByteArray> NativeRelative(const FileList &list, const QString &root) {
    // The comparison is made on bytes, not on QStrings, so the expected values need not know how a
    // byte that is not UTF-8 is held inside a QString.
    const std::string prefix = pixtrim::NativeFromName(root) + '/';
    QList<QByteArray> names;
    for (const QString &path : list) {
        const std::string native = pixtrim::NativeFromName(path);
        names << QByteArray::fromStdString(native.starts_with(prefix) ? native.substr(prefix.size())
                                                                      : native);
    }
    return names;
}

// The order is sub-folders, BMP, PNG. JPEG has no switch here: with all three false, ".jpg" files
// are still collected.
CollectSwitches Switches(bool subDir, bool bmp, bool png) {
    CollectSwitches switches;
    switches.withSubDir = subDir;
    switches.withBmp = bmp;
    switches.withPng = png;
    return switches;
}

// One folder holding the usual mix of names, cases and sizes.
const QStringList kMixedFolder = {
    "a.jpg:100000", "b.JPG:70000", "c.jpeg:100000",    "d.jpg:65536", "e.bmp:100000",
    "f.PnG:100000", "g.jpg:65535", "h.JPG.txt:100000", "i.jpg:65537", "j.bmp:65536",
};

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in "_data" is not a test but fills the
// table for the slot of the same name, which then runs once per row. Each run builds its own
// temporary folder, so no row sees the files of another.
class TestCollection : public QObject {
    Q_OBJECT

private slots:
    void scanOneFolder_data();
    void scanOneFolder();
    void addFilesOneKind();
    void scanTree_data();
    void scanTree();
    void namedItems_data();
    void namedItems();
    void namedAsGiven_data();
    void namedAsGiven();
    void namedBrokenLinkNotItsNeighbour();
    void namedFolderSetsBase_data();
    void namedFolderSetsBase();
    void fileDroppedWithItsFolder();
    void relativeNames();
    void largeFileSize();
    void linksToFiles();
    void linkLoopEnds_data();
    void linkLoopEnds();
    void unreadableFolderSkipped();
    void folderPathTooLong();
    void displayNamesOfACollection();
    void namesNotUtf8_data();
    void namesNotUtf8();
};

void TestCollection::scanOneFolder_data() {
    QTest::addColumn<bool>("bmp");
    QTest::addColumn<bool>("png");
    QTest::addColumn<QStringList>("expected");

    // A scan wants more than 64 KiB: i.jpg with 65537 bytes is in, d.jpg with exactly 65536 and
    // g.jpg with 65535 are out. c.jpeg and h.JPG.txt fail on the extension, which must be "jpg" in
    // either case and stand last.
    QTest::newRow("jpeg only") << false << false << QStringList{"a.jpg", "b.JPG", "i.jpg"};
    // Each kind is sorted by itself and appended as a block, so e.bmp follows i.jpg although its
    // name sorts earlier. j.bmp has exactly 65536 bytes and stays out, so the size rule holds for
    // BMP too.
    QTest::newRow("bmp after jpeg")
        << true << false << QStringList{"a.jpg", "b.JPG", "i.jpg", "e.bmp"};
    QTest::newRow("png after jpeg")
        << false << true << QStringList{"a.jpg", "b.JPG", "i.jpg", "f.PnG"};
    QTest::newRow("jpeg, bmp, png")
        << true << true << QStringList{"a.jpg", "b.JPG", "i.jpg", "e.bmp", "f.PnG"};
}

void TestCollection::scanOneFolder() {
    QFETCH(bool, bmp);
    QFETCH(bool, png);
    QFETCH(QStringList, expected);
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), kMixedFolder);

    FileList list;
    const QString dir = sandbox.path() + '/';
    pixtrim::ScanDir(list, dir, Switches(false, bmp, png));
    QCOMPARE(Relative(list, dir), expected);

    // Without a trailing separator the same entries, spelt with one.
    FileList bare;
    pixtrim::ScanDir(bare, sandbox.path(), Switches(false, bmp, png));
    QCOMPARE(bare, list);
}

void TestCollection::addFilesOneKind() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), kMixedFolder);
    const QString dir = sandbox.path() + '/';

    // AddFiles must append and leave what is there alone. "earlier" does not start with the
    // sandbox path, so Relative() passes it through. j.bmp is missing from the result because the
    // size limit applies at this level as well.
    FileList list{"earlier"};
    pixtrim::AddFiles(list, dir, "bmp");
    QCOMPARE(Relative(list, dir), (QStringList{"earlier", "e.bmp"}));
}

void TestCollection::scanTree_data() {
    QTest::addColumn<bool>("subDir");
    QTest::addColumn<QStringList>("expected");

    // A hidden file counts like any other, while hidden folders are not entered: neither
    // .hid/h.jpg nor a/.hid/h.jpg appears in either row.
    QTest::newRow("own files only") << false << QStringList{".dot.jpg", "z.jpg", "m.bmp"};
    // A folder's files come first, JPEG before BMP, then each sub-folder in name order is finished
    // before the next begins: a, a/deep, then b. The folder x.jpg is not taken as a file despite
    // its name, but it is entered. "empty" adds nothing.
    QTest::newRow("depth first, after the parent's files")
        << true << QStringList{".dot.jpg", "z.jpg",        "m.bmp",    "a/a1.jpg",
                               "a/a2.bmp", "a/deep/d.jpg", "b/b1.jpg", "x.jpg/inside.jpg"};
}

void TestCollection::scanTree() {
    QFETCH(bool, subDir);
    QFETCH(QStringList, expected);
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(),
             {"z.jpg:70000", ".dot.jpg:70000", "m.bmp:70000", "a/a1.jpg:70000", "a/a2.bmp:70000",
              "a/deep/d.jpg:70000", "b/b1.jpg:70000", ".hid/h.jpg:70000", "a/.hid/h.jpg:70000",
              "empty/", "x.jpg/inside.jpg:70000"});

    FileList list;
    const QString dir = sandbox.path() + '/';
    pixtrim::ScanDir(list, dir, Switches(subDir, true, false));
    QCOMPARE(Relative(list, dir), expected);
}

void TestCollection::namedItems_data() {
    QTest::addColumn<QStringList>("names");  // relative to the sandbox, joined to its path
    QTest::addColumn<bool>("png");
    QTest::addColumn<QStringList>("expected");

    // The limit differs from that of a scan: d.jpg with exactly 65536 bytes is taken when named,
    // yet left out when its folder is scanned. Sharing one comparison between both ways in would
    // break one of the tests.
    QTest::newRow("64 KiB exactly is enough")
        << QStringList{"d.jpg"} << false << QStringList{"d.jpg"};
    QTest::newRow("one byte less is not") << QStringList{"g.jpg"} << false << QStringList{};
    QTest::newRow("case of the name kept") << QStringList{"b.JPG"} << false << QStringList{"b.JPG"};
    QTest::newRow("png while off") << QStringList{"f.PnG"} << false << QStringList{};
    QTest::newRow("png while on") << QStringList{"f.PnG"} << true << QStringList{"f.PnG"};
    // PNG is on here, to show that one switch does not let the other kind in.
    QTest::newRow("bmp while off") << QStringList{"e.bmp"} << true << QStringList{};
    QTest::newRow("other extension")
        << QStringList{"c.jpeg", "h.JPG.txt"} << false << QStringList{};
    // Names that lead nowhere are passed over, with or without a fitting extension.
    QTest::newRow("missing") << QStringList{"nothing.jpg", "nothing"} << false << QStringList{};
    // Items keep the order in which they were named. Sorting happens only within a scanned folder,
    // so i.jpg may come before a.jpg.
    QTest::newRow("given order") << QStringList{"i.jpg", "a.jpg", "d.jpg"} << false
                                 << QStringList{"i.jpg", "a.jpg", "d.jpg"};
    // Being a folder counts before the extension does, so x.jpg is scanned and its content is
    // listed.
    QTest::newRow("folder named like a jpeg")
        << QStringList{"x.jpg"} << false << QStringList{"x.jpg/in.jpg"};
    // The sub-folder switch is off in this test, so sub/deeper/t.jpg stays out even though "sub"
    // was named outright.
    QTest::newRow("folder: own files only")
        << QStringList{"sub"} << false << QStringList{"sub/s.jpg"};
}

void TestCollection::namedItems() {
    QFETCH(QStringList, names);
    QFETCH(bool, png);
    QFETCH(QStringList, expected);
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), kMixedFolder);
    MakeTree(sandbox.path(), {"x.jpg/in.jpg:70000", "sub/s.jpg:70000", "sub/deeper/t.jpg:70000"});
    const QString root = sandbox.path() + '/';
    QStringList full;
    for (const QString &name : names) full << root + name;

    FileList list;
    QString baseDir = "stale";
    pixtrim::AddNamedItems(list, baseDir, full, Switches(false, false, png));
    QCOMPARE(Relative(list, root), expected);
}

// Names relative to the current folder, as a shell passes them: a name with
// blanks at its ends is the file of that name when one bears it, never its
// trimmed neighbour; only a name that names nothing is trimmed.
void TestCollection::namedAsGiven_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");

    const QStringList both{"x.jpg:70000", "x.jpg :70000"};
    // "x.jpg " does not end in ".jpg": nothing qualifies, and never its neighbour.
    QTest::newRow("trailing blank, neighbour too") << both << "x.jpg " << QStringList{};
    QTest::newRow("plain name, blank neighbour") << both << "x.jpg" << QStringList{"x.jpg"};
    // The blank is in front, so the name still ends in ".jpg" and the file qualifies under its
    // full name.
    QTest::newRow("leading blank")
        << QStringList{" lead.jpg:70000"} << " lead.jpg" << QStringList{" lead.jpg"};
    QTest::newRow("leading blank, neighbour too")
        << QStringList{" lead.jpg:70000", "lead.jpg:70000"} << " lead.jpg"
        << QStringList{" lead.jpg"};
    QTest::newRow("named nothing: trimmed")
        << QStringList{"x.jpg:70000"} << "x.jpg " << QStringList{"x.jpg"};
    QTest::newRow("controls, named nothing: trimmed") << QStringList{"x.jpg:70000"} << "\tx.jpg\r\n"
                                                      << QStringList{"x.jpg"};
    // Existence decides whether a name is trimmed, not whether the file qualifies. " s.jpg" exists
    // with 100 bytes and is too small, and s.jpg with 70000 bytes must not step in for it.
    QTest::newRow("small file as given: not its neighbour")
        << QStringList{" s.jpg:100", "s.jpg:70000"} << " s.jpg" << QStringList{};
    QTest::newRow("folder with a trailing blank")
        << QStringList{"f /in.jpg:70000", "f/other.jpg:70000"} << "f " << QStringList{"f /in.jpg"};
    // Trimming leaves an empty name. It must not be read as the current folder, or x.jpg would be
    // collected.
    QTest::newRow("blanks only") << QStringList{"x.jpg:70000"} << " \t" << QStringList{};
}

void TestCollection::namedAsGiven() {
    QFETCH(QStringList, tree);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), tree);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(sandbox.path()));
    FileList list;
    QString baseDir;
    pixtrim::AddNamedItems(list, baseDir, {name}, Switches(false, false, false));
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // later tests inside a folder that is about to be removed.
    QDir::setCurrent(before);
    QCOMPARE(Relative(list, QString()), expected);
}

// A broken link that bears the name as given is that name: nothing is taken,
// and never the trimmed neighbour.
void TestCollection::namedBrokenLinkNotItsNeighbour() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), {"x.jpg:70000"});
    const QString link = sandbox.path() + QStringLiteral("/x.jpg ");
    // The target is never created. A check that follows links would report this name as absent,
    // and the name would then be trimmed to x.jpg, which does exist and is large enough.
    QVERIFY(QFile::link(sandbox.path() + QStringLiteral("/gone.jpg"), link));
    FileList list;
    QString baseDir;
    pixtrim::AddNamedItems(list, baseDir, {link}, Switches(false, false, false));
    QCOMPARE(Relative(list, sandbox.path() + '/'), QStringList{});
}

void TestCollection::namedFolderSetsBase_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("baseBefore");  // after collection, relative to the sandbox
    QTest::addColumn<QString>("baseAfter");   // after DeriveBaseDir

    // Files alone set no base during collection. It is derived afterwards from the folder the
    // files share.
    QTest::newRow("files of one folder") << QStringList{"p/a.jpg", "p/b.jpg"} << ""
                                         << "p/";
    // The first folder named wins, here q although p sorts before it. Deriving then has to climb,
    // because p/a.jpg lies outside q/.
    QTest::newRow("two folders: the first") << QStringList{"q", "p"} << "q/"
                                            << "";
    // A file named before the folder does not claim the base; the first folder does, wherever it
    // stands in the list.
    QTest::newRow("file, then folder") << QStringList{"q/c.jpg", "p"} << "p/"
                                       << "";
    // The separator is not doubled: "p/" and "p" both give the base "p/".
    QTest::newRow("folder with trailing separator") << QStringList{"p/"} << "p/"
                                                    << "p/";
    QTest::newRow("file and its sub-folder's file") << QStringList{"p/a.jpg", "p/s/d.jpg"} << ""
                                                    << "p/";
}

void TestCollection::namedFolderSetsBase() {
    QFETCH(QStringList, names);
    QFETCH(QString, baseBefore);
    QFETCH(QString, baseAfter);
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(),
             {"p/a.jpg:70000", "p/b.jpg:70000", "p/s/d.jpg:70000", "q/c.jpg:70000"});
    const QString root = sandbox.path() + '/';
    QStringList full;
    for (const QString &name : names) full << root + name;

    FileList list;
    // A leftover value must not survive the call, not even when only files are named and no folder
    // replaces it.
    QString baseDir = "stale";
    pixtrim::AddNamedItems(list, baseDir, full, Switches(false, false, false));
    // An empty cell means two things in this table: before deriving it stands for an empty base,
    // after deriving for the sandbox itself, as root already ends in a separator.
    QCOMPARE(baseDir, baseBefore.isEmpty() ? QString() : root + baseBefore);
    QVERIFY(!list.empty());
    pixtrim::DeriveBaseDir(list, baseDir);
    // Two sibling folders climb to the sandbox itself.
    QCOMPARE(baseDir, root + baseAfter);
}

void TestCollection::fileDroppedWithItsFolder() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), {"p/a.jpg:70000", "p/b.jpg:70000"});
    const QString root = sandbox.path() + '/';

    FileList list;
    QString baseDir;
    pixtrim::AddNamedItems(list, baseDir, {root + "p", root + "p/a.jpg"},
                           Switches(true, false, false));
    // Duplicates are kept. p/a.jpg arrives once through its folder and once by its own name.
    QCOMPARE(Relative(list, root), (QStringList{"p/a.jpg", "p/b.jpg", "p/a.jpg"}));
    QCOMPARE(baseDir, root + "p/");
}

void TestCollection::relativeNames() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), {"p/a.jpg:70000", "p/s/b.jpg:70000", "c.jpg:70000", "e f.jpg:70000"});
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(sandbox.path()));
    // A guard, since any QCOMPARE below may return early. It is declared after the sandbox and so
    // runs before the sandbox is removed.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });

    FileList list;
    QString baseDir;
    // Blanks and control characters around a name are dropped; inside it they stay.
    pixtrim::AddNamedItems(list, baseDir, {" \tc.jpg\r\n\x1f", "p", "  e f.jpg "},
                           Switches(true, false, false));
    QCOMPARE(Relative(list, QString()), (QStringList{"c.jpg", "p/a.jpg", "p/s/b.jpg", "e f.jpg"}));
    // The base is spelt the way the folder was named, so a relative name gives a relative base.
    QCOMPARE(baseDir, QString("p/"));
    pixtrim::DeriveBaseDir(list, baseDir);
    // c.jpg has no folder part, so the only base common to all entries is the empty one.
    // DisplayName still puts "./" in front.
    QCOMPARE(baseDir, QString());
    QCOMPARE(pixtrim::DisplayName(baseDir, "p/s/b.jpg"), QString("./p/s/b.jpg"));
}

void TestCollection::largeFileSize() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    // Sparse: 4 GiB + 100 bytes would read as 100 bytes through a 32-bit size.
    MakeTree(sandbox.path(), {"huge.jpg:4294967396"});
    // Cut to 32 bits the size would be 4294967396 - 4294967296 = 100, below the limit, and the
    // file would be missing from the list.
    const QString dir = sandbox.path() + '/';

    FileList scanned;
    pixtrim::ScanDir(scanned, dir, Switches(false, false, false));
    QCOMPARE(Relative(scanned, dir), QStringList{"huge.jpg"});
    // Checked separately because named files are held to a limit of their own, as namedItems()
    // shows.
    FileList named;
    QString baseDir;
    pixtrim::AddNamedItems(named, baseDir, {dir + "huge.jpg"}, Switches(false, false, false));
    QCOMPARE(Relative(named, dir), QStringList{"huge.jpg"});
}

void TestCollection::linksToFiles() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    // The targets end in ".bin", so a file can qualify only by the name of its link.
    MakeTree(sandbox.path(), {"data/big.bin:70000", "data/small.bin:100", "p/"});
    const QString dir = sandbox.path() + "/p/";
    QVERIFY(QFile::link(sandbox.path() + "/data/big.bin", dir + "big.jpg"));
    QVERIFY(QFile::link(sandbox.path() + "/data/small.bin", dir + "small.jpg"));
    QVERIFY(QFile::link(sandbox.path() + "/data/missing.bin", dir + "broken.jpg"));

    FileList list;
    pixtrim::ScanDir(list, dir, Switches(true, false, false));
    // The size that counts is the target's. big.jpg leads to 70000 bytes; small.jpg leads to 100
    // bytes and is dropped, and broken.jpg leads to nothing.
    QCOMPARE(Relative(list, dir), QStringList{"big.jpg"});
}

void TestCollection::linkLoopEnds_data() {
    QTest::addColumn<QStringList>("links");  // "link=target", both relative to the sandbox
    QTest::addColumn<QStringList>("expected");

    // p/loop is p again, which the scan has already entered, so it adds nothing. Without that
    // memory the scan would go on into p/loop/loop and further.
    QTest::newRow("link to itself")
        << QStringList{"p/loop=p"} << QStringList{"p/a.jpg", "p/s/b.jpg", "p/t/c.jpg"};
    QTest::newRow("link to the parent")
        << QStringList{"p/s/up=p"} << QStringList{"p/a.jpg", "p/s/b.jpg", "p/t/c.jpg"};
    // The scan goes p, p/s, then p/s/x, which is really p/t and yields c.jpg. There y leads back
    // to p/s and is skipped. When p/t itself comes up it has been visited, so c.jpg is not listed
    // a second time.
    QTest::newRow("two links into each other")
        << QStringList{"p/s/x=p/t", "p/t/y=p/s"}
        << QStringList{"p/a.jpg", "p/s/b.jpg", "p/s/x/c.jpg"};
    // Sub-folders are taken in the order r, s, t. The link r comes first and claims the folder,
    // and t is then skipped although it is the real name.
    QTest::newRow("link to a sibling: once, by the first name")
        << QStringList{"p/r=p/t"} << QStringList{"p/a.jpg", "p/r/c.jpg", "p/s/b.jpg"};
}

void TestCollection::linkLoopEnds() {
    QFETCH(QStringList, links);
    QFETCH(QStringList, expected);
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), {"p/a.jpg:70000", "p/s/b.jpg:70000", "p/t/c.jpg:70000"});
    const QString root = sandbox.path() + '/';
    for (const QString &link : links) {
        const QStringList parts = link.split('=');
        // QFile::link takes the target first, so the two halves of "link=target" are passed in
        // reverse.
        QVERIFY(QFile::link(root + parts[1], root + parts[0]));
    }

    FileList list;
    pixtrim::ScanDir(list, root + "p", Switches(true, false, false));
    QCOMPARE(Relative(list, root), expected);
}

void TestCollection::unreadableFolderSkipped() {
    if (geteuid() == 0) QSKIP("permissions do not bind root");
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), {"a.jpg:70000", "locked/l.jpg:70000", "z/z.jpg:70000"});
    const QString locked = sandbox.path() + "/locked";
    // With no permissions left the folder still appears in its parent, so the scan finds it and
    // fails only on entering it.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions{}));
    // The rights have to be back before the sandbox is destroyed, or its removal could not empty
    // the folder. Being declared later, the guard runs first.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(
            locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });

    FileList list;
    const QString dir = sandbox.path() + '/';
    pixtrim::FolderProblems problems;
    pixtrim::ScanDir(list, dir, Switches(true, false, false), &problems);
    // "locked" sorts between the sandbox's own files and z, so z/z.jpg in the list proves that the
    // scan went on after the failure.
    QCOMPARE(Relative(list, dir), (QStringList{"a.jpg", "z/z.jpg"}));
    QCOMPARE(problems.size(), size_t{1});
    // The folder is reported in full and with a closing separator.
    QCOMPARE(problems[0].folder, dir + "locked/");
    QCOMPARE(problems[0].reason, QString::fromLocal8Bit(std::strerror(EACCES)));
}

// A folder whose path is longer than the system takes cannot be entered,
// also for root: it is named with the reason, and the scan goes on.
void TestCollection::folderPathTooLong() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), {"a.jpg:70000", "z/z.jpg:70000"});
    // 30 levels of 200-letter names: far beyond PATH_MAX.
    const std::string below = pixtrim::testsupport::makeDeepFolders(
        pixtrim::NativeFromName(sandbox.path()), std::string(200, 'd'), 30);
    QVERIFY(!below.empty());
    // 30 levels of 200 letters and a separator make about 6030 characters below the sandbox.
    const QString deepest = sandbox.path() + '/' + QString::fromStdString(below);

    FileList list;
    const QString dir = sandbox.path() + '/';
    pixtrim::FolderProblems problems;
    pixtrim::ScanDir(list, dir, Switches(true, false, false), &problems);
    QCOMPARE(Relative(list, dir), (QStringList{"a.jpg", "z/z.jpg"}));
    // One problem, not one per level: what lies below the first folder that cannot be entered is
    // never reached.
    QCOMPARE(problems.size(), size_t{1});
    // Which level fails depends on the length of the sandbox's own path, so the test asks only for
    // some folder on the way down that is longer than 4096 characters.
    QVERIFY(deepest.startsWith(problems[0].folder));
    QVERIFY(problems[0].folder.size() > 4096);
    QCOMPARE(problems[0].reason, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));

    // QTemporaryDir cannot remove what its paths cannot reach; rm walks
    // the tree through descriptors.
    QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), sandbox.path()}), 0);
}

void TestCollection::displayNamesOfACollection() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    MakeTree(sandbox.path(), {"p/a.jpg:70000", "p/2015/b.jpg:70000", "q/c.jpg:70000"});
    const QString root = sandbox.path() + '/';

    FileList list;
    QString baseDir;
    pixtrim::AddNamedItems(list, baseDir, {root + "p", root + "q/c.jpg"},
                           Switches(true, false, false));
    // Collection leaves the base at p/, the only folder named. q/c.jpg lies outside it, so
    // deriving climbs to the sandbox, and each display name then shows its folder.
    pixtrim::DeriveBaseDir(list, baseDir);
    QCOMPARE(baseDir, root);
    QStringList shown;
    for (const QString &path : list) shown << pixtrim::DisplayName(baseDir, path);
    QCOMPARE(shown, (QStringList{"./p/a.jpg", "./p/2015/b.jpg", "./q/c.jpg"}));
}

void TestCollection::namesNotUtf8_data() {
    QTest::addColumn<QList<QByteArray>>("names");  // named items; none: scan the sandbox
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<QStringList>("shown");  // display names, base folder: the sandbox

    // Order by UTF-16 code units: an escaped byte sorts after ASCII.
    // "bad??.jpg" is what a lossy conversion makes of the first name.
    QTest::newRow("folder scan")
        << QList<QByteArray>{}
        << QList<QByteArray>{"bad??.jpg", "bad\xFF\xFE.jpg", "ok.jpg", "\xE9t\xE9.jpg",
                             "d\xFF/in.jpg"}
        << QStringList{"./bad??.jpg", "./bad\\xFF\\xFE.jpg", "./ok.jpg",
                       "./\\xE9t\\xE9.jpg", "./d\\xFF/in.jpg"};
    // small\xFF.jpg exists but has only 100 bytes, and missing\xFF.jpg is never created. Both have
    // to drop out without disturbing their neighbours.
    QTest::newRow("named file and folder")
        << QList<QByteArray>{"\xE9t\xE9.jpg", "d\xFF", "small\xFF.jpg", "missing\xFF.jpg"}
        << QList<QByteArray>{"\xE9t\xE9.jpg", "d\xFF/in.jpg"}
        << QStringList{"./\\xE9t\\xE9.jpg", "./d\\xFF/in.jpg"};
}

// A name that is not UTF-8 is collected under its exact bytes, is told apart
// from names a lossy conversion would give, and shows readably.
void TestCollection::namesNotUtf8() {
    QFETCH(QList<QByteArray>, names);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(QStringList, shown);
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString root = sandbox.path();
    // QTemporaryDir cannot remove what it cannot name.
    const auto removeTree = qScopeGuard([&] {
        // The overload with an error code does not throw. An exception leaving the guard while the
        // test unwinds would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(pixtrim::NativeFromName(root), ignored);
    });
    // A hex escape swallows every hex digit after it, so the character following \xFF or \xE9 must
    // not be one of 0-9 or a-f. The file below .h\xFF is in no expected list: a folder is hidden
    // by its leading dot, whatever bytes follow.
    for (const char *file : {"bad\xFF\xFE.jpg", "bad??.jpg", "ok.jpg", "\xE9t\xE9.jpg",
                             "d\xFF/in.jpg", "d\xFF/.h\xFF/x.jpg"})
        QVERIFY2(MakeNativeFile(root, file, 70000), file);
    QVERIFY(MakeNativeFile(root, "small\xFF.jpg", 100));

    FileList list;
    QString baseDir;
    if (names.isEmpty()) {
        pixtrim::ScanDir(list, root, Switches(true, false, false));
    } else {
        QStringList full;
        // The path is joined as bytes and converted once as a whole, so the bytes of the name
        // reach AddNamedItems by the same conversion a real path would take.
        for (const QByteArray &name : names)
            full << pixtrim::NameFromNative(pixtrim::NativeFromName(root) + '/' +
                                            name.toStdString());
        pixtrim::AddNamedItems(list, baseDir, full, Switches(false, false, false));
    }
    QCOMPARE(NativeRelative(list, root), expected);
    QStringList display;
    // The sandbox is given as a fixed base, because neither branch above derives one.
    for (const QString &path : list) display << pixtrim::DisplayName(root + '/', path);
    QCOMPARE(display, shown);
}

// No window system is needed, so the tests also run without a display.
QTEST_GUILESS_MAIN(TestCollection)
#include "tst_collection.moc"
