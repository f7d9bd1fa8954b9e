// pixtrim-batch --dry-run and --report: for each outcome a file can have, a
// dry run over a small folder leaves every byte, name, date and permission
// in it as it was, and tells the outcomes, reasons and sizes that a real run
// made afterwards on a copy of the folder then has. Both reports parse and
// their totals add up. A stopped run still reports the files it finished.

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "batch_run.h"
#include "bmp_writer.h"
#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "job/native_name.h"
#include "jpeg_containers.h"
#include "photo_files.h"
#include "photo_metadata.h"
#include "png_writer.h"
#include "synthetic_photo.h"

using namespace pixtrim;
namespace fs = std::filesystem;

namespace {

using testsupport::batchProgram;
using testsupport::runBatch;
using Run = testsupport::BatchRun;

void writeBytes(const std::string &path, const QByteArray &bytes) {
    testsupport::writeBytesFile(
        path,
        std::span(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
}

QString hashOf(const fs::path &path) {
    const std::vector<uint8_t> bytes = testsupport::readBytesFile(path.string());
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// Everything the file system tells of a folder tree, without following
// links: per entry its name (as bytes), kind, identity, link count,
// permissions, owner, size, last-write and change time, and the hash of a
// file's bytes or a link's target. The change time moves with any change to
// an entry, its permissions and dates included.
QStringList listing(const std::string &root) {
    QStringList lines;
    auto describe = [&](const fs::path &path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            lines << QStringLiteral("unreadable ") + QString::fromLatin1(path.c_str());
            return;
        }
        QString line = QString::fromLatin1(QByteArray(path.c_str()).toHex()) +
                       QStringLiteral(
                           " mode=%1 ino=%2 links=%3 uid=%4 gid=%5 size=%6 "
                           "mtime=%7.%8 ctime=%9.%10")
                           .arg(st.st_mode, 0, 8)
                           .arg(st.st_ino)
                           .arg(st.st_nlink)
                           .arg(st.st_uid)
                           .arg(st.st_gid)
                           .arg(st.st_size)
                           .arg(st.st_mtim.tv_sec)
                           .arg(st.st_mtim.tv_nsec)
                           .arg(st.st_ctim.tv_sec)
                           .arg(st.st_ctim.tv_nsec);
        if (S_ISREG(st.st_mode)) line += QStringLiteral(" sha256=") + hashOf(path);
        if (S_ISLNK(st.st_mode))
            line +=
                QStringLiteral(" target=") + QString::fromLatin1(fs::read_symlink(path).c_str());
        lines << line;
    };
    describe(root);
    for (const auto &entry : fs::recursive_directory_iterator(root)) describe(entry.path());
    lines.sort();
    return lines;
}

// A read-only view of a folder through a bind mount onto itself (the tests
// run as root, whom permission bits would not stop).
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::string &dir) : dir_(dir) {
        if (::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        mounted_ = true;
        readOnly_ =
            ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyMount() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount &) = delete;
    ReadOnlyMount &operator=(const ReadOnlyMount &) = delete;
    bool ok() const { return readOnly_; }

private:
    std::string dir_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

// The photos of one case, written into a folder (a native path ending in '/').
enum class Fixture {
    Photo,             // a.jpg at quality 95: worth replacing
    Png,               // a.png, converted with --png
    TransparentPng,    // a.png with a clear background, with --png: not converted
    TurnedPhoto,       // a.jpg with a bare EXIF before the camera's (orientation 6, thumbnail)
    LargePhoto,        // a.jpg of 1280 x 960, halved with --halve --limit 1000
    OnePixelWide,      // a.jpg of 1 x 24000: halving fails, full size written
    Kept,              // a.jpg at quality 70: quality 75 saves too little
    OwnOutput,         // a.jpg as our encoder writes it at quality 75
    EmptyBitmap,       // a.bmp of 0 x 1 pixels, with --bmp
    NotAJpeg,          // a.jpg of 70000 bytes of text
    StaleTemporary,    // a.jpg and a.jpg_n, the start of a JPEG a stopped run left
    UsersTemporary,    // a.jpg and a.jpg_n, a file of the user's
    ReplacementTaken,  // a.png and a.jpg, a small file of the user's
    DanglingLink,      // a.png, and a.jpg a link that leads nowhere
    HardLink,          // a.jpg with a second name twin.dat
    ReadOnlyFolder,    // a.jpg in a folder mounted read-only
    Immutable,         // a.jpg with its immutable flag set
    StickyOthers,      // a.jpg of another user in a sticky folder, run as a third user
    AppendOnly,        // a.jpg with its append-only flag set
    NameNotUtf8,       // a\xFF.jpg
    Mixed,             // several of the above in one folder and a sub-folder
};

void writePhoto(const std::string &path, int quality, int32_t w = 640, int32_t h = 480,
                uint32_t seed = 1) {
    testsupport::writePhotoJpeg(path, w, h, seed, quality);
}

void build(Fixture fixture, const std::string &dir) {
    switch (fixture) {
        case Fixture::Photo:
        case Fixture::ReadOnlyFolder:
            writePhoto(dir + "a.jpg", 95);
            break;
        case Fixture::Png:
            testsupport::writePngFile(dir + "a.png", testsupport::makePhotoLike(320, 240, 3),
                                      testsupport::PngFormat::Rgb8);
            break;
        case Fixture::TransparentPng: {
            Raster drawing = testsupport::makePhotoLike(320, 240, 3);
            for (int32_t x = 0; x < drawing.width; ++x) drawing.row(0)[4 * x + 3] = 0;
            testsupport::writePngFile(dir + "a.png", drawing, testsupport::PngFormat::Rgba8);
            break;
        }
        case Fixture::TurnedPhoto: {
            using namespace testsupport;
            const TiffWriter w(false);
            const ByteVector exif = jpegSegment(
                0xE1, w.exifPayload({w.ascii(0x010F, "Velmora"), w.shortValue(0x0112, 6)}, {}, {},
                                    encodeJpeg(makePhotoLike(160, 120, 3), 85, false)));
            const ByteVector bare = jpegSegment(0xE1, textBytes(std::string_view("Exif\0\0", 6)));
            writeBytesFile(dir + "a.jpg",
                           insertAfterApp0(encodeJpeg(makePhotoLike(640, 480, 2), 95, false),
                                           concatBytes({bare, exif})));
            break;
        }
        case Fixture::LargePhoto:
            writePhoto(dir + "a.jpg", 95, 1280, 960);
            break;
        case Fixture::OnePixelWide:
            writePhoto(dir + "a.jpg", 100, 1, 24000);
            break;
        case Fixture::Kept:
            writePhoto(dir + "a.jpg", 70, 1280, 960);
            break;
        case Fixture::OwnOutput:
            testsupport::writeBytesFile(
                dir + "a.jpg", encodeJpeg(testsupport::makePhotoLike(1280, 960, 2), 75, false));
            break;
        case Fixture::EmptyBitmap: {
            std::vector<uint8_t> bmp =
                testsupport::makeBmp(Raster::allocate(1, 1), testsupport::BmpFormat::Rgb24);
            bmp[18] = bmp[19] = bmp[20] = bmp[21] = 0;  // width 0
            bmp.resize(70000);
            testsupport::writeBytesFile(dir + "a.bmp", bmp);
            break;
        }
        case Fixture::NotAJpeg:
            writeBytes(dir + "a.jpg", QByteArray(70000, 'x'));
            break;
        case Fixture::StaleTemporary: {
            writePhoto(dir + "a.jpg", 95);
            // The start of our encoder's output, as a stopped run leaves it.
            writePhoto(dir + "a.jpg_n", 60, 800, 600, 9);
            fs::resize_file(dir + "a.jpg_n", fs::file_size(dir + "a.jpg_n") * 3 / 5);
            break;
        }
        case Fixture::UsersTemporary:
            writePhoto(dir + "a.jpg", 95);
            writeBytes(dir + "a.jpg_n", QByteArray(5000, 'o'));
            break;
        case Fixture::ReplacementTaken:
            testsupport::writePngFile(dir + "a.png", testsupport::makePhotoLike(320, 240, 3),
                                      testsupport::PngFormat::Rgb8);
            writeBytes(dir + "a.jpg", QByteArray(5000, 'o'));  // too small to be collected
            break;
        case Fixture::StickyOthers:
            writePhoto(dir + "a.jpg", 95);
            QVERIFY(::chown((dir + "a.jpg").c_str(), 1, 1) == 0);  // not the caller's
            QVERIFY(::chmod(dir.c_str(), 01777) == 0);
            break;
        case Fixture::Immutable:
        case Fixture::AppendOnly:
            writePhoto(dir + "a.jpg", 95);  // the flag is set on each copy
            break;
        case Fixture::DanglingLink:
            testsupport::writePngFile(dir + "a.png", testsupport::makePhotoLike(320, 240, 3),
                                      testsupport::PngFormat::Rgb8);
            fs::create_symlink("nowhere.jpg", dir + "a.jpg");
            break;
        case Fixture::HardLink:
            writePhoto(dir + "a.jpg", 95);
            fs::create_hard_link(dir + "a.jpg", dir + "twin.dat");
            break;
        case Fixture::NameNotUtf8:
            writePhoto(dir + "a\xFF.jpg", 95);
            break;
        case Fixture::Mixed:
            fs::create_directory(dir + "sub");
            writePhoto(dir + "a.jpg", 95);
            writePhoto(dir + "k.jpg", 70, 1280, 960, 2);
            writeBytes(dir + "x.jpg", QByteArray(70000, 'x'));
            testsupport::writePngFile(dir + "sub/p.png", testsupport::makePhotoLike(320, 240, 3),
                                      testsupport::PngFormat::Rgb8);
            writeBytes(dir + "sub/p.jpg", QByteArray(5000, 'o'));
            writePhoto(dir + "sub/c.jpg", 95, 640, 480, 4);
            writePhoto(dir + "sub/c.jpg_n", 95, 64, 48, 5);  // a leftover of ours
            fs::create_hard_link(dir + "sub/c.jpg", dir + "sub/c.twin");
            break;
    }
}

// The log with what differs between two runs taken out: which worker took
// a file, the folder's name, the time taken, and "would be".
QStringList comparableLog(const Run &r, const QString &folder) {
    QStringList lines;
    for (QString line : r.out) {
        line.replace(QRegularExpression("^([FE])\\d"), "\\1");
        line.replace(QRegularExpression("; [0-9.]+ s$"), "");
        line.replace("would be replaced", "replaced");
        lines << line.replace(folder, "DIR");
    }
    for (QString line : r.err.split('\n')) {
        if (line.startsWith("pixtrim-batch: ")) lines << line.replace(folder, "DIR");
    }
    lines.sort();
    return lines;
}

QJsonObject readReport(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError) qWarning() << error.errorString();
    return doc.object();
}

// The report's entries by their path below `folder`, the path taken out.
std::map<QString, QJsonObject> entriesOf(const QJsonObject &report, const QString &folder) {
    std::map<QString, QJsonObject> entries;
    for (const QJsonValue &v : report.value("files").toArray()) {
        QJsonObject e = v.toObject();
        QString path = e.value("path").toString();
        if (path.startsWith(folder + '/')) path = path.mid(folder.size() + 1);
        e.remove("path");
        entries[path] = e;
    }
    return entries;
}

// The totals count each entry once by its outcome, and the bytes are the
// old sizes before and, after, the new size of a replaced file and the old
// size of every other.
void checkTotals(const QJsonObject &report) {
    const QJsonArray files = report.value("files").toArray();
    const QJsonObject totals = report.value("totals").toObject();
    QCOMPARE(totals.value("files").toInteger(), files.size());
    std::map<QString, qint64> counts;
    qint64 before = 0;
    qint64 after = 0;
    for (const QJsonValue &v : files) {
        const QJsonObject e = v.toObject();
        const QString outcome = e.value("outcome").toString();
        ++counts[outcome];
        before += e.value("old_size").toInteger();
        after += outcome == "replaced" ? e.value("new_size").toInteger()
                                       : e.value("old_size").toInteger();
        QVERIFY2(e.value("new_size").isNull() == e.value("new_width").isNull(),
                 qPrintable(e.value("path").toString()));
        QCOMPARE(e.value("reason").isNull() || e.value("reason").isString(), true);
        QVERIFY(e.value("halved").isBool());
        QVERIFY(e.value("dropped").isArray());
    }
    qint64 sum = 0;
    for (const char *word :
         {"replaced", "kept", "already done", "unchanged", "not readable", "failed"}) {
        QVERIFY2(totals.value(word).isDouble(), word);
        QCOMPARE(totals.value(word).toInteger(), counts[word]);
        sum += totals.value(word).toInteger();
    }
    QCOMPARE(sum, files.size());
    QVERIFY(totals.value("folders not readable").isDouble());
    QCOMPARE(totals.value("bytes_before").toInteger(), before);
    QCOMPARE(totals.value("bytes_after").toInteger(), after);
}

}  // namespace

class TestDryRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(batchProgram()), qPrintable(batchProgram())); }
    void sameOutcomesAsRealRun_data();
    void sameOutcomesAsRealRun();
    void stoppedRunReportsFilesDone();
    void reportNotWritable_data();
    void reportNotWritable();
};

Q_DECLARE_METATYPE(Fixture)

void TestDryRun::sameOutcomesAsRealRun_data() {
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("file");     // the case's photo, as the report names it
    QTest::addColumn<QString>("outcome");  // its outcome
    QTest::addColumn<QString>("reason");   // pattern of its reason; "" for none

    QTest::newRow("replaced") << Fixture::Photo << QStringList{} << "a.jpg"
                              << "replaced"
                              << "";
    QTest::newRow("converted") << Fixture::Png << QStringList{"--png"} << "a.png"
                               << "replaced"
                               << "";
    QTest::newRow("transparent PNG") << Fixture::TransparentPng << QStringList{"--png"} << "a.png"
                                     << "unchanged"
                                     << "^a.png has transparency, which JPEG cannot keep; left "
                                        "unchanged$";
    QTest::newRow("turned photo, broken first EXIF")
        << Fixture::TurnedPhoto << QStringList{} << "a.jpg"
        << "replaced"
        << "";
    QTest::newRow("halved") << Fixture::LargePhoto << QStringList{"--halve", "--limit", "1000"}
                            << "a.jpg"
                            << "replaced"
                            << "";
    QTest::newRow("halving fails") << Fixture::OnePixelWide << QStringList{"--halve"} << "a.jpg"
                                   << "replaced"
                                   << "^Image too small to halve";
    QTest::newRow("kept") << Fixture::Kept << QStringList{} << "a.jpg"
                          << "kept"
                          << "";
    QTest::newRow("already done") << Fixture::OwnOutput << QStringList{} << "a.jpg"
                                  << "already done"
                                  << "";
    QTest::newRow("unchanged") << Fixture::EmptyBitmap << QStringList{"--bmp"} << "a.bmp"
                               << "unchanged"
                               << "";
    QTest::newRow("not readable") << Fixture::NotAJpeg << QStringList{} << "a.jpg"
                                  << "not readable"
                                  << ".";
    // A leftover of a stopped run is not removed by a dry run.
    QTest::newRow("stale temporary") << Fixture::StaleTemporary << QStringList{} << "a.jpg"
                                     << "replaced"
                                     << "";
    QTest::newRow("temporary name is the user's")
        << Fixture::UsersTemporary << QStringList{} << "a.jpg"
        << "failed"
        << "^a\\.jpg_n already exists and is not ours";
    QTest::newRow("replacement name taken")
        << Fixture::ReplacementTaken << QStringList{"--png"} << "a.png"
        << "failed"
        << "^a\\.jpg already exists; a\\.png left unchanged$";
    QTest::newRow("replacement name a dangling link")
        << Fixture::DanglingLink << QStringList{"--png"} << "a.png"
        << "failed"
        << "^a\\.jpg already exists; a\\.png left unchanged$";
    QTest::newRow("hard link") << Fixture::HardLink << QStringList{} << "a.jpg"
                               << "failed"
                               << "hard links";
    QTest::newRow("read-only folder") << Fixture::ReadOnlyFolder << QStringList{} << "a.jpg"
                                      << "failed"
                                      << "^Read-only file system$";
    QTest::newRow("immutable file") << Fixture::Immutable << QStringList{} << "a.jpg"
                                    << "failed"
                                    << "^Cannot replace a\\.jpg \\(Operation not permitted\\)";
    QTest::newRow("another user's file in a sticky folder")
        << Fixture::StickyOthers << QStringList{} << "a.jpg"
        << "failed"
        << "^Cannot replace a\\.jpg \\(Operation not permitted\\)";
    QTest::newRow("append-only file") << Fixture::AppendOnly << QStringList{} << "a.jpg"
                                      << "failed"
                                      << "^Cannot replace a\\.jpg \\(Operation not permitted\\)";
    QTest::newRow("name not UTF-8") << Fixture::NameNotUtf8 << QStringList{} << "a\\xFF.jpg"
                                    << "replaced"
                                    << "";
    QTest::newRow("mixed folder") << Fixture::Mixed << QStringList{"--subdirs", "--png", "--halve"}
                                  << "sub/p.png"
                                  << "failed"
                                  << "^p\\.jpg already exists";
}

void TestDryRun::sameOutcomesAsRealRun() {
    QFETCH(Fixture, fixture);
    QFETCH(QStringList, options);
    QFETCH(QString, file);
    QFETCH(QString, outcome);
    QFETCH(QString, reason);

    // Runs as another user need a sandbox that user can reach.
    QString sandboxPlace = QDir::tempPath();
    if (fixture == Fixture::StickyOthers) {
        sandboxPlace = testsupport::tempFolderOpenToOthers();
        if (sandboxPlace.isEmpty()) QSKIP("no temporary folder that another user may enter");
    }
    QTemporaryDir sandbox(sandboxPlace + QStringLiteral("/tst_dry_run-XXXXXX"));
    QVERIFY(sandbox.isValid());
    // QTemporaryDir cannot remove what it cannot name: removed by bytes.
    const auto cleanup = qScopeGuard([&] {
        std::error_code ignored;
        fs::remove_all(sandbox.path().toStdString(), ignored);
    });
    const QString dry = sandbox.filePath("dry");
    const QString real = sandbox.filePath("real");
    QVERIFY(QDir().mkpath(dry));
    build(fixture, dry.toStdString() + '/');
    // The copy keeps names, bytes, dates, permissions and hard links.
    QCOMPARE(QProcess::execute("cp", {"-a", dry, real}), 0);
    std::unique_ptr<ReadOnlyMount> dryMount;
    std::unique_ptr<ReadOnlyMount> realMount;
    if (fixture == Fixture::ReadOnlyFolder) {
        dryMount = std::make_unique<ReadOnlyMount>(dry.toStdString());
        realMount = std::make_unique<ReadOnlyMount>(real.toStdString());
        if (!dryMount->ok() || !realMount->ok())
            QSKIP("mounting a read-only bind mount was refused");
    }

    // A file flag is not copied; set on both copies, cleared before removal.
    const char *flag = fixture == Fixture::Immutable    ? "i"
                       : fixture == Fixture::AppendOnly ? "a"
                                                        : nullptr;
    const auto clearFlags = qScopeGuard([&] {
        if (!flag) return;
        for (const QString &root : {dry, real}) {
            QProcess::execute("chattr", {QStringLiteral("-") + flag, root + "/a.jpg"});
        }
    });
    if (flag) {
        for (const QString &root : {dry, real}) {
            if (QProcess::execute("chattr", {QStringLiteral("+") + flag, root + "/a.jpg"}) != 0)
                QSKIP("chattr was refused here (file system or missing capability)");
        }
    }

    // The sticky folder's rule binds a caller who owns neither the file nor
    // the folder and is not root: the runs are made as "nobody".
    QString asUser;
    QString reports = sandbox.path();
    if (fixture == Fixture::StickyOthers) {
        if (QStandardPaths::findExecutable("runuser").isEmpty() || ::geteuid() != 0)
            QSKIP("running as another user needs root and runuser");
        asUser = "nobody";
        reports = sandbox.filePath("reports");
        QVERIFY(QDir().mkpath(reports));
        QVERIFY(::chmod(sandbox.path().toLocal8Bit().constData(), 0755) == 0);
        QVERIFY(::chmod(reports.toLocal8Bit().constData(), 01777) == 0);
    }

    const QStringList before = listing(dry.toStdString());
    const Run dryRun = runBatch(
        options + QStringList{"--dry-run", "--report", reports + "/dry.json", dry}, asUser);
    QCOMPARE(listing(dry.toStdString()), before);
    const Run realRun =
        runBatch(options + QStringList{"--report", reports + "/real.json", real}, asUser);

    PIXTRIM_VERIFY_ENDED_WITH_OUTPUT(dryRun);
    PIXTRIM_VERIFY_ENDED_WITH_OUTPUT(realRun);
    QVERIFY2(dryRun.exitCode == realRun.exitCode,
             qPrintable(dryRun.describe() + QStringLiteral("\n") + realRun.describe()));
    QVERIFY2(dryRun.out.last().contains(" would be replaced, "), qPrintable(dryRun.describe()));
    QCOMPARE(comparableLog(dryRun, dry), comparableLog(realRun, real));

    const QJsonObject dryReport = readReport(reports + "/dry.json");
    const QJsonObject realReport = readReport(reports + "/real.json");
    QCOMPARE(dryReport.value("dry_run"), QJsonValue(true));
    QCOMPARE(realReport.value("dry_run"), QJsonValue(false));
    checkTotals(dryReport);
    if (QTest::currentTestFailed()) return;
    checkTotals(realReport);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(dryReport.value("totals"), realReport.value("totals"));
    const auto dryEntries = entriesOf(dryReport, dry);
    const auto realEntries = entriesOf(realReport, real);
    QCOMPARE(dryEntries.size(), realEntries.size());
    for (const auto &[path, entry] : dryEntries) {
        QVERIFY2(realEntries.count(path) == 1, qPrintable(path));
        QCOMPARE(entry, realEntries.at(path));
    }

    QVERIFY2(dryEntries.count(file) == 1, qPrintable(QStringList(dryReport.keys()).join(',')));
    const QJsonObject subject = dryEntries.at(file);
    QCOMPARE(subject.value("outcome").toString(), outcome);
    if (reason.isEmpty()) {
        QVERIFY(subject.value("reason").isNull());
    } else {
        QVERIFY2(QRegularExpression(reason).match(subject.value("reason").toString()).hasMatch(),
                 qPrintable(subject.value("reason").toString()));
    }
    // What the new file no longer carries, as the report says it.
    const QJsonArray dropped =
        fixture == Fixture::TurnedPhoto
            ? QJsonArray{"EXIF segment 1 (not readable)", "EXIF thumbnail (picture turned)"}
            : QJsonArray{};
    QCOMPARE(subject.value("dropped").toArray(), dropped);
    if (fixture == Fixture::LargePhoto) {
        QCOMPARE(subject.value("halved"), QJsonValue(true));
        QCOMPARE(subject.value("width").toInt(), 1280);
        QCOMPARE(subject.value("new_width").toInt(), 640);
        QCOMPARE(subject.value("new_height").toInt(), 480);
    }
}

// A stop request ends a dry run like a real one: the files in hand are
// finished, and the report, written at the end, holds exactly those.
void TestDryRun::stoppedRunReportsFilesDone() {
    QTemporaryDir sandbox;
    const QString dir = sandbox.filePath("photos");
    QVERIFY(QDir().mkpath(dir));
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i) {
        writePhoto((dir + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QChar('0'))).toStdString(), 95,
                   1280, 960, uint32_t(i + 1));
    }
    const QStringList before = listing(dir.toStdString());
    const QString report = sandbox.filePath("report.json");

    QProcess p;
    p.start(batchProgram(), {"--dry-run", "--report", report, dir});
    QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
    QVERIFY(
        QTest::qWaitFor([&] { return p.canReadLine() || p.state() != QProcess::Running; }, 20000));
    // Only a child still running is signalled (one that has ended has no id).
    const bool signalled = testsupport::signalChild(p, SIGINT);
    const Run r = testsupport::finishRun(p, 60000);
    QVERIFY2(signalled, qPrintable(r.describe()));
    PIXTRIM_VERIFY_EXIT(r, 128 + SIGINT);
    PIXTRIM_VERIFY_ENDED_WITH_OUTPUT(r);
    const QStringList &out = r.out;
    QVERIFY2(out.contains("Abbruch"), qPrintable(r.describe()));
    const QRegularExpressionMatch m = QRegularExpression("^(\\d+) handed over").match(out.last());
    QVERIFY2(m.hasMatch(), qPrintable(r.describe()));

    QCOMPARE(listing(dir.toStdString()), before);
    const QJsonObject json = readReport(report);
    checkTotals(json);
    const qint64 handed = m.captured(1).toLongLong();
    QVERIFY(handed < kFiles);
    QCOMPARE(json.value("totals").toObject().value("files").toInteger(), handed);
    QCOMPARE(json.value("totals").toObject().value("replaced").toInteger(), handed);
    // Nothing but the report was left beside it (no temporary file).
    QCOMPARE(QDir(sandbox.path()).entryList(QDir::Files), QStringList{"report.json"});
}

void TestDryRun::reportNotWritable_data() {
    QTest::addColumn<QString>("report");  // relative to the sandbox
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("sizeLimit");  // bytes a file may grow to; 0 for no limit
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QStringList photos{"photos"};
    const QStringList dry{"--dry-run"};
    // Known before the run: nothing is handed over, nothing changes.
    QTest::newRow("folder missing")
        << "missing/r.json" << photos << QStringList{} << 0 << 2 << "does not exist";
    QTest::newRow("name is a folder")
        << "taken" << photos << QStringList{} << 0 << 2 << "ending in .json";
    QTest::newRow("named photo") << "photos/a.jpg" << QStringList{"photos/a.jpg"} << dry << 0 << 2
                                 << "ending in .json";
    QTest::newRow("photo's name, not there")
        << "r.JPG" << photos << dry << 0 << 2 << "ending in .json";
    QTest::newRow("named photo through a link")
        << "link.json" << QStringList{"photos/a.jpg"} << dry << 0 << 2 << "is one of the photos";
    QTest::newRow("photo in a named folder, hard link")
        << "hard.JSON" << photos << dry << 0 << 2 << "is one of the photos";
    QTest::newRow("FIFO") << "fifo.json" << photos << dry << 0 << 2 << "not a regular file";
    QTest::newRow("folder named .json")
        << "dir.json" << photos << dry << 0 << 2 << "not a regular file";
    QTest::newRow("read-only folder")
        << "ro/r.json" << photos << dry << 0 << 2 << "is not writable";
    // Known only at the end: the run is done, its report is not, and no
    // part of it is left.
    QTest::newRow("file size limit")
        << "r.json" << photos << dry << 64 << 3 << "could not be written (File too large)";
}

void TestDryRun::reportNotWritable() {
    QFETCH(QString, report);
    QFETCH(QStringList, names);
    QFETCH(QStringList, options);
    QFETCH(int, sizeLimit);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir sandbox;
    const QString dir = sandbox.filePath("photos");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QDir().mkpath(sandbox.filePath("taken")));
    QVERIFY(QDir().mkpath(sandbox.filePath("dir.json")));
    QVERIFY(QDir().mkpath(sandbox.filePath("ro")));
    writePhoto((dir + "/a.jpg").toStdString(), 95);
    const std::string root = sandbox.path().toStdString() + '/';
    QCOMPARE(::mkfifo((root + "fifo.json").c_str(), 0644), 0);
    QCOMPARE(::symlink("photos/a.jpg", (root + "link.json").c_str()), 0);
    QCOMPARE(::link((root + "photos/a.jpg").c_str(), (root + "hard.JSON").c_str()), 0);
    std::unique_ptr<ReadOnlyMount> readOnly;
    if (report.startsWith("ro/")) {
        readOnly = std::make_unique<ReadOnlyMount>(root + "ro");
        if (!readOnly->ok()) {
            QVERIFY(::chmod((root + "ro").c_str(), 0555) == 0);
            if (::access((root + "ro").c_str(), W_OK) == 0)
                QSKIP("neither a read-only mount nor permissions stop this user");
        }
    }
    const QStringList before = listing(sandbox.path().toStdString());
    const QStringList photosBefore = listing(dir.toStdString());
    const QStringList entriesBefore =
        QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::System);

    QStringList args = options + QStringList{"--report", sandbox.filePath(report)};
    for (const QString &name : names) args << sandbox.filePath(name);
    QProcess p;
    if (sizeLimit > 0) {
        // Past the limit a write fails with EFBIG instead of ending the program.
        p.setChildProcessModifier([sizeLimit] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(sizeLimit), rlim_t(sizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    p.start(batchProgram(), args);
    const Run r = testsupport::finishRun(p);
    PIXTRIM_VERIFY_EXIT(r, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.describe()));
    if (exitCode == 2) {
        QVERIFY2(r.out.isEmpty(), qPrintable(r.describe()));  // no file was handed over
        QCOMPARE(listing(sandbox.path().toStdString()), before);
    } else {
        // Neither the report nor its temporary file is there.
        QCOMPARE(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::System), entriesBefore);
        QCOMPARE(listing(dir.toStdString()), photosBefore);  // a dry run
    }
}

QTEST_GUILESS_MAIN(TestDryRun)
#include "tst_dry_run.moc"
