// pixtrim-imgtool as a process: its forms, round trips through the image
// layer, exit status and the failing operation's message on stderr.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "image/downscale.h"
#include "image/jpeg_codec.h"
#include "raw_io.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

// The default exit code -1 marks a run that did not start, timed out or crashed. The tests expect
// 0 or 1, so such a run fails their check.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

}  // namespace

// The input files are written once by initTestCase and shared by the tests, so no test may
// overwrite them. Results go to other names in the same folder and stay there between tests; a
// check that a file is absent therefore needs a name nobody else writes.
class TstImgtool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void encodeThenInspect_data();
    void encodeThenInspect();
    void qualityIsPassedToLibjpegUnclamped_data();
    void qualityIsPassedToLibjpegUnclamped();
    void halveMatchesTheLibrary();
    void loaderFollowsTheExtension_data();
    void loaderFollowsTheExtension();
    void failuresExitWithTheMessage_data();
    void failuresExitWithTheMessage();
    void failedEncodeWritesNothing();
    void helpGoesToStdout();

private:
    QString path(const QString &name) const { return dir_.filePath(name); }
    // "@name" in an argument stands for a file in the sandbox.
    Run imgtool(const QStringList &args) const;
    // A failed check in here marks the test as failed but returns only from this helper, so the
    // caller carries on.
    void writeBytes(const QString &name, const QByteArray &bytes) const;

    QTemporaryDir dir_;
    Raster photo_;
};

Run TstImgtool::imgtool(const QStringList &args) const {
    QStringList expanded;
    // Only a leading @ is replaced, as in @photo.raw. Other arguments pass unchanged, including
    // the empty string used as a bad quality; a literal argument starting with @ cannot be sent.
    for (const QString &a : args) expanded << (a.startsWith('@') ? path(a.mid(1)) : a);
    QProcess p;
    // PIXTRIM_TOOLS_DIR has to be a string literal, because it is joined to the name at compile
    // time. The arguments go to the process as a list without a shell, so an empty one still
    // arrives as an argument of its own.
    p.start(QStringLiteral(PIXTRIM_TOOLS_DIR "/pixtrim-imgtool"), expanded);
    Run r;
    // waitForFinished also returns false when the program could not be started, so that case ends
    // here too, with -1 and no output.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TstImgtool::writeBytes(const QString &name, const QByteArray &bytes) const {
    QFile f(path(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TstImgtool::initTestCase() {
    // Checked before anything else, so an unbuilt tool is reported once by name and not as a -1
    // from every test.
    QVERIFY2(QFileInfo::exists(QStringLiteral(PIXTRIM_TOOLS_DIR "/pixtrim-imgtool")),
             "pixtrim-imgtool is not built");
    QVERIFY(dir_.isValid());
    photo_ = testsupport::makePhotoLike(96, 64, 3);
    writeRawFile(path("photo.raw").toStdString(), photo_);
    // One pixel wide and five high: enough for a valid raw file, but too narrow to halve.
    writeRawFile(path("tiny.raw").toStdString(), testsupport::makePhotoLike(1, 5, 1));
    // A 0 x 0 raster still gives a readable raw file, so a later encode fails in the JPEG encoder
    // and not in the raw reader.
    writeRawFile(path("empty.raw").toStdString(), Raster{});
    const auto jpeg = encodeJpeg(photo_, 80, false);
    writeBytes("photo.jpg",
               QByteArray(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size())));
    // The length is given because the bytes include zeros. Three bytes are fewer than the 8-byte
    // header of width and height.
    writeBytes("short.raw", QByteArray("\x02\x00\x00", 3));
    // Header says 2 x 2 (16 pixel bytes), 3 follow.
    writeBytes("mismatch.raw", QByteArray("\x02\0\0\0\x02\0\0\0abc", 11));
}

void TstImgtool::encodeThenInspect_data() {
    QTest::addColumn<QStringList>("encodeOptions");
    QTest::addColumn<QString>("info");
    QTest::newRow("baseline") << QStringList{} << "96x64 progressive=0";
    QTest::newRow("progressive") << QStringList{"--progressive"} << "96x64 progressive=1";
}

// raw -> encode -> info -> decode: the decoded size is the raw's and the
// pixels stay close to the original (a lossy round trip).
void TstImgtool::encodeThenInspect() {
    QFETCH(QStringList, encodeOptions);
    QFETCH(QString, info);
    // The options follow the positional arguments; for the baseline row the added list is empty.
    const Run enc = imgtool(QStringList{"encode", "@photo.raw", "@rt.jpg", "90"} + encodeOptions);
    QCOMPARE(enc.exitCode, 0);
    QVERIFY(enc.err.isEmpty());

    const Run inf = imgtool({"info", "@rt.jpg"});
    QCOMPARE(inf.exitCode, 0);
    QCOMPARE(QString::fromUtf8(inf.out).trimmed(), info);

    QCOMPARE(imgtool({"decode", "@rt.jpg", "@rt.raw"}).exitCode, 0);
    const Raster back = readRawFile(path("rt.raw").toStdString());
    QCOMPARE(back.width, photo_.width);
    QCOMPARE(back.height, photo_.height);
    // Sums the absolute differences over all 96 * 64 * 4 = 24576 bytes. The sizes are compared
    // first, so that the index stays inside both rasters.
    long long diff = 0;
    for (std::size_t k = 0; k < back.pixels.size(); ++k)
        diff += std::abs(int(back.pixels[k]) - int(photo_.pixels[k]));
    // The average is an integer division, so the check passes while the sum stays below 8 * 24576
    // = 196608.
    QVERIFY2(diff / static_cast<long long>(back.pixels.size()) < 8, "decoded image differs");
}

// libjpeg limits the quality to 1..100 itself, so 0 encodes as 1 and 255 as
// 100: the tool passes the byte through rather than rejecting it.
void TstImgtool::qualityIsPassedToLibjpegUnclamped_data() {
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("sameAs");
    QTest::newRow("0 as 1") << "0"
                            << "1";
    QTest::newRow("255 as 100") << "255"
                                << "100";
}

void TstImgtool::qualityIsPassedToLibjpegUnclamped() {
    QFETCH(QString, quality);
    QFETCH(QString, sameAs);
    // Each quality is encoded through the tool and the two files are compared byte for byte, so
    // the rule is tested without knowing the quantization tables.
    QCOMPARE(imgtool({"encode", "@photo.raw", "@qa.jpg", quality}).exitCode, 0);
    QCOMPARE(imgtool({"encode", "@photo.raw", "@qb.jpg", sameAs}).exitCode, 0);
    QFile a(path("qa.jpg")), b(path("qb.jpg"));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), b.readAll());
}

void TstImgtool::halveMatchesTheLibrary() {
    const Run r = imgtool({"halve", "@photo.raw", "@half.raw"});
    QCOMPARE(r.exitCode, 0);
    const Raster half = readRawFile(path("half.raw").toStdString());
    // The same halving done in this process from the raster that was written to photo.raw. It
    // loses nothing on the way through raw files, so the pixels must be equal.
    const Raster expected = halveImage(photo_);
    QCOMPARE(half.width, 48);
    QCOMPARE(half.height, 32);
    QVERIFY(half.pixels == expected.pixels);
}

// The loader is chosen by the extension alone (".jpg", ".png", ASCII case
// ignored, anything else BMP), whatever the bytes are.
void TstImgtool::loaderFollowsTheExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // info line on success, message on failure
    QTest::newRow(".jpg") << "a.jpg" << 0 << "96x64 progressive=0";
    QTest::newRow(".JpG") << "b.JpG" << 0 << "96x64 progressive=0";
    // The file holds valid JPEG data under a PNG name. An error here proves that the contents are
    // not used to choose the loader.
    QTest::newRow(".png") << "c.png" << 1 << "Wrong image format";
    QTest::newRow(".PNG") << "d.PNG" << 1 << "Wrong image format";
    QTest::newRow(".jpeg goes to BMP") << "e.jpeg" << 1 << "Wrong image format";
    QTest::newRow("no extension goes to BMP") << "f" << 1 << "Wrong image format";
}

void TstImgtool::loaderFollowsTheExtension() {
    QFETCH(QString, name);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    // QFile::copy does not overwrite an existing file, so an old copy has to go first. The result
    // is ignored because there is usually nothing to remove.
    QFile::remove(path(name));
    QVERIFY(QFile::copy(path("photo.jpg"), path(name)));
    const Run r = imgtool({"info", "@" + name});
    QCOMPARE(r.exitCode, exitCode);
    // Success prints the info line on stdout and failure prints the message on stderr, so the exit
    // code decides which stream is compared.
    QCOMPARE(QString::fromUtf8(exitCode == 0 ? r.out : r.err).trimmed(), output);
}

void TstImgtool::failuresExitWithTheMessage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");  // first line of stderr

    QTest::newRow("decode missing file")
        << QStringList{"decode", "@missing.jpg", "@x.raw"} << "No such file or directory";
    QTest::newRow("info missing file")
        << QStringList{"info", "@missing.png"} << "No such file or directory";
    QTest::newRow("halve missing raw")
        << QStringList{"halve", "@missing.raw", "@x.raw"} << "No such file or directory";
    QTest::newRow("decode into missing folder")
        << QStringList{"decode", "@photo.jpg", "@no/such/x.raw"} << "No such file or directory";
    QTest::newRow("raw too short")
        << QStringList{"halve", "@short.raw", "@x.raw"} << "Raw file too short";
    QTest::newRow("raw size mismatch") << QStringList{"encode", "@mismatch.raw", "@x.jpg", "75"}
                                       << "Raw file size does not match its header";
    QTest::newRow("halve 1 pixel wide")
        << QStringList{"halve", "@tiny.raw", "@x.raw"} << "Image too small to halve: 1x5";
    QTest::newRow("encode 0x0") << QStringList{"encode", "@empty.raw", "@x.jpg", "75"}
                                << "JPEG error";

    const QString badQuality = "QUALITY must be a whole number from 0 to 255";
    // 256 is the first value that does not fit in a byte, and "75x" catches a parser that stops at
    // the first non-digit. "-1" must be taken as a bad quality and not as an unknown option.
    for (const char *q : {"256", "-1", "abc", "7.5", "", "75x"})
        QTest::newRow(qPrintable(QStringLiteral("quality '%1'").arg(q)))
            << QStringList{"encode", "@photo.raw", "@x.jpg", q} << badQuality;
    QTest::newRow("unknown option") << QStringList{"encode", "@photo.raw", "@x.jpg", "75", "--fast"}
                                    << "Unknown option: --fast";
    QTest::newRow("missing argument") << QStringList{"halve", "@photo.raw"} << "Missing arguments";
    QTest::newRow("extra argument")
        << QStringList{"info", "@photo.jpg", "more"} << "Too many arguments";
    QTest::newRow("unknown command")
        << QStringList{"rotate", "@photo.raw"} << "Unknown command: rotate";
    // Without a command the usage text is an error: stderr and exit code 1. The same forms
    // requested with --help go to stdout with 0.
    QTest::newRow("no command") << QStringList{} << "usage: pixtrim-imgtool COMMAND ARGS...";
}

void TstImgtool::failuresExitWithTheMessage() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run r = imgtool(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    // Only the first line is compared, so a row does not depend on what the tool prints after its
    // message.
    QCOMPARE(QString::fromUtf8(r.err).section('\n', 0, 0), message);
}

void TstImgtool::failedEncodeWritesNothing() {
    // The name must be unused beforehand, or the second check could not tell a file left by this
    // encode from an older one.
    QVERIFY(!QFileInfo::exists(path("never.jpg")));
    QCOMPARE(imgtool({"encode", "@empty.raw", "@never.jpg", "75"}).exitCode, 1);
    QVERIFY(!QFileInfo::exists(path("never.jpg")));
}

void TstImgtool::helpGoesToStdout() {
    const Run r = imgtool({"--help"});
    QCOMPARE(r.exitCode, 0);
    for (const char *form : {"decode IN OUT.raw", "halve IN.raw OUT.raw",
                             "encode IN.raw OUT.jpg QUALITY [--progressive]", "info IN"})
        QVERIFY2(r.out.contains(form), form);
}

QTEST_GUILESS_MAIN(TstImgtool)
#include "tst_imgtool.moc"
