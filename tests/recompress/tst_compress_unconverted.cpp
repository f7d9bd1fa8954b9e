// Pictures a job leaves as they are, and says why: a BMP or PNG with
// transparency (a JPEG would show what lies under it, and the source would
// be gone), a picture too large for JPEG, a BMP without pixels whatever its
// header claims. Fully opaque pictures, and those whose alpha is 0
// everywhere, convert as before, halved or not.

#include <QtTest>

#include <atomic>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "photo_metadata.h"
#include "png_writer.h"
#include "recompress/compress_job.h"
#include "synthetic_photo.h"

using namespace pixtrim;
using namespace pixtrim::testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// The length is passed so that zero bytes inside an image do not end the array early.
QByteArray toQ(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}
Bytes fromQ(const QByteArray &q) { return Bytes(q.begin(), q.end()); }

// Keeps errors and finish reports in one list, so a test can check their order as well as their
// text. An error followed by the end of a job reads "error: ...", "finished(25)".
class RecordingSink : public JobReportSink {
public:
    void reportError(const std::string &message) override {
        events << "error: " + QString::fromStdString(message);
    }
    void reportFinished(int32_t step) override { events << QString("finished(%1)").arg(step); }
    QStringList events;
};

struct Result {
    QStringList reports;
    JobOutcome outcome;
};

// The limit of 600 matters only with makeSmall; without it a 640 x 480 picture keeps its size. The
// metadata switch is not given here and stays at the job's default.
Result runJob(const QString &path, bool makeSmall, JobMode mode) {
    std::atomic<int32_t> step{0};
    const std::atomic<int32_t> limit{600};
    bool pending = false;
    RecordingSink sink;
    JobOutcome outcome;
    CompressJob job{path.toStdString(), 25, makeSmall};
    job.mode = mode;
    DoCompress(job, JobCells{step, limit, pending, &outcome}, sink);
    return {sink.events, outcome};
}

// Where the picture's alpha is below 255.
enum class Alpha {
    Opaque,         // 255 everywhere
    Zero,           // 0 everywhere: taken as opaque
    // Finding this one takes a look at the whole picture, since 307199 of its 307200 pixels are
    // opaque.
    LastPixelHalf,  // 255, but 128 in the very last pixel
    FirstRowClear,  // 0 in the first row, 255 below it
};

// The colours are the same for each Alpha value; only the fourth byte of each pixel differs, so a
// different result can come only from the transparency.
Raster picture(Alpha alpha) {
    Raster r = makePhotoLike(640, 480, 5);
    for (int32_t y = 0; y < r.height; ++y) {
        uint8_t *row = r.row(y);
        for (int32_t x = 0; x < r.width; ++x) {
            uint8_t a = 255;
            if (alpha == Alpha::Zero || (alpha == Alpha::FirstRowClear && y == 0)) a = 0;
            if (alpha == Alpha::LastPixelHalf && y == r.height - 1 && x == r.width - 1) a = 128;
            row[4 * x + 3] = a;
        }
    }
    return r;
}

// Hidden and system files are listed too, so a temporary file left behind under a dotted name
// makes the comparison fail. Sorting by name keeps the list stable.
QStringList listing(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

// Makes the enum usable as a test data column and in QFETCH. It has to stand outside any namespace
// and before the first use.
Q_DECLARE_METATYPE(pixtrim::JobMode)

class TestCompressUnconverted : public QObject {
    Q_OBJECT
private slots:
    void transparency_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("halve");  // 640 x 480 at the limit 600
        QTest::addColumn<JobMode>("mode");
        QTest::addColumn<bool>("converted");

        const auto png = [](Alpha a) { return toQ(makePng(picture(a), PngFormat::Rgba8)); };
        const auto bmp = [](Alpha a) { return toQ(makeBmp(picture(a), BmpFormat::Rgb32)); };
        // Each picture runs once at full size and once halved, because the transparency must be
        // judged alike on both paths. The suffix keeps the row names apart.
        for (const bool halve : {false, true}) {
            const QString how = halve ? ", halved" : "";
            // Returns a pointer because a plain auto return would try to copy the row object,
            // which cannot be copied. That is why each use below starts with a star.
            const auto row = [&](const QString &name) {
                return &QTest::newRow(qPrintable(name + how));
            };
            *row("PNG drawing on a clear background")
                << "drawing.png" << png(Alpha::FirstRowClear) << halve << JobMode::Real << false;
            *row("PNG with one half-transparent pixel, the last")
                << "edge.png" << png(Alpha::LastPixelHalf) << halve << JobMode::Real << false;
            *row("PNG with transparency, dry run")
                << "dry.png" << png(Alpha::FirstRowClear) << halve << JobMode::DryRun << false;
            *row("32-bit BMP with an alpha mask")
                << "mask.bmp" << bmp(Alpha::LastPixelHalf) << halve << JobMode::Real << false;
            *row("opaque RGBA PNG")
                << "opaque.png" << png(Alpha::Opaque) << halve << JobMode::Real << true;
            *row("PNG whose alpha is 0 everywhere")
                << "zero.png" << png(Alpha::Zero) << halve << JobMode::Real << true;
            *row("32-bit BMP whose fourth byte is 0 everywhere")
                << "zero.bmp" << bmp(Alpha::Zero) << halve << JobMode::Real << true;
            *row("opaque 32-bit BMP")
                << "opaque.bmp" << bmp(Alpha::Opaque) << halve << JobMode::Real << true;
        }
    }
    void transparency() {
        QFETCH(QString, name);
        QFETCH(QByteArray, source);
        QFETCH(bool, halve);
        QFETCH(JobMode, mode);
        QFETCH(bool, converted);

        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(tryWriteBytesFile(path.toStdString(), fromQ(source)));
        const Result r = runJob(path, halve, mode);
        // A converted picture swaps its extension, so "drawing.png" becomes "drawing.jpg".
        const QString jpg = QFileInfo(name).completeBaseName() + ".jpg";
        if (!converted) {
            // The dry run expects exactly the same two reports as a real run. The finish report
            // follows even when the picture is refused.
            QCOMPARE(r.reports,
                     QStringList({"error: " + name +
                                      " has transparency, which JPEG cannot keep; left unchanged",
                                  "finished(25)"}));
            QCOMPARE(int(r.outcome.kind), int(JobOutcome::Kind::Unchanged));
            QVERIFY(r.outcome.leftUnchanged);
            // Nothing written, nothing replaced, no temporary file left.
            QCOMPARE(listing(dir.path()), QStringList{name});
            QVERIFY(readBytesFile(path.toStdString()) == fromQ(source));
            return;
        }
        QCOMPARE(r.reports, QStringList{"finished(25)"});
        QCOMPARE(int(r.outcome.kind), int(JobOutcome::Kind::Replaced));
        QVERIFY(!r.outcome.leftUnchanged);
        // Just one file may remain: the JPEG is there, and the PNG or BMP it replaces is gone.
        QCOMPARE(listing(dir.path()), QStringList{jpg});
        const DecodedJpeg out = decodeJpeg(readBytesFile(dir.filePath(jpg).toStdString()));
        // Halving applies because 640 exceeds 600, which gives 320.
        QCOMPARE(out.raster.width, halve ? 320 : 640);
    }

    // The reason is given before any pixel is decoded: a 1-bit grey PNG of
    // 65536 x 65536 whose image data is never read (it is no zlib stream).
    void tooLargeForJpeg() {
        Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
        // Width and height are big-endian: 0, 1, 0, 0 is 0x00010000, or 65536, just 36 above the
        // permitted 65500. Then come bit depth 1 and colour type 0 for grey. Decoded, the picture
        // would fill 512 MiB.
        const Bytes ihdr = {0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
        const Bytes header = pngChunk("IHDR", ihdr);
        png.insert(png.end(), header.begin(), header.end());
        // A zlib stream cannot start with two zero bytes, so any attempt to decode this would end
        // in a different report from the one expected below.
        const Bytes data = pngChunk("IDAT", Bytes(600000, 0));
        png.insert(png.end(), data.begin(), data.end());
        const Bytes end = pngChunk("IEND", {});
        png.insert(png.end(), end.begin(), end.end());

        QTemporaryDir dir;
        const QString path = dir.filePath("poster.png");
        QVERIFY(tryWriteBytesFile(path.toStdString(), png));
        const Result r = runJob(path, false, JobMode::Real);
        QCOMPARE(r.reports,
                 QStringList({"error: poster.png is 65536x65536 pixels, too large for JPEG (at "
                              "most 65500 a side); left unchanged",
                              "finished(25)"}));
        QCOMPARE(listing(dir.path()), QStringList{"poster.png"});
    }

    // A BMP without pixels is an image without pixels, whatever its other
    // side claims: nothing reserved, nothing decoded, nothing written.
    void bitmapWithoutPixels_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // At 3 bytes a pixel, one row of this width would take 603980157 bytes, and its 4831841256
        // bits do not fit in 32 bits. The other row puts the same claim on the height.
        QTest::newRow("huge width, height 0") << 201326719 << 0;
        QTest::newRow("width 0, huge height") << 0 << 201326719;
    }
    void bitmapWithoutPixels() {
        QFETCH(int, width);
        QFETCH(int, height);
        // Starts from a valid 4 x 4 bitmap so that everything except the two sizes stays well
        // formed.
        Bytes bmp = makeBmp(makePhotoLike(4, 4, 1), BmpFormat::Rgb24);
        for (int i = 0; i < 4; ++i) {
            // The BMP header holds the width at byte 18 and the height at byte 22, low byte first:
            // 201326719 is 0x0C00007F and is written as 7F 00 00 0C.
            bmp[18 + i] = uint8_t(uint32_t(width) >> (8 * i));
            bmp[22 + i] = uint8_t(uint32_t(height) >> (8 * i));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("empty.bmp");
        QVERIFY(tryWriteBytesFile(path.toStdString(), bmp));
        const Result r = runJob(path, false, JobMode::Real);
        // Unlike the refusals above, this gives no error message, only the finish report, here
        // with step 2 instead of 25.
        QCOMPARE(r.reports, QStringList{"finished(2)"});
        QCOMPARE(int(r.outcome.kind), int(JobOutcome::Kind::Unchanged));
        QCOMPARE(listing(dir.path()), QStringList{"empty.bmp"});
    }
};

QTEST_GUILESS_MAIN(TestCompressUnconverted)
#include "tst_compress_unconverted.moc"
