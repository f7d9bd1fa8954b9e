// pixtrim-batch as a user runs it: usage errors and exit status, the log on
// standard output, the status texts on standard error, the summary line
// checked against the files on disk, and a file that fails.

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "photo_files.h"
#include "png_writer.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

QString batchProgram() {
    return QDir(QStringLiteral(PIXTRIM_TOOLS_DIR "/../cli")).absoluteFilePath("pixtrim-batch");
}

struct Run {
    int exitCode = -1;
    QStringList out;  // standard output, line by line
    QString err;
};

Run runBatch(const QStringList &args) {
    QProcess p;
    p.start(batchProgram(), args);
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void writeJpeg(const QString &path, int quality, uint32_t seed = 1, int32_t width = 640,
               int32_t height = 480) {
    testsupport::writePhotoJpeg(path.toStdString(), width, height, seed, quality);
}

qint64 sizeOf(const QString &path) { return QFileInfo(path).size(); }

// "<n> handed over, <r> replaced, <k> kept, <f> failed; <b> -> <a> bytes (<p>% saved); <t> s"
QRegularExpressionMatch matchSummary(const QString &line) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d+) handed over, (\\d+) replaced, (\\d+) kept, (\\d+) failed; (\\d+) -> (\\d+) "
        "bytes \\((\\d+\\.\\d)% saved\\); (\\d+\\.\\d\\d) s$"));
    return pattern.match(line);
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
    void failingFile_data();
    void failingFile();
    void interruptFinishesFilesInHand();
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
    QCOMPARE(r.exitCode, exitCode);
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
    QCOMPARE(r.exitCode, 0);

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
    QCOMPARE(m.captured(1), QStringLiteral("4"));
    QCOMPARE(m.captured(2), QStringLiteral("3"));
    QCOMPARE(m.captured(3), QStringLiteral("1"));
    QCOMPARE(m.captured(4), QStringLiteral("0"));
    QCOMPARE(m.captured(5).toLongLong(), before);
    QCOMPARE(m.captured(6).toLongLong(), after);
    QCOMPARE(m.captured(7), QString::number(100.0 * (before - after) / before, 'f', 1));
}

void TestBatch::failingFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("errorLines");  // patterns
    QTest::addColumn<QString>("counts");          // replaced, kept, failed
    // The temporary name is taken by a folder: the output phase fails.
    QTest::newRow("output phase fails") << "blocked" << 1 << QStringList{"^E0: .+$", "^E0 EC: 24$"}
                                        << "1 replaced, 0 kept, 1 failed";
    // A file that is no JPEG is skipped without an error report.
    QTest::newRow("unreadable source")
        << "garbage" << 0 << QStringList{} << "1 replaced, 1 kept, 0 failed";
}

void TestBatch::failingFile() {
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QStringList, errorLines);
    QFETCH(QString, counts);
    QTemporaryDir dir;
    const QString bad = dir.filePath("a.jpg");
    if (kind == QLatin1String("blocked")) {
        writeJpeg(bad, 95, 1);
        QVERIFY(QDir().mkpath(bad + "_n/blocker"));
    } else {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(70000, 'x')) == 70000);
    }
    writeJpeg(dir.filePath("b.jpg"), 95, 2);
    const QByteArray badBefore = [&] {
        QFile f(bad);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // One file named, so worker 0 takes it; the other comes next.
    const Run r = runBatch({bad, dir.filePath("b.jpg")});
    QCOMPARE(r.exitCode, exitCode);
    QStringList errors;
    for (const QString &line : r.out)
        if (line.startsWith('E')) errors << line;
    QCOMPARE(errors.size(), errorLines.size());
    for (int i = 0; i < errors.size(); ++i)
        QVERIFY2(QRegularExpression(errorLines[i]).match(errors[i]).hasMatch(),
                 qPrintable(errors[i]));
    QVERIFY2(r.out.last().contains(counts), qPrintable(r.out.last()));
    QVERIFY(matchSummary(r.out.last()).hasMatch());

    QFile f(bad);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), badBefore);  // the failing file is untouched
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
    QVERIFY(p.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return p.canReadLine(); }, 20000));
    QVERIFY(::kill(static_cast<pid_t>(p.processId()), SIGINT) == 0);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + SIGINT);

    const QStringList out = QString::fromUtf8(p.readAll()).split('\n', Qt::SkipEmptyParts);
    const qsizetype abort = out.indexOf(QStringLiteral("Abbruch"));
    QVERIFY2(abort > 0, qPrintable(out.join('|')));
    QCOMPARE(out.mid(abort + 1, 2), QStringList({"WaitThreads.", "Finish."}));
    const QRegularExpressionMatch m = matchSummary(out.last());
    QVERIFY2(m.hasMatch(), qPrintable(out.last()));
    const int handed = m.captured(1).toInt();
    QVERIFY(handed < kFiles);
    QCOMPARE(m.captured(2).toInt(), handed);  // every file handed over was finished

    int replaced = 0;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')));
        QVERIFY(!QFile::exists(path + "_n"));
        if (sizeOf(path) != sizes[i]) ++replaced;
    }
    QCOMPARE(replaced, handed);
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
