// The INI store (the settings outside Windows): the shared case table, the
// file's place and form, what a damaged or oversized file still gives, and
// paths that are no regular file (never opened, never replaced).

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "settings/ini_store.h"
#include "settings_cases.h"

using namespace pixtrim;
using namespace pixtrimtest;

namespace {

// Tests IniSettingsStore with the shared case table and with files, links and special nodes laid
// out by hand, each run in a fresh temporary folder. IniFixture connects the table to the INI
// form: it plants values and reads them back through QSettings, while Store() hands out a new
// store object on the same path at each call. The other tests mostly prepare the path, load or
// save through such a store, and compare the bytes left behind with SettingsLines() or the kind of
// node with Kind(). Tests that ask for Problem() hold on to one store, since the reason belongs to
// the object that did the work.
class IniFixture final : public StoreFixture {
public:
    explicit IniFixture(const QString &dir) : FPath(dir + QStringLiteral("/Velmora/Pixtrim.conf")) {}

    const QString &path() const { return FPath; }

    std::unique_ptr<SettingsStore> Store() override { return std::make_unique<IniSettingsStore>(FPath); }

    void Put(const Plant &p) override {
        // A local object, so its destructor writes the value to disk before Put() returns and a
        // store opened afterwards finds it.
        QSettings s(FPath, QSettings::IniFormat);
        const QString key = QString::fromStdString(p.name);
        switch (p.kind) {
        // int64_t may be `long`, for which QVariant has no constructor of its own; the cast names
        // one exactly.
        case Plant::Number: s.setValue(key, static_cast<qlonglong>(p.number)); break;
        case Plant::Rate: s.setValue(key, p.rate); break;
        case Plant::Text: s.setValue(key, QString::fromStdString(p.text)); break;
        // Two elements are needed: QVariant converts a list of one string to that string, and the
        // value would no longer be of a wrong type.
        case Plant::WrongType: s.setValue(key, QStringList{QStringLiteral("1"), QStringLiteral("2")}); break;
        }
    }

    // A folder where the file should be: neither readable nor writable, also for root.
    void MakeUnreadable() override {
        // In the unreadable row the values are planted first, so a file already stands here, and
        // mkpath() would fail on it.
        QFile::remove(FPath);
        QVERIFY(QDir().mkpath(FPath));
    }

    // Switches are stored as the words true and false, while the case table expects 1 and 0. A
    // missing key gives empty text, which fails the conversion and returns nullopt.
    std::optional<int64_t> StoredNumber(const std::string &name) override {
        const QString text = Raw(name);
        if (text == QLatin1String("true")) return 1;
        if (text == QLatin1String("false")) return 0;
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        return ok ? std::optional<int64_t>(n) : std::nullopt;
    }

    // The rate is stored as a plain number, so "33" comes back as 33.0 and can be compared with
    // the table's double.
    std::optional<double> StoredRate(const std::string &name) override {
        bool ok = false;
        const double r = Raw(name).toDouble(&ok);
        return ok ? std::optional<double>(r) : std::nullopt;
    }

private:
    QString Raw(const std::string &name) {
        return QSettings(FPath, QSettings::IniFormat).value(QString::fromStdString(name)).toString();
    }

    QString FPath;
};

// A failed QVERIFY or QCOMPARE in a helper like this one records the failure but returns from the
// helper only; the calling test runs on.
void WriteFile(const QString &path, const QByteArray &bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that is missing or cannot be opened gives an empty array, which differs from any text
// SettingsLines() builds.
QByteArray ReadFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file a save of `v` must leave: the eight keys and nothing else.
QByteArray SettingsLines(const SettingsValues &v) {
    auto on = [](bool b) { return QByteArray(b ? "true" : "false"); };
    // Keys stand in alphabetical order, as QSettings sorts them. The folder is put between the
    // quotes without escaping, so this text fits only folders that hold no quote, backslash or
    // control character.
    return "[General]\nCompress=" + QByteArray::number(v.Compress) + "\nDir=\"" +
           QByteArray::fromStdString(v.Dir) + "\"\nMakeSmall=" + on(v.MakeSmall) +
           "\nMaxPixel=" + QByteArray::number(v.MaxPixel) + "\nOptimize=" + on(v.Optimize) +
           "\nWithBMP=" + on(v.WithBMP) + "\nWithPNG=" + on(v.WithPNG) +
           "\nWithSubDir=" + on(v.WithSubDir) + "\n";
}

// A listening-less Unix socket file at `path` (it stays after the descriptor closes).
void MakeSocket(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, so that at least one byte of the zero-initialised sun_path remains as the
    // terminator.
    QVERIFY(static_cast<size_t>(name.size()) < sizeof addr.sun_path);
    std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // bind() is what creates the socket file. The result is checked after the close, so a failing
    // check does not leak the descriptor.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    ::close(fd);
    QCOMPARE(bound, 0);
}

// The kind of what is at `path`, links not followed, and a link's target.
QString Kind(const QString &path) {
    struct stat st {};
    // lstat() describes a link itself instead of its target, so a link replaced by a file shows up
    // as a change of kind.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("nothing");
    // symLinkTarget() returns an absolute path even for a link with relative text, so callers
    // compare against absolute paths.
    if (S_ISLNK(st.st_mode)) return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("FIFO");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("socket");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("folder");
    if (S_ISREG(st.st_mode)) return QStringLiteral("file");
    return QStringLiteral("other");
}

}  // namespace

class TstIniStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> sandbox;

private slots:
    // QtTest calls this before each test function and each data row. Assigning the new sandbox
    // destroys the previous one together with its folder, so no row sees files of another.
    void init() {
        sandbox = std::make_unique<QTemporaryDir>();
        QVERIFY(sandbox->isValid());
    }

    void cases_data() { AddSettingsCaseRows(); }
    void cases() {
        IniFixture fixture(sandbox->path());
        RunSettingsCase(fixture);
    }

    // The eight keys in the default section, in the forms a user can read.
    void fileForm() {
        IniFixture fixture(sandbox->path());
        SettingsValues v = SettingsValues::Defaults();
        v.WithBMP = true;
        v.Compress = 33;
        // The comma matters: in the INI form an unquoted comma separates list elements, so the
        // folder must be quoted to come back as one text.
        v.Dir = "/media/anna/Fotos, alt";
        QVERIFY(SaveSettingsValues(*fixture.Store(), v).ok);
        QFile f(fixture.path());
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{"[General]", "Compress=33", "Dir=\"/media/anna/Fotos, alt\"",
                                     "MakeSmall=false", "MaxPixel=3840", "Optimize=false",
                                     "WithBMP=true", "WithPNG=false", "WithSubDir=false"}));
        QCOMPARE(LoadSettingsValues(*fixture.Store()).Dir, v.Dir);
    }

    void userFileFollowsXdgConfigHome_data() {
        QTest::addColumn<bool>("set");
        QTest::newRow("XDG_CONFIG_HOME set") << true;
        QTest::newRow("unset: ~/.config") << false;
    }
    void userFileFollowsXdgConfigHome() {
        QFETCH(bool, set);
        // qgetenv() returns an empty array both for an unset and for an empty variable, which is
        // why the restoring below treats an empty XDG_CONFIG_HOME as unset.
        const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldHome = qgetenv("HOME");
        if (set) {
            qputenv("XDG_CONFIG_HOME", sandbox->path().toUtf8());
        } else {
            qunsetenv("XDG_CONFIG_HOME");
            qputenv("HOME", sandbox->path().toUtf8());
        }
        // The path is taken first and compared only after the environment is restored: a failing
        // QCOMPARE returns at once and would leave later tests with the sandbox as their home.
        const QString path = UserSettingsFilePath();
        qputenv("XDG_CONFIG_HOME", oldXdg);
        if (oldXdg.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", oldHome);
        QCOMPARE(path, sandbox->path() + (set ? "" : "/.config") + QStringLiteral("/Velmora/Pixtrim.conf"));
    }

    // Lines the parser cannot use cost only themselves: the rest is read,
    // the save succeeds (the parser's complaint is no write failure), and
    // the saved file holds the eight values only, the damage dropped.
    void damagedFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxPixel");
        // The length is given because the text starts with a zero byte, at which a constructor
        // measuring the string itself would stop.
        QByteArray binary("\x00\xff\xfe garbage\n[General\nWithPNG=true\n=\nMaxPixel\n", 40);
        binary += QByteArray("\x01\x02\x03\n[General]\nCompress=abc\nMaxPixel=1920\nWithBMP=1\n");
        QTest::newRow("binary and broken sections") << binary << 1920;
        // The good line stands before any section header and still counts as part of the default
        // section. The later MaxPixel without a value must not displace the 2000.
        QTest::newRow("broken section, key without value") << QByteArray("MaxPixel=2000\n[[[\nMaxPixel\n") << 2000;
    }
    void damagedFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxPixel);
        IniFixture fixture(sandbox->path());
        WriteFile(fixture.path(), bytes);
        const SettingsValues v = LoadSettingsValues(*fixture.Store());
        // One row holds an unusable rate and the other none at all; both must end at the default
        // of 25.
        QCOMPARE(v.Compress, 25);
        QCOMPARE(v.MaxPixel, maxPixel);
        const auto store = fixture.Store();
        const SaveResult saved = SaveSettingsValues(*store, v);
        QVERIFY2(saved.ok, store->Problem().c_str());
        // Comparing the whole file shows that the damaged lines are gone, which a second load
        // alone would not reveal.
        QCOMPARE(ReadFile(fixture.path()), SettingsLines(v));
        QVERIFY(LoadSettingsValues(*fixture.Store()) == v);
    }

    // A file above the cap is not read (it would stall start-up); saving
    // then puts a fresh file of the eight values in its place.
    void sizeCap_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("at the cap") << kSettingsFileCap << true;
        QTest::newRow("one byte over") << kSettingsFileCap + 1 << false;
    }
    void sizeCap() {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        IniFixture fixture(sandbox->path());
        // Placed last in the file, so the 2000 is found only if the file is read to its end.
        const QByteArray tail("MaxPixel=2000\n");
        QByteArray bytes("[General]\n");
        // Each filler line takes 9 bytes: "k", five digits and "=1" with its newline. The loop
        // stops when another line would leave no room for the tail, so 0 to 8 bytes remain. The
        // count holds while i has at most five digits.
        for (int i = 0; bytes.size() + 9 + tail.size() <= size; ++i)
            bytes += "k" + QByteArray::number(i).rightJustified(5, '0') + "=1\n";
        const qsizetype rest = size - bytes.size() - tail.size();  // 0..8: an empty or a comment line
        if (rest == 1) bytes += '\n';
        // The semicolon and the newline take two of the remaining bytes: for a rest of 8, six x
        // are written between them, for a rest of 2 none.
        if (rest >= 2) bytes += ';' + QByteArray(rest - 2, 'x') + '\n';
        bytes += tail;
        QCOMPARE(bytes.size(), size);
        WriteFile(fixture.path(), bytes);

        const auto store = fixture.Store();
        const SettingsValues v = LoadSettingsValues(*store);
        QCOMPARE(v.MaxPixel, read ? 2000 : 3840);
        // A skipped file must not go unnoticed: the defaults come with a reason, while a file
        // exactly at the cap gives none.
        QCOMPARE(store->Problem().empty(), read);
        QVERIFY(SaveSettingsValues(*fixture.Store(), v).ok);
        QCOMPARE(ReadFile(fixture.path()), SettingsLines(v));
    }

    // Anything but a regular file at the path, or behind a link there, is
    // neither opened (a FIFO would block for good) nor replaced (a link to a
    // device would swap the device for a text file): defaults, a failed save,
    // a reason each time, and the path and its neighbours as they were.
    void notARegularFile_data() {
        // The row texts steer the setup: the test picks the nodes to create by how a text starts
        // and ends, so rewording a row changes what it tests.
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("socket") << "socket";
        QTest::newRow("link to a FIFO") << "link to a FIFO";
        QTest::newRow("link to a socket") << "link to a socket";
        QTest::newRow("link to a folder") << "link to a folder";
        QTest::newRow("dangling link") << "dangling link";
        QTest::newRow("link to a dangling link") << "link to a dangling link";
    }
    void notARegularFile() {
        QFETCH(QString, kind);
        IniFixture fixture(sandbox->path());
        const QString folder = QFileInfo(fixture.path()).path();
        const QString other = sandbox->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(folder));
        // Where the special node goes: beside the settings folder when a link is to lead to it,
        // otherwise directly at the settings path. "dangling link" does not start with "link", but
        // no node is made for it, so the path stays free for the link below.
        const QString special = kind.startsWith(QLatin1String("link")) ? other : fixture.path();
        if (kind.endsWith(QLatin1String("FIFO"))) QCOMPARE(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
        if (kind.endsWith(QLatin1String("socket"))) MakeSocket(special);
        if (kind.endsWith(QLatin1String("folder"))) QVERIFY(QDir().mkpath(special));
        // Builds a chain of two: the settings path points to `elsewhere`, which points to `gone`,
        // which does not exist.
        if (kind == QLatin1String("link to a dangling link"))
            QVERIFY(QFile::link(sandbox->filePath(QStringLiteral("gone")), other));
        if (kind.startsWith(QLatin1String("link")) || kind == QLatin1String("dangling link"))
            QVERIFY(QFile::link(other, fixture.path()));
        // For a link the kind includes its target, so a link redirected elsewhere is noticed as
        // well as one replaced.
        const QString before = Kind(fixture.path());
        const QString otherBefore = Kind(other);

        const auto loading = fixture.Store();
        QVERIFY(LoadSettingsValues(*loading) == SettingsValues::Defaults());
        QVERIFY(!loading->Problem().empty());
        SettingsValues v = SettingsValues::Defaults();
        v.MaxPixel = 2000;
        const auto saving = fixture.Store();
        QVERIFY(!SaveSettingsValues(*saving, v).ok);
        QVERIFY(!saving->Problem().empty());

        QCOMPARE(Kind(fixture.path()), before);
        QCOMPARE(Kind(other), otherBefore);
        // Writing through a dangling chain would create this file, so it must still be missing
        // after the failed save.
        QCOMPARE(Kind(sandbox->filePath(QStringLiteral("gone"))), QStringLiteral("nothing"));
        // Hidden and System make the listing include dot files, FIFOs, sockets and broken links,
        // so a forgotten temporary file would show up too.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList{"Pixtrim.conf"});
    }

    // A save the file system refuses midway (a full disk; a file size limit,
    // which every machine can set) keeps the old file byte for byte, leaves
    // no temporary beside it and says why.
    void writeRefused_data() {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("full tmpfs") << true;
        QTest::newRow("file size limit") << false;
    }
    void writeRefused() {
        QFETCH(bool, fullDisk);
        const QString folder = sandbox->filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(folder));
        // Unmounts on every way out of the test, including the early return of a failed check. An
        // empty path means that nothing was mounted. MNT_DETACH lets the unmount succeed even
        // while something in the folder is still in use.
        struct Unmount {
            QByteArray path;
            ~Unmount() {
                if (!path.isEmpty()) ::umount2(path.constData(), MNT_DETACH);
            }
        } unmount;
        if (fullDisk) {
            const QByteArray mountPoint = QFile::encodeName(folder);
            // Mounting usually needs root rights, so a refusal skips the row instead of failing
            // it. The small size lets the filler use up the space within a few blocks.
            if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16k,nr_inodes=16") != 0)
                QSKIP(qPrintable(
                    QStringLiteral(
                        "no tmpfs can be mounted here (%1); the file size limit row covers the "
                        "refused write")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)))));
            // Set only after the mount succeeded, so the destructor does not touch a folder that
            // was never mounted.
            unmount.path = mountPoint;
        }
        IniFixture fixture(folder);
        SettingsValues old = SettingsValues::Defaults();
        old.MaxPixel = 2000;
        // The old file is saved while there is still room and no limit, as the later checks
        // compare against it.
        QVERIFY(SaveSettingsValues(*fixture.Store(), old).ok);
        const QByteArray oldBytes = ReadFile(fixture.path());
        QCOMPARE(oldBytes, SettingsLines(old));

        SettingsValues v = old;
        v.Dir = "/a/folder/with/a/name/long/enough/to/need/more/room/than/the/old/file";
        SaveResult saved;
        QString problem;
        if (fullDisk) {
            // Fill what room is left.
            QFile filler(folder + QStringLiteral("/filler"));
            // Unbuffered, so that a full disk shows in the result of write() itself; a buffer
            // would accept the block and fail only when flushed.
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(1024, 'x');
            // Runs until a write is refused or cut short, so less than one full block is left for
            // the save.
            while (filler.write(block) == block.size()) {
            }
            filler.close();
            const auto store = fixture.Store();
            saved = SaveSettingsValues(*store, v);
            problem = QString::fromStdString(store->Problem());
        } else {
            rlimit before{};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
            rlimit small = before;
            // Only the soft limit is lowered, which lets a process without special rights raise it
            // again. The header line takes 10 bytes, so 16 ends six bytes into the Compress line
            // and no complete settings file fits.
            small.rlim_cur = 16;
            // By default this signal ends the process, so it must be ignored before the limit
            // takes effect and until the limit is lifted again.
            const auto oldHandler =
                std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            const auto store = fixture.Store();
            saved = SaveSettingsValues(*store, v);
            ::setrlimit(RLIMIT_FSIZE, &before);
            // Limit and handler are both back in place before any check runs, because a failing
            // check returns early and the test's own log may be a file under the same limit.
            std::signal(SIGXFSZ, oldHandler);
            problem = QString::fromStdString(store->Problem());
        }
        QVERIFY(!saved.ok);
        QVERIFY2(!problem.isEmpty(), "the failed save gives no reason");
        QCOMPARE(ReadFile(fixture.path()), oldBytes);
        // Lists the Velmora folder, not the mount point above it, so the filler file does not
        // appear here.
        QStringList left =
            QDir(QFileInfo(fixture.path()).path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QCOMPARE(left, QStringList{"Pixtrim.conf"});
        QCOMPARE(LoadSettingsValues(*fixture.Store()), old);
    }

    // A settings file kept as a link to a regular file (dotfiles in a
    // repository): read through the link, and saving replaces the file the
    // link points to; the link stays.
    void linkToRegularFile() {
        IniFixture fixture(sandbox->path());
        const QString dotfile = sandbox->filePath(QStringLiteral("dotfiles/pixtrim.conf"));
        WriteFile(dotfile, "[General]\nMaxPixel=2000\n");
        QVERIFY(QDir().mkpath(QFileInfo(fixture.path()).path()));
        // The relative text counts from the link's own folder: Velmora/../dotfiles is the
        // sandbox's dotfiles folder. Resolving it against the working directory would miss the
        // file.
        QVERIFY(QFile::link(QStringLiteral("../dotfiles/pixtrim.conf"), fixture.path()));
        SettingsValues v = LoadSettingsValues(*fixture.Store());
        QCOMPARE(v.MaxPixel, 2000);
        v.MaxPixel = 1280;
        QVERIFY(SaveSettingsValues(*fixture.Store(), v).ok);
        QCOMPARE(Kind(fixture.path()), QStringLiteral("link to ") + dotfile);
        QCOMPARE(ReadFile(dotfile), SettingsLines(v));
        QCOMPARE(LoadSettingsValues(*fixture.Store()).MaxPixel, 1280);
    }

    // No lock file is taken: a folder, or a stale lock, under the lock's
    // name never makes the save wait, and is left alone.
    void lockNameTaken_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("folder Pixtrim.conf.lock") << true;
        QTest::newRow("lock of a process long gone") << false;
    }
    void lockNameTaken() {
        QFETCH(bool, folder);
        IniFixture fixture(sandbox->path());
        const QString lock = fixture.path() + QStringLiteral(".lock");
        if (folder) QVERIFY(QDir().mkpath(lock));
        else WriteFile(lock, "999999999\npixtrim\nnowhere\n");
        SettingsValues v = SettingsValues::Defaults();
        v.MaxPixel = 2000;
        // The save has to succeed with the name already occupied, which it could not do if it
        // insisted on creating that entry itself.
        QVERIFY(SaveSettingsValues(*fixture.Store(), v).ok);
        QCOMPARE(LoadSettingsValues(*fixture.Store()), v);
        QCOMPARE(Kind(lock), folder ? QStringLiteral("folder") : QStringLiteral("file"));
    }

    // The folder comes back as it was written, whatever it holds.
    void folderText_data() {
        QTest::addColumn<QString>("dir");
        QTest::newRow("plain") << "/media/anna/Bilder";
        QTest::newRow("comma and blank") << "/media/anna/Fotos, alt";
        QTest::newRow("semicolon, equals, hash") << "/a;b=c#d";
        // The INI parser trims blanks around an unquoted value, so these survive only inside
        // quotes.
        QTest::newRow("blanks at both ends") << "  /a b  ";
        QTest::newRow("quotes and backslashes") << "/a\"b\\c\\\"";
        // QSettings takes a leading @ as the mark of a typed value. Written without an escape,
        // this text would come back as a byte array holding just "x".
        QTest::newRow("leading @") << "@ByteArray(x)";
        // A leading @ is escaped by doubling it, so a text that already starts with two must not
        // lose one on reading.
        QTest::newRow("leading @@") << "@@x";
        QTest::newRow("brackets") << "[General]/x]";
        QTest::newRow("newline, tab, return") << "/a\nb\tc\rd";
        // The literals are split because a hex escape in C++ swallows all hex digits after it:
        // "\x01f00" would be a single escape. Escapes in the INI file have the same problem, which
        // is what this row tests.
        QTest::newRow("control character before hex digits") << QString("/a\x01" "f00\x1b" "9");
        QTest::newRow("umlauts and beyond") << "/media/anna/Grüße ➭ 😀";
        QTest::newRow("empty") << "";
    }
    void folderText() {
        QFETCH(QString, dir);
        IniFixture fixture(sandbox->path());
        SettingsValues v = SettingsValues::Defaults();
        v.Dir = dir.toStdString();
        v.MaxPixel = 2000;  // the line after the folder's
        QVERIFY(SaveSettingsValues(*fixture.Store(), v).ok);
        const SettingsValues back = LoadSettingsValues(*fixture.Store());
        QCOMPARE(QString::fromStdString(back.Dir), dir);
        QVERIFY(back == v);
        // One newline for the section header and one for each of the eight keys; a line break
        // written raw inside the folder would raise the count.
        QCOMPARE(ReadFile(fixture.path()).count('\n'), 9);
    }

    // A folder's name need not be UTF-8: its bytes come back exactly, and
    // the file stays one line per value.
    void folderBytes_data() {
        QTest::addColumn<QByteArray>("dir");
        QTest::newRow("Latin-1 umlaut") << QByteArray(
            "/media/anna/Gr\xFC\xDF"
            "e");
        // E2 opens a three-byte UTF-8 sequence, of which the third byte is absent.
        QTest::newRow("cut sequence") << QByteArray("/a\xE2\x82");
        QTest::newRow("stray continuation before hex digits") << QByteArray(
            "/a\x80"
            "f00");
        QTest::newRow("invalid beside valid") << QByteArray("/\xC3\x84\xFF\xF0\x9F\x98\x80\xFE");
        // Decoded by the usual bit pattern these three bytes give U+DCFF, a surrogate that UTF-8
        // does not allow. They must come back as these three bytes, not as one byte or a
        // replacement character.
        QTest::newRow("encoded surrogate") << QByteArray("/\xED\xB3\xBF");
    }
    void folderBytes() {
        QFETCH(QByteArray, dir);
        IniFixture fixture(sandbox->path());
        SettingsValues v = SettingsValues::Defaults();
        v.Dir = dir.toStdString();
        v.MaxPixel = 2000;
        QVERIFY(SaveSettingsValues(*fixture.Store(), v).ok);
        const SettingsValues back = LoadSettingsValues(*fixture.Store());
        // Compared as bytes, because a QString would turn invalid sequences into replacement
        // characters and hide a difference.
        QCOMPARE(QByteArray::fromStdString(back.Dir), dir);
        QVERIFY(back == v);
        QCOMPARE(ReadFile(fixture.path()).count('\n'), 9);
    }

    // Values as a user might type them. Each row changes one key, and a text that is not accepted
    // leaves that key at its default, false or 3840.
    void textForms_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("withBmp");
        QTest::addColumn<int>("maxPixel");
        QTest::newRow("switch TRUE") << "WithBMP=TRUE" << true << 3840;
        QTest::newRow("switch -1") << "WithBMP=-1" << true << 3840;
        QTest::newRow("switch word") << "WithBMP=ja" << false << 3840;
        QTest::newRow("limit with blanks") << "MaxPixel=  2048  " << false << 2048;
        // 2^32 + 1, which does not fit into 32 bits; the limit stays at its default.
        QTest::newRow("limit beyond 32 bits") << "MaxPixel=4294967297" << false << 3840;
        // Read as hexadecimal this would be 4096, an allowed limit, so the expected 3840 shows
        // that only decimal digits count.
        QTest::newRow("limit hex") << "MaxPixel=0x1000" << false << 3840;
        QTest::newRow("limit empty") << "MaxPixel=" << false << 3840;
        // The content would be a valid limit, but a value stored as a byte array is not taken as a
        // number.
        QTest::newRow("limit as byte array") << "MaxPixel=@ByteArray(5000)" << false << 3840;
    }
    void textForms() {
        QFETCH(QString, line);
        QFETCH(bool, withBmp);
        QFETCH(int, maxPixel);
        IniFixture fixture(sandbox->path());
        WriteFile(fixture.path(), "[General]\n" + line.toUtf8() + "\n");
        const SettingsValues v = LoadSettingsValues(*fixture.Store());
        QCOMPARE(v.WithBMP, withBmp);
        QCOMPARE(v.MaxPixel, maxPixel);
    }

    void rateFromStored_data() {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("rate");
        // NaN compares false with everything, so clamping to 0 and 100 cannot place it; it needs a
        // case of its own.
        QTest::newRow("nan keeps the rate") << qQNaN() << 25;
        QTest::newRow("+inf") << qInf() << 100;
        QTest::newRow("-inf") << -qInf() << 0;
        // Exactly between two whole rates: 32.5 goes to 33, not to the even 32.
        QTest::newRow("half rounds up") << 32.5 << 33;
        QTest::newRow("just below 100") << 99.4 << 99;
    }
    void rateFromStored() {
        QFETCH(double, stored);
        QFETCH(int, rate);
        // The second argument is the rate to fall back on. Only the NaN row expects it back; the
        // others follow from the stored number alone.
        QCOMPARE(RateFromStored(stored, 25), rate);
    }
};

// Starts the tests with a QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(TstIniStore)
#include "tst_ini_store.moc"
