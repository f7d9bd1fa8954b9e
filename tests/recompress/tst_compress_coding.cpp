// The one-file job with optimized coding and with the lossless transcode:
// what it writes decodes to the standard run's pixels (or, transcoded, to
// the source's exact coefficients); a new file that saves too little falls
// back to the lossless transcode; our own output is recognised on a second
// run; the orientation tag survives a lossless run; dry runs and damage.

#include <QtTest>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "fixture_file.h"
#include "image/exif_orientation.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_segments.h"
#include "jpeg_containers.h"
#include "jpeg_inspect.h"
#include "photo_metadata.h"
#include "recompress/compress_job.h"
#include "synthetic_photo.h"

using namespace pixtrim;
using namespace pixtrim::testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

enum class Fixture {
    Photo95,            // far larger than its re-encoding at quality 75
    Photo60,            // re-encoding at 75 would grow it; a transcode saves well over 4096 bytes
    SmallPhoto60,       // the same, but a transcode saves less than 4096 bytes
    Grey95,             // a one-component photo
    OwnStandard75,      // our standard output at quality 75 (rate 25)
    OwnOptimized75,     // our optimized output at quality 75
    Oriented6,          // Photo60 with EXIF orientation 6
    Photo95CutShort,    // Photo95 cut at 70%
    ArithmeticDamaged,  // arithmetic-coded, a bad code shortly before its end
    MostlyFlat74,       // a flat picture with a small photo in it, our standard coding at 74:
                        // re-encoding saves too little, optimized tables most of it
};

// What the new file must decode to.
enum class Expect {
    Unchanged,          // the source's bytes, untouched
    StandardPixels,     // the standard run's decoded pixels
    SourceCoefficients  // the source's coefficients exactly
};

}  // namespace

Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Expect)
Q_DECLARE_METATYPE(pixtrim::JpegCoding)
Q_DECLARE_METATYPE(pixtrim::JobOutcome::Kind)

namespace {

class QuietSink : public JobReportSink {
public:
    void reportError(const std::string &message) override { errors.push_back(message); }
    void reportFinished(int32_t) override {}
    std::vector<std::string> errors;
};

JobOutcome runJob(const QString &path, JpegCoding coding, bool lossless,
                  JobMode mode = JobMode::Real) {
    std::atomic<int32_t> step{0};
    std::atomic<int32_t> limit{3840};
    bool pending = false;
    JobOutcome outcome;
    QuietSink sink;
    CompressJob job{path.toStdString(), 25, false, true, mode, coding, lossless};
    DoCompress(job, JobCells{step, limit, pending, &outcome}, sink);
    return outcome;
}

Raster greyPhoto(int32_t w, int32_t h) {
    Raster r = makePhotoLike(w, h, 6);
    for (std::size_t i = 0; i < r.pixels.size(); i += 4)
        r.pixels[i + 1] = r.pixels[i + 2] = r.pixels[i];
    return r;
}

// One flat colour with a small photo in its corner: the standard tables
// spend three times the bits optimized ones do on its flat blocks.
Raster mostlyFlatPicture(int32_t w, int32_t h) {
    Raster r;
    r.width = w;
    r.height = h;
    r.pixels.resize(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
        r.pixels[i] = 90;
        r.pixels[i + 1] = 140;
        r.pixels[i + 2] = 200;
        r.pixels[i + 3] = 255;
    }
    const Raster photo = makePhotoLike(64, 64, 4);
    for (int32_t y = 0; y < photo.height; ++y) {
        std::copy_n(&photo.pixels[std::size_t(y) * photo.width * 4], photo.width * 4,
                    &r.pixels[(std::size_t(y + 96) * w + 96) * 4]);
    }
    return r;
}

Bytes fixtureBytes(Fixture f) {
    JpegEncodeOptions optimized;
    optimized.optimize = true;
    switch (f) {
        case Fixture::Photo95:
            return encodeJpeg(makePhotoLike(640, 480, 1), 95, false);
        case Fixture::Photo60:
            return encodeJpeg(makePhotoLike(1600, 1200, 2), 60, false);
        case Fixture::SmallPhoto60:
            return encodeJpeg(makePhotoLike(320, 240, 2), 60, false);
        case Fixture::Grey95: {
            // One component, as a grey camera or scanner writes it.
            JpegEncodeOptions grey = optimized;
            grey.greyAsOneComponent = true;
            return encodeJpeg(greyPhoto(640, 480), 95, grey);
        }
        case Fixture::OwnStandard75:
            return encodeJpeg(makePhotoLike(1200, 900, 3), 75, false);
        case Fixture::OwnOptimized75:
            return encodeJpeg(makePhotoLike(1200, 900, 3), 75, optimized);
        case Fixture::Oriented6: {
            const TiffWriter tiff(false);
            const Bytes exif = tiff.exifPayload({tiff.shortValue(0x0112, 6)}, {}, {}, {});
            return insertAfterApp0(fixtureBytes(Fixture::Photo60), jpegSegment(0xE1, exif));
        }
        case Fixture::ArithmeticDamaged: {
            // A bad arithmetic code leaves the rest of the scan's blocks
            // empty; the few bytes skipped after it are too few to tell
            // damage by. Arithmetic coding takes most damage for data, so
            // the first damaged copy that libjpeg calls a bad code is used.
            const Bytes whole = encodeArithmeticJpeg(makePhotoLike(640, 480, 1), 95);
            for (std::size_t back = 1500; back < whole.size() / 2; back += 250) {
                Bytes b = whole;
                for (std::size_t i = b.size() - back; i < b.size() - back + 500; i += 3) {
                    if (b[i - 1] != 0xFF && b[i] < 0xEF) b[i] ^= 0x10;
                }
                const auto warnings = decodeWarnings(b);
                bool badCode = false, other = false;
                for (const auto &[code, number] : warnings) {
                    if (code == JWRN_ARITH_BAD_CODE)
                        badCode = true;
                    else if (code != JWRN_EXTRANEOUS_DATA || number >= 4096)
                        other = true;
                }
                if (badCode && !other) return b;
            }
            return {};
        }
        case Fixture::MostlyFlat74:
            return encodeJpeg(mostlyFlatPicture(2000, 1500), 74, false);
        case Fixture::Photo95CutShort: {
            Bytes b = fixtureBytes(Fixture::Photo95);
            b.resize(b.size() * 7 / 10);
            return b;
        }
    }
    return {};
}

}  // namespace

class TestCompressCoding : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString writeFixture(const QString &name, const Bytes &bytes) {
        const QString path = dir_.filePath(name);
        QFile::remove(path);
        if (!tryWriteBytesFile(path.toStdString(), bytes)) return {};
        return path;
    }
    static Bytes read(const QString &path) { return readBytesFile(path.toStdString()); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void outcomes_data() {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<JpegCoding>("coding");
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<JobOutcome::Kind>("kind");
        QTest::addColumn<bool>("ownOutput");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<int>("components");  // of the new file; negative: progressive
        using K = JobOutcome::Kind;
        const auto O = JpegCoding::Optimized, P = JpegCoding::Progressive, S = JpegCoding::Standard;
        QTest::newRow("optimized re-encoding") << Fixture::Photo95 << O << false << K::Replaced
                                               << false << Expect::StandardPixels << 3;
        QTest::newRow("progressive re-encoding") << Fixture::Photo95 << P << false << K::Replaced
                                                 << false << Expect::StandardPixels << -3;
        QTest::newRow("grey photo as one component")
            << Fixture::Grey95 << O << false << K::Replaced << false << Expect::StandardPixels << 1;
        // Re-encoding would grow it: the transcode takes its place.
        QTest::newRow("too little saved: transcoded instead")
            << Fixture::Photo60 << O << false << K::Replaced << false << Expect::SourceCoefficients
            << 3;
        QTest::newRow("too little saved, progressive: transcoded instead")
            << Fixture::Photo60 << P << false << K::Replaced << false << Expect::SourceCoefficients
            << -3;
        QTest::newRow("too little saved, transcode too")
            << Fixture::SmallPhoto60 << O << false << K::Kept << false << Expect::Unchanged << 0;
        // The standard coding would save too little, ours saves well over
        // 4096 bytes, a third of the source: the plain run keeps the photo,
        // so it gets no re-encoding here either.
        QTest::newRow("standard coding saves too little, ours far more: transcoded")
            << Fixture::MostlyFlat74 << O << false << K::Replaced << false
            << Expect::SourceCoefficients << 3;
        QTest::newRow("standard coding saves too little, progressive: transcoded")
            << Fixture::MostlyFlat74 << P << false << K::Replaced << false
            << Expect::SourceCoefficients << -3;
        QTest::newRow("mostly flat, standard coding keeps it")
            << Fixture::MostlyFlat74 << S << false << K::Kept << false << Expect::Unchanged << 0;
        QTest::newRow("standard coding keeps it")
            << Fixture::Photo60 << S << false << K::Kept << false << Expect::Unchanged << 0;
        // Our own output of an earlier run.
        QTest::newRow("own standard output, optimized run: transcoded")
            << Fixture::OwnStandard75 << O << false << K::Replaced << false
            << Expect::SourceCoefficients << 3;
        QTest::newRow("own standard output, standard run: already done")
            << Fixture::OwnStandard75 << S << false << K::Kept << true << Expect::Unchanged << 0;
        QTest::newRow("own optimized output, optimized run: already done")
            << Fixture::OwnOptimized75 << O << false << K::Kept << true << Expect::Unchanged << 0;
        QTest::newRow("own optimized output, standard run: already done")
            << Fixture::OwnOptimized75 << S << false << K::Kept << true << Expect::Unchanged << 0;
        // Lossless runs.
        QTest::newRow("lossless") << Fixture::Photo60 << O << true << K::Replaced << false
                                  << Expect::SourceCoefficients << 3;
        QTest::newRow("lossless progressive") << Fixture::Photo60 << P << true << K::Replaced
                                              << false << Expect::SourceCoefficients << -3;
        QTest::newRow("lossless, saves too little")
            << Fixture::SmallPhoto60 << O << true << K::Kept << false << Expect::Unchanged << 0;
        QTest::newRow("lossless, own standard output")
            << Fixture::OwnStandard75 << O << true << K::Replaced << false
            << Expect::SourceCoefficients << 3;
        QTest::newRow("lossless, own optimized output")
            << Fixture::OwnOptimized75 << O << true << K::Kept << true << Expect::Unchanged << 0;
        QTest::newRow("lossless, turned by EXIF: not turned")
            << Fixture::Oriented6 << O << true << K::Replaced << false << Expect::SourceCoefficients
            << 3;
        QTest::newRow("lossless, damaged") << Fixture::Photo95CutShort << O << true << K::Unreadable
                                           << false << Expect::Unchanged << 0;
        QTest::newRow("optimized, damaged") << Fixture::Photo95CutShort << O << false
                                            << K::Unreadable << false << Expect::Unchanged << 0;
        QTest::newRow("lossless, bad arithmetic code")
            << Fixture::ArithmeticDamaged << O << true << K::Unreadable << false
            << Expect::Unchanged << 0;
        QTest::newRow("optimized, bad arithmetic code")
            << Fixture::ArithmeticDamaged << O << false << K::Unreadable << false
            << Expect::Unchanged << 0;
        QTest::newRow("standard, bad arithmetic code")
            << Fixture::ArithmeticDamaged << S << false << K::Unreadable << false
            << Expect::Unchanged << 0;
    }
    void outcomes() {
        QFETCH(Fixture, fixture);
        QFETCH(JpegCoding, coding);
        QFETCH(bool, lossless);
        QFETCH(JobOutcome::Kind, kind);
        QFETCH(bool, ownOutput);
        QFETCH(Expect, expect);
        QFETCH(int, components);
        const Bytes source = fixtureBytes(fixture);
        QVERIFY(!source.empty());
        const QString path = writeFixture("photo.jpg", source);
        QVERIFY(!path.isEmpty());

        // A dry run foresees the outcome and changes nothing.
        const JobOutcome dry = runJob(path, coding, lossless, JobMode::DryRun);
        QCOMPARE(dry.kind, kind);
        QVERIFY(read(path) == source);
        QVERIFY(!QFile::exists(path + "_n"));

        const JobOutcome outcome = runJob(path, coding, lossless);
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.ownOutput, ownOutput);
        QVERIFY(!QFile::exists(path + "_n"));
        QCOMPARE(dry.newSize, outcome.newSize);
        const Bytes after = read(path);
        switch (expect) {
            case Expect::Unchanged:
                QVERIFY(after == source);
                return;
            case Expect::SourceCoefficients:
                QVERIFY(storedOf(after) == storedOf(source));
                break;
            case Expect::StandardPixels: {
                const QString plain = writeFixture("plain.jpg", source);
                QCOMPARE(runJob(plain, JpegCoding::Standard, false).kind,
                         JobOutcome::Kind::Replaced);
                const Bytes standard = read(plain);
                QVERIFY(after.size() < standard.size());
                QVERIFY(plainDecode(after).pixels == plainDecode(standard).pixels);
                break;
            }
        }
        QCOMPARE(componentsOf(after), components);
        QCOMPARE(int64_t(after.size()), outcome.sizeAfter);
        // The orientation stays as the pixels are: turned and 1, or as stored
        // and as it was.
        QCOMPARE(readExifOrientation(after), readExifOrientation(source));
        QCOMPARE(outcome.newWidth, outcome.width);

        // A second run with the same choices finds nothing more to do.
        const JobOutcome again = runJob(path, coding, lossless);
        QCOMPARE(again.kind, JobOutcome::Kind::Kept);
        QVERIFY(read(path) == after);
    }

    // A photo whose standard re-encoding would save too little while the
    // optimized one saves enough ends as the plain run leaves it, in fewer
    // bytes: transcoded losslessly, not re-encoded. Zeros after its end
    // (carried by nothing) put it between the two.
    void borderlineTakesTranscode() {
        const Bytes base = encodeOtherWriterJpeg(makePhotoLike(900, 700, 21), 40);
        const Raster pixels = decodeJpeg(base).raster;
        JpegEncodeOptions optimized;
        optimized.optimize = true;
        const std::size_t standard = encodeJpeg(pixels, 75, false).size();
        const std::size_t ours = encodeJpeg(pixels, 75, optimized).size();
        QVERIFY2(ours + 1000 < standard, "the window between the two codings");
        const std::size_t target = standard + 4095 - (standard - ours) / 2;
        QVERIFY2(base.size() < target, "the source must be padded up, not cut");
        Bytes source = base;
        source.resize(target, 0);

        const QString path = writeFixture("border.jpg", source);
        QVERIFY(!path.isEmpty());
        QCOMPARE(runJob(path, JpegCoding::Standard, false, JobMode::DryRun).kind,
                 JobOutcome::Kind::Kept);
        const JobOutcome outcome = runJob(path, JpegCoding::Optimized, false);
        QCOMPARE(outcome.kind, JobOutcome::Kind::Replaced);
        QVERIFY(storedOf(read(path)) == storedOf(base));
    }

    // What a stopped lossless run left under the temporary name is taken
    // away by the next one; a JPEG of the user's there stays, and so does
    // the photo.
    void staleLeftovers_data() {
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<JobOutcome::Kind>("kind");
        QTest::newRow("whole transcode") << "whole" << JobOutcome::Kind::Replaced;
        QTest::newRow("transcode cut short") << "cut" << JobOutcome::Kind::Replaced;
        QTest::newRow("progressive transcode") << "progressive" << JobOutcome::Kind::Replaced;
        QTest::newRow("our optimized re-encoding") << "reencoded" << JobOutcome::Kind::Replaced;
        QTest::newRow("the user's JPEG") << "users" << JobOutcome::Kind::Failed;
    }
    void staleLeftovers() {
        QFETCH(QString, leftover);
        QFETCH(JobOutcome::Kind, kind);
        // Another writer's photo: its transcode is no output of our encoder.
        const Bytes source = encodeOtherWriterJpeg(makePhotoLike(1200, 900, 7), 70);
        const QString path = writeFixture("stale.jpg", source);
        QVERIFY(!path.isEmpty());
        // A transcode as the stopped run wrote it, by a run of this job.
        const QString copy = writeFixture("copy.jpg", source);
        const bool progressive = leftover == QLatin1String("progressive");
        QCOMPARE(
            runJob(copy, progressive ? JpegCoding::Progressive : JpegCoding::Optimized, true).kind,
            JobOutcome::Kind::Replaced);
        Bytes stale = read(copy);
        if (leftover == QLatin1String("cut")) stale.resize(stale.size() / 2);
        JpegEncodeOptions optimized;
        optimized.optimize = true;
        if (leftover == QLatin1String("reencoded"))
            stale = encodeJpeg(makePhotoLike(300, 200, 5), 75, optimized);
        // Another writer's segment before the JFIF header: not ours.
        if (leftover == QLatin1String("users"))
            stale = insertAfterSoi(fixtureBytes(Fixture::SmallPhoto60),
                                   jpegSegment(0xEB, textBytes("another writer")));
        QVERIFY(!writeFixture("stale.jpg_n", stale).isEmpty());

        const JobOutcome outcome = runJob(path, JpegCoding::Optimized, true);
        QCOMPARE(outcome.kind, kind);
        if (kind == JobOutcome::Kind::Replaced) {
            QVERIFY(!QFile::exists(path + "_n"));
            QVERIFY(storedOf(read(path)) == storedOf(source));
        } else {
            QVERIFY(read(path) == source);
            QVERIFY(read(path + "_n") == stale);
        }
    }
};

QTEST_GUILESS_MAIN(TestCompressCoding)
#include "tst_compress_coding.moc"
