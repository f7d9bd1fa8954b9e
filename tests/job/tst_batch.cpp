// pixtrim-batch as a user runs it: usage errors and exit status, the log on
// standard output, the status texts on standard error, the summary line
// checked against the files on disk, what each kind of file counts as, a
// closed standard output, and names that are not UTF-8.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "batch_run.h"
#include "bmp_writer.h"
#include "deep_folders.h"
#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "job/native_name.h"
#include "jpeg_containers.h"
#include "photo_files.h"
#include "photo_metadata.h"
#include "png_writer.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

using testsupport::batchProgram;
using testsupport::runBatch;
using Run = testsupport::BatchRun;

void writeJpeg(const QString &path, int quality, uint32_t seed = 1, int32_t width = 640,
               int32_t height = 480) {
    testsupport::writePhotoJpeg(path.toStdString(), width, height, seed, quality);
}

qint64 sizeOf(const QString &path) { return QFileInfo(path).size(); }

// "<n> handed over, <r> replaced, <k> kept, <d> already done, <u> unchanged,
// <x> not readable, <f> failed, <d> folders not readable; <b> -> <a> bytes
// (<p>% saved); <t> s"
enum SummaryField {
    kHanded = 1,
    kReplaced,
    kKept,
    kAlreadyDone,
    kUnchanged,
    kUnreadable,
    kFailed,
    kFoldersUnreadable,
    kBefore,
    kAfter,
    kPercent
};
QRegularExpressionMatch matchSummary(const QString &line) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d+) handed over, (\\d+) replaced, (\\d+) kept, (\\d+) already done, (\\d+) "
        "unchanged, (\\d+) not readable, (\\d+) failed, (\\d+) folders not readable; (\\d+) -> "
        "(\\d+) bytes \\((\\d+\\.\\d)% "
        "saved\\); "
        "(\\d+\\.\\d\\d) s$"));
    return pattern.match(line);
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The batch under prlimit with `limits` (prlimit's options), with its report.
Run runLimited(const QStringList &limits, const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("prlimit"), limits + QStringList{batchProgram()} + args);
    return testsupport::finishRun(p);
}

// Why a test of the batch under an address-space limit cannot run here, or
// an empty string.
QString addressSpaceLimitRefusal() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return QStringLiteral(
        "a sanitizer's shadow memory does not start under an address-space limit");
#else
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        return QStringLiteral("prlimit (util-linux) is missing");
    return QString();
#endif
}

// Removes a tree by its bytes: QTemporaryDir cannot remove what it cannot name.
void removeNativeTree(const QString &path) {
    std::error_code ignored;
    std::filesystem::remove_all(pixtrim::NativeFromName(path), ignored);
}

}  // namespace

class TestBatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(batchProgram()), qPrintable(batchProgram())); }
    void usage_data();
    void usage();
    void normalRun_data();
    void normalRun();
    void fileOutcomes_data();
    void fileOutcomes();
    void secondRunLeavesWhatTheFirstWrote();
    void foldersNotReadable();
    void namedAsGiven();
    void interruptFinishesFilesInHand();
    void closedOutputFinishesFilesInHand();
    void noWorkerCouldStart();
    void outOfMemoryEndsWithSummary_data();
    void outOfMemoryEndsWithSummary();
    void twoPathsKilledAtRandomMoments();
    void namesNotUtf8_data();
    void namesNotUtf8();
    void metadataKeptOrStripped_data();
    void metadataKeptOrStripped();
    void strippingOwnOutput_data();
    void strippingOwnOutput();
    void namesThatDoNotExist_data();
    void namesThatDoNotExist();
};

void TestBatch::usage_data() {
    QTest::addColumn<QStringList>("args");  // "DIR" stands for a folder with one photo
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");  // expected on stderr
    QTest::newRow("no names") << QStringList{} << 2 << "no file or folder names";
    QTest::newRow("options only") << QStringList{"--halve", "--rate", "10"} << 2
                                  << "no file or folder names";
    QTest::newRow("unknown option") << QStringList{"--fast", "DIR"} << 2 << "Unknown option 'fast'";
    QTest::newRow("rate above 100") << QStringList{"--rate", "101", "DIR"} << 2 << "--rate";
    QTest::newRow("rate below 0") << QStringList{"--rate=-1", "DIR"} << 2 << "--rate";
    QTest::newRow("rate not a number") << QStringList{"--rate", "7.5", "DIR"} << 2 << "--rate";
    QTest::newRow("rate without value") << QStringList{"DIR", "--rate"} << 2 << "--rate";
    QTest::newRow("limit 100") << QStringList{"--limit", "100", "DIR"} << 2 << "--limit";
    QTest::newRow("limit not a number") << QStringList{"--limit", "big", "DIR"} << 2 << "--limit";
    QTest::newRow("nothing qualifies")
        << QStringList{"DIR/missing.jpg"} << 2 << "no file qualified";
    QTest::newRow("bmp without --bmp") << QStringList{"DIR/x.bmp"} << 2 << "no file qualified";
    // A lossless run decodes no pixel: halving and conversions cannot be part of it.
    QTest::newRow("lossless with halve") << QStringList{"--lossless", "--halve", "DIR"} << 2
                                         << "--lossless cannot be used with --halve";
    QTest::newRow("lossless with bmp")
        << QStringList{"--bmp", "--lossless", "DIR"} << 2 << "--lossless cannot be used with --bmp";
    QTest::newRow("lossless with png")
        << QStringList{"--lossless", "--png", "DIR"} << 2 << "--lossless cannot be used with --bmp";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "";
}

// A usage error changes nothing on disk and prints no log.
void TestBatch::usage() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString photo = dir.filePath("a.jpg");
    writeJpeg(photo, 95);
    QFile bmp(dir.filePath("x.bmp"));
    QVERIFY(bmp.open(QIODevice::WriteOnly) && bmp.write(QByteArray(70000, 'B')) == 70000);
    bmp.close();
    const qint64 before = sizeOf(photo);
    args.replaceInStrings(QStringLiteral("DIR"), dir.path());

    const Run r = runBatch(args);
    PIXTRIM_VERIFY_EXIT(r, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    if (exitCode == 0) {
        QVERIFY(r.out.join('\n').contains("usage: pixtrim-batch"));
    } else {
        QVERIFY(r.out.isEmpty());
    }
    QCOMPARE(sizeOf(photo), before);
}

void TestBatch::normalRun_data() {
    QTest::addColumn<QStringList>("names");  // relative to the sandbox
    QTest::newRow("folder") << QStringList{"."};
    // The file comes twice into the list but is recompressed once.
    QTest::newRow("folder and one of its files") << QStringList{".", "./a.jpg"};
}

// A folder with a photo to shrink, a photo that would not shrink, a PNG to
// convert, a small file and a sub-folder.
void TestBatch::normalRun() {
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir(root).mkdir("sub"));
    writeJpeg(root + "/a.jpg", 95, 1);
    writeJpeg(root + "/k.jpg", 70, 2, 1280, 960);  // quality 75 would make it larger: kept
    testsupport::writePngFile((root + "/b.png").toStdString(),
                              testsupport::makePhotoLike(320, 240, 3),
                              testsupport::PngFormat::Rgb8);
    writeJpeg(root + "/sub/c.jpg", 95, 4);
    QFile small(root + "/s.jpg");
    QVERIFY(small.open(QIODevice::WriteOnly) && small.write(QByteArray(1000, 's')) == 1000);
    small.close();
    for (const char *name : {"a.jpg", "k.jpg", "b.png", "sub/c.jpg"})
        QVERIFY2(sizeOf(root + "/" + name) > 65536, name);

    const qint64 before = sizeOf(root + "/a.jpg") + sizeOf(root + "/k.jpg") +
                          sizeOf(root + "/b.png") + sizeOf(root + "/sub/c.jpg");
    const qint64 keptSize = sizeOf(root + "/k.jpg");

    QStringList args{"--subdirs", "--png", "--rate", "25"};
    for (const QString &n : names) args << QDir(root).filePath(n);
    const Run r = runBatch(args);
    PIXTRIM_VERIFY_EXIT(r, 0);

    const QStringList files{"./a.jpg", "./k.jpg", "./b.png", "./sub/c.jpg"};
    QCOMPARE(r.out.size(), files.size() + 3);
    for (int i = 0; i < files.size(); ++i) {
        const QRegularExpression line(
            QStringLiteral("^F[0-7]/%1: %2$").arg(i + 1).arg(QRegularExpression::escape(files[i])));
        QVERIFY2(line.match(r.out[i]).hasMatch(), qPrintable(r.out[i]));
        QVERIFY(r.err.contains("Komprimiere Bild: " + files[i] + "\n"));
    }
    QCOMPARE(r.out[4], QStringLiteral("WaitThreads."));
    QCOMPARE(r.out[5], QStringLiteral("Finish."));
    QVERIFY(r.err.endsWith("Fertig.\n"));

    QVERIFY(!QFile::exists(root + "/b.png"));
    QCOMPARE(sizeOf(root + "/k.jpg"), keptSize);
    const qint64 after =
        sizeOf(root + "/a.jpg") + keptSize + sizeOf(root + "/b.jpg") + sizeOf(root + "/sub/c.jpg");
    const QRegularExpressionMatch m = matchSummary(r.out[6]);
    QVERIFY2(m.hasMatch(), qPrintable(r.out[6]));
    QCOMPARE(m.captured(kHanded), QStringLiteral("4"));
    QCOMPARE(m.captured(kReplaced), QStringLiteral("3"));
    QCOMPARE(m.captured(kKept), QStringLiteral("1"));
    QCOMPARE(m.captured(kAlreadyDone), QStringLiteral("0"));
    QCOMPARE(m.captured(kUnchanged), QStringLiteral("0"));
    QCOMPARE(m.captured(kUnreadable), QStringLiteral("0"));
    QCOMPARE(m.captured(kFailed), QStringLiteral("0"));
    QCOMPARE(m.captured(kBefore).toLongLong(), before);
    QCOMPARE(m.captured(kAfter).toLongLong(), after);
    QCOMPARE(m.captured(kPercent), QString::number(100.0 * (before - after) / before, 'f', 1));
}

void TestBatch::fileOutcomes_data() {
    QTest::addColumn<QString>("kind");  // what the first file is
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("errorLines");  // patterns of the log's E lines
    QTest::addColumn<QString>("counts");          // replaced ... failed
    QTest::addColumn<QString>("named");           // pattern of its line on stderr; "" none
    QTest::addColumn<bool>("untouched");          // the first file keeps its bytes

    const QString a = QStringLiteral(".*/a\\.jpg");
    // The temporary name is taken by a folder: the output phase fails.
    QTest::newRow("output phase fails")
        << "blocked" << QStringList{} << 1 << QStringList{"^E0: .+$", "^E0 EC: 24$"}
        << "1 replaced, 0 kept, 0 already done, 0 unchanged, 0 not readable, 1 failed"
        << "^pixtrim-batch: failed: " + a + "$" << true;
    // A file that cannot be decoded is not readable: no error report, but
    // named with the loader's message, and the exit status says so.
    QTest::newRow("not a JPEG")
        << "garbage" << QStringList{} << 1 << QStringList{}
        << "1 replaced, 0 kept, 0 already done, 0 unchanged, 1 not readable, 0 failed"
        << "^pixtrim-batch: not readable: " + a + ": .+$" << true;
    QTest::newRow("PNG named .jpg")
        << "png as jpg" << QStringList{} << 1 << QStringList{}
        << "1 replaced, 0 kept, 0 already done, 0 unchanged, 1 not readable, 0 failed"
        << "^pixtrim-batch: not readable: " + a + ": .+$" << true;
    // A bitmap of no pixels is left as it is, which is no failure; the
    // window's log still shows its early report.
    QTest::newRow("image without pixels")
        << "empty bmp" << QStringList{"--bmp"} << 0 << QStringList{"^E0 EC: 2$"}
        << "1 replaced, 0 kept, 0 already done, 1 unchanged, 0 not readable, 0 failed"
        << "" << true;
    // Halving a 1-pixel-wide image fails; the full-size image replaces it.
    QTest::newRow("halving fails, replaced at full size")
        << "one pixel wide" << QStringList{"--halve"} << 0
        << QStringList{"^E0: Image too small to halve: 1x.+$"}
        << "2 replaced, 0 kept, 0 already done, 0 unchanged, 0 not readable, 0 failed"
        << "" << false;
}

// Each file counts once by what became of it; the exit status and the names
// on standard error follow from those counts.
void TestBatch::fileOutcomes() {
    QFETCH(QString, kind);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, errorLines);
    QFETCH(QString, counts);
    QFETCH(QString, named);
    QFETCH(bool, untouched);
    QTemporaryDir dir;
    const QString bad = dir.filePath(kind == QLatin1String("empty bmp") ? "a.bmp" : "a.jpg");
    if (kind == QLatin1String("blocked")) {
        writeJpeg(bad, 95, 1);
        QVERIFY(QDir().mkpath(bad + "_n/blocker"));
    } else if (kind == QLatin1String("png as jpg")) {
        testsupport::writePngFile(bad.toStdString(), testsupport::makePhotoLike(320, 240, 3),
                                  testsupport::PngFormat::Rgb8);
    } else if (kind == QLatin1String("empty bmp")) {
        // A 0 x 1 bitmap, padded to the size a named file needs.
        std::vector<uint8_t> bmp =
            testsupport::makeBmp(Raster::allocate(1, 1), testsupport::BmpFormat::Rgb24);
        bmp[18] = bmp[19] = bmp[20] = bmp[21] = 0;  // width
        bmp.resize(70000);
        QVERIFY(testsupport::tryWriteBytesFile(bad.toStdString(), bmp));
    } else if (kind == QLatin1String("one pixel wide")) {
        writeJpeg(bad, 100, 1, 1, 24000);
    } else {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(70000, 'x')) == 70000);
    }
    QVERIFY2(sizeOf(bad) >= 65536, qPrintable(QString::number(sizeOf(bad))));
    writeJpeg(dir.filePath("b.jpg"), 95, 2);
    const QByteArray badBefore = readAll(bad);

    // One file named, so worker 0 takes it; the other comes next.
    const Run r = runBatch(options + QStringList{bad, dir.filePath("b.jpg")});
    PIXTRIM_VERIFY_EXIT(r, exitCode);
    PIXTRIM_VERIFY_ENDED_WITH_OUTPUT(r);
    QStringList errors;
    for (const QString &line : r.out)
        if (line.startsWith('E')) errors << line;
    QCOMPARE(errors.size(), errorLines.size());
    for (int i = 0; i < errors.size(); ++i)
        QVERIFY2(QRegularExpression(errorLines[i]).match(errors[i]).hasMatch(),
                 qPrintable(errors[i]));
    QVERIFY2(r.out.last().contains(counts), qPrintable(r.out.last()));
    QVERIFY(matchSummary(r.out.last()).hasMatch());

    QStringList namedLines;
    for (const QString &line : r.err.split('\n'))
        if (line.contains(": failed: ") || line.contains(": not readable: ")) namedLines << line;
    QCOMPARE(namedLines.size(), named.isEmpty() ? 0 : 1);
    if (!named.isEmpty())
        QVERIFY2(QRegularExpression(named).match(namedLines[0]).hasMatch(),
                 qPrintable(namedLines[0]));
    QCOMPARE(readAll(bad) == badBefore, untouched);
    QVERIFY(!QFileInfo::exists(bad + "_n") || kind == QLatin1String("blocked"));
}

// A folder that cannot be entered (here a path too long for the system,
// which binds root too) is named on standard error with the reason, counted
// in the summary, and makes the exit status 1; the other files are done.
void TestBatch::foldersNotReadable() {
    QTemporaryDir dir;
    writeJpeg(dir.filePath("a.jpg"), 95, 1);
    QVERIFY(!pixtrim::testsupport::makeDeepFolders(pixtrim::NativeFromName(dir.path()),
                                                   std::string(200, 'd'), 30)
                 .empty());
    const auto cleanup = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir.path()});
    });

    const Run r = runBatch({QStringLiteral("--subdirs"), QStringLiteral("--report"),
                            dir.filePath("r.json"), dir.path()});
    PIXTRIM_VERIFY_EXIT(r, 1);
    const QRegularExpressionMatch m = matchSummary(r.out.value(r.out.size() - 1));
    QVERIFY2(m.hasMatch(), qPrintable(r.out.join('\n')));
    QCOMPARE(m.captured(kReplaced), QStringLiteral("1"));
    QCOMPARE(m.captured(kFoldersUnreadable), QStringLiteral("1"));
    QFile report(dir.filePath("r.json"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QJsonObject totals =
        QJsonDocument::fromJson(report.readAll()).object().value("totals").toObject();
    QCOMPARE(totals.value("folders not readable").toInteger(), 1);
    QStringList folderLines;
    for (const QString &line : r.err.split('\n'))
        if (line.startsWith(QLatin1String("pixtrim-batch: folder not readable: ")))
            folderLines << line;
    QCOMPARE(folderLines.size(), 1);
    QVERIFY2(folderLines[0].startsWith(QLatin1String("pixtrim-batch: folder not readable: ") +
                                       dir.path() + '/'),
             qPrintable(folderLines[0]));
    QVERIFY2(folderLines[0].endsWith(QLatin1String(": ") +
                                     QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))),
             qPrintable(folderLines[0]));
}

// Names as a shell passes them, relative to the working folder: the named
// file is the one meant, never its neighbour without the blank. "x.jpg "
// does not end in ".jpg", so nothing qualifies and "x.jpg" stays as it is;
// " lead.jpg" is recompressed.
void TestBatch::namedAsGiven() {
    QTemporaryDir dir;
    writeJpeg(dir.filePath("x.jpg "), 95, 1);
    writeJpeg(dir.filePath("x.jpg"), 95, 2);
    writeJpeg(dir.filePath(" lead.jpg"), 95, 3);
    const QByteArray neighbour = readAll(dir.filePath("x.jpg"));
    const QByteArray named = readAll(dir.filePath("x.jpg "));
    const QByteArray lead = readAll(dir.filePath(" lead.jpg"));

    auto run = [&](const QString &name) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(batchProgram(), {name});
        return testsupport::finishRun(p, 60000);
    };
    const Run trailing = run(QStringLiteral("x.jpg "));
    PIXTRIM_VERIFY_EXIT(trailing, 2);
    QCOMPARE(readAll(dir.filePath("x.jpg")), neighbour);
    QCOMPARE(readAll(dir.filePath("x.jpg ")), named);
    const Run leading = run(QStringLiteral(" lead.jpg"));
    PIXTRIM_VERIFY_EXIT(leading, 0);
    QVERIFY(readAll(dir.filePath(" lead.jpg")) != lead);
    QCOMPARE(readAll(dir.filePath("x.jpg")), neighbour);
}

// Ctrl-C acts like the end button: no further file is handed out, the files
// on the workers are finished (none is left half replaced), the log says
// "Abbruch", and the exit status tells the run was cut short.
void TestBatch::interruptFinishesFilesInHand() {
    QTemporaryDir dir;
    constexpr int kFiles = 24;
    QList<qint64> sizes;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')));
        writeJpeg(path, 95, static_cast<uint32_t>(i + 1), 1280, 960);
        sizes << sizeOf(path);
    }

    QProcess p;
    p.start(batchProgram(), {dir.path()});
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
    const qsizetype abort = out.indexOf(QStringLiteral("Abbruch"));
    QVERIFY2(abort > 0, qPrintable(r.describe()));
    QCOMPARE(out.mid(abort + 1, 2), QStringList({"WaitThreads.", "Finish."}));
    const QRegularExpressionMatch m = matchSummary(out.last());
    QVERIFY2(m.hasMatch(), qPrintable(out.last()));
    const int handed = m.captured(kHanded).toInt();
    QVERIFY(handed < kFiles);
    QCOMPARE(m.captured(kReplaced).toInt(), handed);  // every file handed over was finished

    int replaced = 0;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')));
        QVERIFY(!QFile::exists(path + "_n"));
        if (sizeOf(path) != sizes[i]) ++replaced;
    }
    QCOMPARE(replaced, handed);
}

// "pixtrim-batch DIR | head -1": the write after the reader has gone acts
// like the end button. The files in hand are finished, no temporary file is
// left, the summary and the reason go to standard error, and the exit status
// is the one a shell reports for a broken pipe.
void TestBatch::closedOutputFinishesFilesInHand() {
    QTemporaryDir dir;
    constexpr int kFiles = 24;
    QList<QByteArray> before;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')));
        writeJpeg(path, 95, static_cast<uint32_t>(i + 1), 1280, 960);
        before << readAll(path);
    }

    QProcess p;
    p.start(QStringLiteral("bash"), {"-c", R"sh("$0" "$1" | head -1; exit "${PIPESTATUS[0]}")sh",
                                     batchProgram(), dir.path()});
    const Run r = testsupport::finishRun(p);
    PIXTRIM_VERIFY_EXIT(r, 128 + SIGPIPE);
    const QStringList &out = r.out;
    const QStringList err = r.err.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(!err.isEmpty(), qPrintable(r.describe()));
    QCOMPARE(out.size(), 1);
    QVERIFY2(out[0].startsWith("F0/1: "), qPrintable(out[0]));
    QVERIFY2(err.join('\n').contains("pixtrim-batch: standard output could not be written"),
             qPrintable(err.join('\n')));
    const QRegularExpressionMatch m = matchSummary(err.last());
    QVERIFY2(m.hasMatch(), qPrintable(err.last()));
    const int handed = m.captured(kHanded).toInt();
    QCOMPARE(m.captured(kReplaced).toInt(), handed);  // every file handed over was finished

    int replaced = 0;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')));
        QVERIFY(!QFile::exists(path + "_n"));
        if (readAll(path) != before[i]) ++replaced;
    }
    QCOMPARE(replaced, handed);
}

void TestBatch::namesNotUtf8_data() {
    QTest::addColumn<QByteArray>("name");    // the file as the system names it
    QTest::addColumn<bool>("named");         // named itself, or found in its named folder
    QTest::addColumn<QByteArray>("result");  // its name afterwards
    QTest::addColumn<QString>("shown");      // in the log

    QTest::newRow("found in a folder") << QByteArray("bad\xFF\xFE.jpg") << false
                                       << QByteArray("bad\xFF\xFE.jpg") << "./bad\\xFF\\xFE.jpg";
    QTest::newRow("named") << QByteArray("bad\xFF\xFE.jpg") << true << QByteArray("bad\xFF\xFE.jpg")
                           << "./bad\\xFF\\xFE.jpg";
    QTest::newRow("converted PNG keeps the bytes")
        << QByteArray("\xE9t\xE9.png") << true << QByteArray("\xE9t\xE9.jpg")
        << "./\\xE9t\\xE9.png";
}

// A name that is not UTF-8 is processed under its exact bytes, whether it is
// found in a folder or named on the command line, and the log shows it with
// the bytes escaped.
void TestBatch::namesNotUtf8() {
    QFETCH(QByteArray, name);
    QFETCH(bool, named);
    QFETCH(QByteArray, result);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const auto cleanup = qScopeGuard([&] { removeNativeTree(dir.path()); });
    const std::string folder = NativeFromName(dir.path()) + '/';
    const std::string source = folder + name.toStdString();
    if (name.endsWith(".png")) {
        testsupport::writePngFile(source, testsupport::makePhotoLike(640, 480, 3),
                                  testsupport::PngFormat::Rgb8);
    } else {
        testsupport::writePhotoJpeg(source, 640, 480, 1, 95);
    }
    const auto before = std::filesystem::file_size(source);

    // The name travels as bytes: printf writes them into the argument.
    QString format;
    for (const char c : name) format += QStringLiteral("\\%1").arg(uint8_t(c), 3, 8, QChar('0'));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NAME_FORMAT", format);
    p.setProcessEnvironment(env);
    const QString script = named ? R"sh(exec "$0" --png "$1/$(printf "$NAME_FORMAT")")sh"
                                 : R"sh(exec "$0" --png "$1")sh";
    p.start(QStringLiteral("sh"), {"-c", script, batchProgram(), dir.path()});
    const Run r = testsupport::finishRun(p, 60000);
    PIXTRIM_VERIFY_EXIT(r, 0);
    PIXTRIM_VERIFY_ENDED_WITH_OUTPUT(r);
    const QStringList &out = r.out;
    QCOMPARE(out[0], "F0/1: " + shown);
    QVERIFY2(out.last().contains(
                 "1 replaced, 0 kept, 0 already done, 0 unchanged, 0 not readable, 0 failed"),
             qPrintable(out.last()));

    const std::string after = folder + result.toStdString();
    QVERIFY(std::filesystem::exists(after));
    QVERIFY(std::filesystem::file_size(after) + 4096 <= before);
    QVERIFY(!std::filesystem::exists(source + "_n"));
    QVERIFY(!std::filesystem::exists(after + "_n"));
    QCOMPARE(std::filesystem::exists(source), source == after);
    // Nothing else appeared in the folder (no file under a mangled name).
    int entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(folder)) ++entries;
    QCOMPARE(entries, 1);
}

// A run over what the run before wrote at the same rate counts every photo
// as already done and changes no byte and no date; at another rate every
// photo is worked on again.
void TestBatch::secondRunLeavesWhatTheFirstWrote() {
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir(root).mkdir("sub"));
    // Large enough to stay above the collection's minimum size at rate 40.
    writeJpeg(root + "/a.jpg", 95, 1, 1280, 960);
    QVERIFY(testsupport::tryWriteBytesFile(
        (root + "/sub/p.jpg").toStdString(),
        encodeJpeg(testsupport::makePhotoLike(1280, 960, 2), 95, true)));
    testsupport::writePngFile((root + "/b.png").toStdString(),
                              testsupport::makePhotoLike(1280, 960, 3),
                              testsupport::PngFormat::Rgb8);
    const QStringList files{"a.jpg", "b.jpg", "sub/p.jpg"};
    auto snapshot = [&] {
        QStringList state;
        for (const QString &f : files) {
            const QFileInfo info(root + "/" + f);
            state << f + ' ' + QString::number(qHash(readAll(info.filePath()))) + ' ' +
                         QString::number(info.lastModified().toMSecsSinceEpoch());
        }
        return state;
    };
    auto counts = [](const Run &r) {
        const QRegularExpressionMatch m = matchSummary(r.out.value(r.out.size() - 1));
        return m.hasMatch() ? QStringList{m.captured(kHanded), m.captured(kReplaced),
                                          m.captured(kKept), m.captured(kAlreadyDone)}
                                  .join(' ')
                            : r.out.value(r.out.size() - 1);
    };

    const QStringList args{"--subdirs", "--png", root};
    const Run first = runBatch(QStringList{"--rate", "25"} + args);
    PIXTRIM_VERIFY_EXIT(first, 0);
    QCOMPARE(counts(first), QStringLiteral("3 3 0 0"));
    for (const QString &f : files) QVERIFY2(sizeOf(root + "/" + f) > 65536, qPrintable(f));
    const QStringList written = snapshot();

    const Run second = runBatch(QStringList{"--rate", "25"} + args);
    PIXTRIM_VERIFY_EXIT(second, 0);
    QCOMPARE(counts(second), QStringLiteral("3 0 0 3"));
    QCOMPARE(second.out.filter(QRegularExpression("^E")), QStringList{});
    QCOMPARE(snapshot(), written);

    const Run third = runBatch(QStringList{"--rate", "40"} + args);
    PIXTRIM_VERIFY_EXIT(third, 0);
    const QRegularExpressionMatch m = matchSummary(third.out.value(third.out.size() - 1));
    QVERIFY(m.hasMatch());
    QCOMPARE(m.captured(kAlreadyDone), QStringLiteral("0"));
    QCOMPARE(m.captured(kReplaced).toInt() + m.captured(kKept).toInt(), 3);
}

// One folder named twice, once through a link to it: every photo is taken
// once, and a run killed at any moment leaves each photo as it was or as the
// complete new file of one recompression, never empty or half written.
void TestBatch::twoPathsKilledAtRandomMoments() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString photos = sandbox.filePath("photos");
    QVERIFY(QDir().mkpath(photos));
    QVERIFY(QFile::link(photos, sandbox.filePath("album")));
    constexpr int kFiles = 8;
    QList<QByteArray> originals;
    QList<QByteArray> recompressed;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = photos + QStringLiteral("/p%1.jpg").arg(i);
        writeJpeg(path, 95, static_cast<uint32_t>(i + 1), 1280, 960);
        originals << readAll(path);
        const auto bytes = std::vector<uint8_t>(originals.last().begin(), originals.last().end());
        const std::vector<uint8_t> once = encodeJpeg(decodeJpeg(bytes).raster, 75, false);
        recompressed << QByteArray(reinterpret_cast<const char *>(once.data()),
                                   qsizetype(once.size()));
    }
    const QStringList names{photos, sandbox.filePath("album")};
    auto reset = [&] {
        for (int i = 0; i < kFiles; ++i) {
            const QString path = photos + QStringLiteral("/p%1.jpg").arg(i);
            QFile::remove(path + "_n");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(originals[i]), originals[i].size());
        }
    };
    auto check = [&](const QString &when) {
        for (int i = 0; i < kFiles; ++i) {
            const QByteArray now = readAll(photos + QStringLiteral("/p%1.jpg").arg(i));
            QVERIFY2(now == originals[i] || now == recompressed[i],
                     qPrintable(QStringLiteral("%1: p%2.jpg holds %3 bytes, neither the photo nor "
                                               "its one recompression")
                                    .arg(when)
                                    .arg(i)
                                    .arg(now.size())));
        }
    };

    QElapsedTimer timer;
    timer.start();
    const Run whole = runBatch(names);
    const qint64 runMs = timer.elapsed();
    PIXTRIM_VERIFY_EXIT(whole, 0);
    QCOMPARE(whole.out.filter(QRegularExpression("^F\\d/")).size(), kFiles);
    check("uninterrupted run");

    QRandomGenerator random(20261216);
    for (int run = 0; run < 12; ++run) {
        reset();
        QProcess p;
        p.start(batchProgram(), names);
        QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
        QThread::msleep(static_cast<unsigned long>(random.bounded(runMs + 1)));
        // A run that has already ended is not signalled: it has no id.
        testsupport::signalChild(p, SIGKILL);
        const Run r = testsupport::finishRun(p, 20000);
        QVERIFY2(r.exited() || r.ending == Run::Ending::Crashed, qPrintable(r.describe()));
        check(QStringLiteral("run %1").arg(run));
    }
}

void TestBatch::metadataKeptOrStripped_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("kept");
    QTest::newRow("kept by default") << QStringList{} << true;
    QTest::newRow("--strip-metadata") << QStringList{"--strip-metadata"} << false;
}

// The photo's comment travels into the new file unless stripped.
void TestBatch::metadataKeptOrStripped() {
    QFETCH(QStringList, options);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    const QByteArray text = "taken at the harbour";
    const auto photo = testsupport::insertAfterSoi(
        encodeJpeg(testsupport::makePhotoLike(640, 480, 4), 95, false),
        testsupport::jpegSegment(0xFE, testsupport::textBytes(text.toStdString())));
    QVERIFY(testsupport::tryWriteBytesFile(path.toStdString(), photo));
    const Run r = runBatch(options + QStringList{path});
    PIXTRIM_VERIFY_EXIT(r, 0);
    QVERIFY(sizeOf(path) + 4096 <= qint64(photo.size()));
    QCOMPARE(readAll(path).contains(text), kept);
}

void TestBatch::strippingOwnOutput_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("commentBytes");
    QTest::addColumn<QString>("outcome");  // of the summary's file counts
    QTest::newRow("metadata kept: already done") << QStringList{} << 60000 << "already done";
    QTest::newRow("stripped, large metadata: replaced without it")
        << QStringList{"--strip-metadata"} << 60000 << "replaced";
    QTest::newRow("stripped, small metadata: kept by the 4096-byte rule")
        << QStringList{"--strip-metadata"} << 200 << "kept";
}

// Our own output at the job's rate, carrying a photo's comment: done for a
// job that keeps metadata, not for one that strips it.
void TestBatch::strippingOwnOutput() {
    QFETCH(QStringList, options);
    QFETCH(int, commentBytes);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    std::string text;
    while (text.size() < std::size_t(commentBytes)) text += "GPS 48.137N 11.575E; ";
    text.resize(std::size_t(commentBytes));
    const auto photo = testsupport::insertAfterApp0(
        encodeJpeg(testsupport::makePhotoLike(1280, 960, 4), 75, false),
        testsupport::jpegSegment(0xFE, testsupport::textBytes(text)));
    QVERIFY(testsupport::tryWriteBytesFile(path.toStdString(), photo));

    const Run r = runBatch(options + QStringList{"--rate", "25", path});
    PIXTRIM_VERIFY_EXIT(r, 0);
    const QRegularExpressionMatch m = matchSummary(r.out.value(r.out.size() - 1));
    QVERIFY2(m.hasMatch(), qPrintable(r.out.join('\n')));
    const QStringList counts{m.captured(kReplaced), m.captured(kKept), m.captured(kAlreadyDone)};
    const QStringList expected{outcome == "replaced" ? "1" : "0", outcome == "kept" ? "1" : "0",
                               outcome == "already done" ? "1" : "0"};
    QCOMPARE(counts, expected);
    QCOMPARE(readAll(path).contains("GPS 48.137N"), outcome != "replaced");
}

void TestBatch::namesThatDoNotExist_data() {
    // Names relative to a folder with a.jpg (a photo to shrink) and "sub/".
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("missing");      // named as not existing, in this order
    QTest::addColumn<QStringList>("unreachable");  // named as not accessible, in this order
    QTest::addColumn<bool>("emptySkipped");
    QTest::addColumn<int>("exitCode");
    const QString tooLong = QString(300, QLatin1Char('x')) + QStringLiteral(".jpg");
    QTest::newRow("file") << QStringList{"gone.jpg"} << QStringList{"gone.jpg"} << QStringList{}
                          << false << 2;
    QTest::newRow("folder") << QStringList{"Fotos äöü"} << QStringList{"Fotos äöü"} << QStringList{}
                            << false << 2;
    QTest::newRow("in a missing folder")
        << QStringList{"nowhere/b.jpg"} << QStringList{"nowhere/b.jpg"} << QStringList{} << false
        << 2;
    QTest::newRow("below a file") << QStringList{"a.jpg/b.jpg", "a.jpg"}
                                  << QStringList{"a.jpg/b.jpg"} << QStringList{} << false << 0;
    QTest::newRow("two, the other names done")
        << QStringList{"gone.jpg", "a.jpg", "sub", "missing"} << QStringList{"gone.jpg", "missing"}
        << QStringList{} << false << 0;
    // Present but not qualifying: no such line.
    QTest::newRow("folder without photos")
        << QStringList{"sub"} << QStringList{} << QStringList{} << false << 2;
    // Found without the blank at its end.
    QTest::newRow("trailing blank")
        << QStringList{"a.jpg "} << QStringList{} << QStringList{} << false << 0;
    // The system cannot look it up: it is not said not to exist.
    QTest::newRow("name too long")
        << QStringList{tooLong, "a.jpg"} << QStringList{} << QStringList{tooLong} << false << 0;
    // An unset variable's name: told as empty, not as a blank name missing.
    QTest::newRow("empty") << QStringList{""} << QStringList{} << QStringList{} << true << 2;
    QTest::newRow("blanks only beside a photo")
        << QStringList{"   ", "a.jpg"} << QStringList{} << QStringList{} << true << 0;
}

// A named file or folder that does not exist at all is named on standard
// error as such, beside "no file qualified" when nothing else came; one the
// system cannot look up is named with the system's reason; the other names
// are done as usual.
void TestBatch::namesThatDoNotExist() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, unreachable);
    QFETCH(bool, emptySkipped);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    writeJpeg(dir.filePath("a.jpg"), 95);
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QByteArray before = readAll(dir.filePath("a.jpg"));

    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(batchProgram(), names);
    const Run r = testsupport::finishRun(p, 60000);
    PIXTRIM_VERIFY_EXIT(r, exitCode);
    const QString &err = r.err;
    const QLatin1String missingLine("pixtrim-batch: does not exist: ");
    const QLatin1String unreachableLine("pixtrim-batch: not accessible: ");
    QStringList named, notAccessible;
    for (const QString &line : err.split('\n')) {
        if (line.startsWith(missingLine)) named << line.mid(missingLine.size());
        if (line.startsWith(unreachableLine)) {
            const QString rest = line.mid(unreachableLine.size());
            const qsizetype reasonAt = rest.lastIndexOf(QLatin1String(": "));
            QVERIFY2(reasonAt > 0 && reasonAt + 2 < rest.size(), qPrintable(line));
            notAccessible << rest.left(reasonAt);
        }
    }
    QCOMPARE(named, missing);
    QCOMPARE(notAccessible, unreachable);
    QCOMPARE(err.contains(QLatin1String("pixtrim-batch: empty name skipped\n")), emptySkipped);
    QCOMPARE(err.contains(QLatin1String("no file qualified")), exitCode == 2);
    QCOMPARE(readAll(dir.filePath("a.jpg")) != before, exitCode == 0);
}

// No worker thread can be created (each would need a stack larger than the
// whole address space allowed): every file is named as failed, "no worker
// could start", in the log, the summary, the report and on standard error,
// stays as it was, and the exit status is 1.
void TestBatch::noWorkerCouldStart() {
    if (const QString why = addressSpaceLimitRefusal(); !why.isEmpty()) QSKIP(qPrintable(why));
    QTemporaryDir dir;
    const QString photos = dir.filePath("photos");
    QVERIFY(QDir().mkpath(photos));
    constexpr int kFiles = 3;
    QList<QByteArray> before;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = photos + QStringLiteral("/p%1.jpg").arg(i);
        writeJpeg(path, 95, static_cast<uint32_t>(i + 1));
        before << readAll(path);
    }
    const QString report = dir.filePath("r.json");
    const Run r = runLimited({QStringLiteral("--stack=%1").arg(qint64{2} << 30),
                              QStringLiteral("--as=%1").arg(qint64{1} << 30)},
                             {"--report", report, photos});
    PIXTRIM_VERIFY_EXIT(r, 1);
    PIXTRIM_VERIFY_ENDED_WITH_OUTPUT(r);
    QStringList expected;
    for (int i = 0; i < kFiles; ++i)
        expected << QStringLiteral("E/%1: ./p%2.jpg: no worker could start").arg(i + 1).arg(i);
    expected << "WaitThreads."
             << "Finish.";
    QCOMPARE(r.out.mid(0, r.out.size() - 1), expected);
    const QRegularExpressionMatch m = matchSummary(r.out.last());
    QVERIFY2(m.hasMatch(), qPrintable(r.describe()));
    QCOMPARE(m.captured(kHanded), QString::number(kFiles));
    QCOMPARE(m.captured(kFailed), QString::number(kFiles));
    QCOMPARE(m.captured(kReplaced), QStringLiteral("0"));
    for (int i = 0; i < kFiles; ++i) {
        const QString path = photos + QStringLiteral("/p%1.jpg").arg(i);
        QVERIFY2(r.err.contains("pixtrim-batch: failed: " + path + "\n"), qPrintable(r.describe()));
        QCOMPARE(readAll(path), before[i]);
    }
    const QJsonObject json = QJsonDocument::fromJson(readAll(report)).object();
    const QJsonArray files = json.value("files").toArray();
    QCOMPARE(files.size(), kFiles);
    for (const QJsonValue &e : files) {
        QCOMPARE(e.toObject().value("outcome").toString(), QStringLiteral("failed"));
        QCOMPARE(e.toObject().value("reason").toString(), QStringLiteral("no worker could start"));
    }
}

void TestBatch::outOfMemoryEndsWithSummary_data() {
    QTest::addColumn<int>("mebibytes");  // the address-space limit
    for (const int limit : {60, 90, 100, 110, 120}) QTest::addRow("%d MiB", limit) << limit;
}

// Under an address-space limit the system refuses some worker threads and
// the photos' memory, here and there also the batch's own. Whatever ran
// out, the run ends by itself with its summary: every file is counted once,
// a file that failed is as it was (named on standard error, its reason in
// the report), no temporary file is left, and the exit status says whether
// any failed. Never an abort.
void TestBatch::outOfMemoryEndsWithSummary() {
    QFETCH(int, mebibytes);
    if (const QString why = addressSpaceLimitRefusal(); !why.isEmpty()) QSKIP(qPrintable(why));
    QTemporaryDir dir;
    const QString photos = dir.filePath("photos");
    QVERIFY(QDir().mkpath(photos));
    constexpr int kFiles = 10;
    // Encoded once for every row.
    static const QList<QByteArray> before = [&] {
        QList<QByteArray> bytes;
        for (int i = 0; i < kFiles; ++i) {
            const QString path = dir.filePath(QStringLiteral("first.jpg"));
            writeJpeg(path, 95, static_cast<uint32_t>(i + 1), 2400, 1800);
            bytes << readAll(path);
        }
        QFile::remove(dir.filePath(QStringLiteral("first.jpg")));
        return bytes;
    }();
    for (int i = 0; i < kFiles; ++i) {
        QFile f(photos + QStringLiteral("/p%1.jpg").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before[i]) == before[i].size());
    }
    const QString report = dir.filePath("r.json");
    const Run r = runLimited({QStringLiteral("--as=%1").arg(qint64{mebibytes} << 20)},
                             {"--report", report, photos});
    QVERIFY2(r.exited() && (r.exitCode == 0 || r.exitCode == 1), qPrintable(r.describe()));
    QVERIFY2(!r.err.contains("GSlice") && !r.err.contains("terminate called"),
             qPrintable(r.describe()));
    PIXTRIM_VERIFY_ENDED_WITH_OUTPUT(r);
    const QRegularExpressionMatch m = matchSummary(r.out.last());
    QVERIFY2(m.hasMatch(), qPrintable(r.describe()));
    QCOMPARE(m.captured(kHanded), QString::number(kFiles));
    const int failed = m.captured(kFailed).toInt();
    QCOMPARE(r.exitCode, failed > 0 ? 1 : 0);
    QCOMPARE(m.captured(kReplaced).toInt() + m.captured(kKept).toInt() + failed, kFiles);

    const QJsonObject json = QJsonDocument::fromJson(readAll(report)).object();
    QCOMPARE(json.value("totals").toObject().value("failed").toInt(), failed);
    const QStringList reasons{"Out of memory", "no worker could start",
                              "its worker ended before it reported the file"};
    for (const QJsonValue &v : json.value("files").toArray()) {
        const QJsonObject e = v.toObject();
        const QString path = e.value("path").toString();
        if (e.value("outcome").toString() != QLatin1String("failed")) continue;
        QVERIFY2(r.err.contains("pixtrim-batch: failed: " + path + "\n"), qPrintable(path));
        // A reason may be missing only where its report found no memory either.
        QVERIFY2(e.value("reason").isNull() || reasons.contains(e.value("reason").toString()),
                 qPrintable(e.value("reason").toString() + QStringLiteral("; ") + r.describe()));
        QCOMPARE(readAll(path), before[QFileInfo(path).baseName().mid(1).toInt()]);
    }
    QCOMPARE(QDir(photos).entryList({"*_n"}, QDir::AllEntries | QDir::Hidden), QStringList{});
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
