// pixtrim-imgtool recompress: the job's reports in the log's forms, the
// outcome line and the exit status.

#include <QtTest>

#include <vector>

#include "bmp_writer.h"
#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

// Returns the result so that QVERIFY can stand in the test function itself, where a failure ends
// the test.
bool writeBytes(const QString &path, const std::vector<uint8_t> &bytes) {
    return testsupport::tryWriteBytesFile(path.toStdString(), bytes);
}

}  // namespace

class TestImgtoolRecompress : public QObject {
    Q_OBJECT

private slots:
    void run_data();
    void run();
};

// `output` holds the tool's lines; SRC and NEW stand for the sizes of the
// source and of the new JPEG.
void TestImgtoolRecompress::run_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("besides");  // other files already there
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<int>("newWidth");  // of the replacement, 0: none

    // Without halving the replacement keeps the 400-pixel width of the source photo.
    QTest::newRow("replaced") << "photo.jpg" << QStringList{"25"} << QStringList{} << 0
                              << QStringList{"outcome: replaced SRC -> NEW"} << 400;
    // Same photo, with a limit of 300 against its 400 x 300 pixels: the replacement is expected at
    // half the width, 200.
    QTest::newRow("halved") << "photo.jpg" << QStringList{"25", "--halve", "--limit", "300"}
                            << QStringList{} << 0 << QStringList{"outcome: replaced SRC -> NEW"}
                            << 200;
    QTest::newRow("kept") << "photo.jpg" << QStringList{"0"} << QStringList{} << 0
                          << QStringList{"outcome: kept SRC -> SRC"} << 0;
    // A file of zero bytes is reported and left as it is, yet the run still counts as a success
    // with exit code 0.
    QTest::newRow("image without pixels")
        << "empty.jpg" << QStringList{"25"} << QStringList{} << 0
        << QStringList{"E0 EC: 2", "outcome: unchanged 0 -> 0"} << 0;
    QTest::newRow("missing") << "gone.jpg" << QStringList{"25"} << QStringList{} << 1
                             << QStringList{"outcome: unreadable - -> -"} << 0;
    // The JPEG made from scan.bmp would be called scan.jpg, which already exists here. The source
    // must survive, so the outcome line shows its size on both sides.
    QTest::newRow("replacement name taken")
        << "scan.bmp" << QStringList{"25"} << QStringList{"scan.jpg"} << 1
        << QStringList{"E0: scan.jpg already exists; scan.bmp left unchanged",
                       "outcome: failed SRC -> SRC"}
        << 0;
    // The argument is refused before any job runs, so stdout stays empty and not even an outcome
    // line is expected.
    QTest::newRow("rate out of range")
        << "photo.jpg" << QStringList{"101"} << QStringList{} << 1 << QStringList{} << 0;
}

void TestImgtoolRecompress::run() {
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, besides);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);
    QFETCH(int, newWidth);

    // A new folder for each row, because a replaced photo is overwritten in place and would spoil
    // the next row's input.
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString path = sandbox.filePath(name);
    const Raster photo = testsupport::makePhotoLike(400, 300, 5);
    // Stays empty for empty.jpg and gone.jpg. The first is then written with zero bytes, while the
    // second is never created.
    std::vector<uint8_t> source;
    if (name.endsWith(".bmp"))
        source = testsupport::makeBmp(photo, testsupport::BmpFormat::Rgb24);
    else if (name.startsWith("photo"))
        source = encodeJpeg(photo, 95, false);
    if (name != "gone.jpg") QVERIFY(writeBytes(path, source));
    for (const QString &other : besides) QVERIFY(writeBytes(sandbox.filePath(other), {1, 2, 3}));

    QProcess tool;
    tool.start(QStringLiteral(PIXTRIM_TOOLS_DIR) + "/pixtrim-imgtool",
               QStringList{"recompress", path} + arguments);
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);

    // For photo.jpg this is the source path again; for scan.bmp it is scan.jpg beside it.
    const QString newName = sandbox.filePath(QFileInfo(name).completeBaseName() + ".jpg");
    QStringList expected;
    for (QString line : output) {
        // The source size comes from memory because the file on disk may be the new JPEG by now.
        // NEW is read from disk, which works only after the tool has finished.
        line.replace("SRC", QString::number(source.size()));
        line.replace("NEW", QString::number(QFileInfo(newName).size()));
        expected << line;
    }
    const QString stdoutText = QString::fromUtf8(tool.readAllStandardOutput());
    // The whole output is compared in order, so an extra line fails as well. Skipping empty parts
    // drops the piece after the last newline and turns empty output into an empty list.
    QCOMPARE(stdoutText.split('\n', Qt::SkipEmptyParts), expected);
    if (newWidth > 0) {
        QFile out(newName);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        // The braces pass a pointer into "bytes" and its length, so that array has to live until
        // the decode is done.
        const DecodedJpeg decoded = decodeJpeg(
            {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())});
        QCOMPARE(decoded.raster.width, newWidth);
    }
}

QTEST_GUILESS_MAIN(TestImgtoolRecompress)
#include "tst_imgtool_recompress.moc"
