// The one-file job on real folders: every outcome on disk, the reports and
// their order, the step numbers, the replacement's date, and the faults of
// the file system (read-only folder, full disk, a source that cannot be
// removed), the last ones on real mounts.

#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include "bmp_writer.h"
#include "fixture_file.h"
#include "image/bmp_codec.h"
#include "image/downscale.h"
#include "image/image_error.h"
#include "image/jpeg_codec.h"
#include "image/png_codec.h"
#include "jpeg_containers.h"
#include "png_writer.h"
#include "recompress/compress_job.h"
#include "recompress/compress_job_probe.h"
#include "recompress/dos_time.h"
#include "recompress/file_ops.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

using Bytes = std::vector<uint8_t>;

// Jpeg95 is far larger than its re-encoding; Jpeg75 only a little, so it can
// be padded to an exact saving.
enum class Fixture {
    Jpeg95,
    Jpeg75,
    ProgressiveJpeg,
    Bmp,
    Png,
    Empty,
    NotAnImage,
    MotionPhoto,       // Jpeg95 announcing a video in its XMP, the MP4 appended
    GainMap,           // Jpeg95 with an MPF index and a second image (an HDR gain map)
    ZeroPadded,        // Jpeg95 followed by zeros: nothing but the picture
    Oriented6,         // Jpeg95 stored sideways with EXIF orientation 6
    JpegDamagedAtEnd,  // Jpeg95 whose rows decode, then a second frame header
    PngRgba,           // a PNG with an alpha channel
    PngDamagedMidway,  // a PNG whose last image data chunk fails its CRC
    BmpTruncated,      // a BMP whose pixel data ends early
    JpegCutShort,      // Jpeg95 cut at 60%: libjpeg would fill the rest with grey
    JpegInPng,
    Own75,             // our encoder's output at quality 75 (rate 25)
    Own60,             // ... at quality 60 (rate 40)
    OwnProgressive75,  // ... progressive, at quality 75
    Own75Exif,         // Own75 with an EXIF segment (orientation 1) after SOI
    Missing
};
enum class Setup {
    None,
    StaleTemp,          // a "<name>_n" an earlier run left half-written
    UsersFileAtTemp,    // a file of the user's own is named "<name>_n"
    UsersJpegAtTemp,    // a whole photo of another encoder is named "<name>_n"
    ReplacementTaken,   // another file already has the replacement name
    ReplacementLinked,  // the replacement name is a second (hard) link to the source
    HardLinked,         // the source has a second name, "twin.jpg"
    SourceReplaced,     // another file is renamed over the source while the job encodes
    SourceRewritten,    // the source is rewritten in place (same size) while the job encodes
    SourceLocked,       // another Pixtrim process is working on the source
    ReadOnlyFolder,     // read-only bind mount
    FullDisk,           // small tmpfs: the new file does not fit
    SourceVanishes,     // the source is removed while the job encodes
    SourceVanishesDry,  // the same in a dry run, which makes no new file
    SourceBusy,         // the source is a mount point: it cannot be renamed over or removed
};

}  // namespace

Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(pixtrim::JobOutcome::Kind)
Q_DECLARE_METATYPE(pixtrim::fileops::FileTime)
Q_DECLARE_METATYPE(pixtrim::DosFields)
Q_DECLARE_METATYPE(std::optional<pixtrim::DosFields>)

namespace {

Bytes readBytes(const QString &path) { return testsupport::readBytesFile(path.toStdString()); }

void writeBytes(const QString &path, const Bytes &bytes) {
    QVERIFY2(testsupport::tryWriteBytesFile(path.toStdString(), bytes), qPrintable(path));
}

std::string std8(const QString &s) { return s.toStdString(); }

// Local wall-clock time to a file time.
fileops::FileTime localTime(int year, int month, int day, int hour, int minute, int second,
                            int32_t nanoseconds = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return {static_cast<int64_t>(std::mktime(&t)), nanoseconds};
}

bool setMtime(const QString &path, fileops::FileTime time) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(time.seconds), time.nanoseconds}};
    return ::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0) == 0;
}

std::optional<fileops::FileTime> mtimeOf(const QString &path) {
    const auto info = fileops::lookupFile(std8(path));
    if (!info) return std::nullopt;
    return info->lastWrite;
}

QString timeText(fileops::FileTime t) {
    const time_t s = static_cast<time_t>(t.seconds);
    std::tm local{};
    localtime_r(&s, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return QString("%1.%2").arg(buf).arg(t.nanoseconds, 9, 10, QChar('0'));
}

// Records the reports in order, each with the step cell at that moment.
class RecordingSink : public JobReportSink {
public:
    explicit RecordingSink(const std::atomic<int32_t> &step) : step_(step) {}
    void reportError(const std::string &message) override {
        events << QString("error(%1): %2").arg(step_.load()).arg(QString::fromStdString(message));
    }
    void reportFinished(int32_t step) override {
        events << QString("finished(%1)").arg(step);
        QCOMPARE(step, step_.load());
    }
    QStringList events;

private:
    const std::atomic<int32_t> &step_;
};

// The step probe: records every step and runs an optional action at each.
QList<int> g_steps;
std::function<void(int32_t)> g_onStep;
void probe(int32_t step) {
    g_steps << step;
    if (g_onStep) g_onStep(step);
}

QString stepText(const QList<int> &steps) {
    QStringList parts;
    for (int s : steps) parts << QString::number(s);
    return parts.join(' ');
}

struct JobResult {
    QStringList reports;
    QString steps;
    bool pendingAfter = true;
    JobOutcome outcome;
};

JobResult runJob(const QString &path, int rate, bool makeSmall, int32_t maxPixel,
                 JobMode mode = JobMode::Real) {
    std::atomic<int32_t> step{0};
    const std::atomic<int32_t> limit{maxPixel};
    bool pending = false;
    RecordingSink sink(step);
    g_steps.clear();
    JobOutcome outcome;
    outcome.kind = JobOutcome::Kind::Failed;  // the job must set it
    CompressJob job{std8(path), rate, makeSmall};
    job.mode = mode;
    DoCompress(job, JobCells{step, limit, pending, &outcome}, sink);
    return {sink.events, stepText(g_steps), pending, outcome};
}

// The source as the job decodes it, or nullopt.
struct Decoded {
    Raster raster;
    bool progressive = false;
};
Decoded decodeAs(Fixture kind, const Bytes &file) {
    switch (kind) {
        case Fixture::Jpeg95:
        case Fixture::Jpeg75:
        case Fixture::ProgressiveJpeg:
        case Fixture::ZeroPadded:
        case Fixture::Oriented6:
        case Fixture::Own75:
        case Fixture::Own60:
        case Fixture::OwnProgressive75:
        case Fixture::Own75Exif: {
            DecodedJpeg d = decodeJpeg(file);
            return {std::move(d.raster), d.progressive};
        }
        case Fixture::Png:
        case Fixture::PngRgba:
            return {decodePng(file), false};
        case Fixture::Bmp:
            return {decodeBmp(file), false};
        default:
            return {};
    }
}

// The bytes the job must write for this source: decoded, halved when asked,
// encoded at quality 100 - rate.
// APP1 "Exif": a little-endian TIFF header and one IFD entry, Orientation
// (0x0112), SHORT, `orientation`.
Bytes exifSegment(uint8_t orientation) {
    const Bytes exif = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 0x2A,        0, 8, 0, 0, 0, 1, 0,
                        0x12, 0x01, 3,   0,   1, 0, 0,   0,   orientation, 0, 0, 0, 0, 0, 0, 0};
    return testsupport::jpegSegment(0xE1, exif);
}

Bytes expectedOutput(Fixture kind, const Bytes &file, int rate, bool halve) {
    Decoded d = decodeAs(kind, file);
    const Raster r = halve ? halveImage(d.raster) : d.raster;
    Bytes out = encodeJpeg(r, static_cast<uint8_t>(100 - rate), d.progressive);
    // The source's EXIF travels along after the JFIF header, saying the
    // picture is upright now.
    if (kind == Fixture::Oriented6 || kind == Fixture::Own75Exif) {
        const std::size_t app0End = 4 + (std::size_t(out[4]) << 8 | out[5]);
        const Bytes exif = exifSegment(1);
        out.insert(out.begin() + std::ptrdiff_t(app0End), exif.begin(), exif.end());
    }
    return out;
}

Bytes makeSource(Fixture kind, QSize size) {
    if (kind == Fixture::Empty || kind == Fixture::Missing) return {};
    if (kind == Fixture::NotAnImage) return Bytes(70000, 'x');
    const Raster photo = testsupport::makePhotoLike(size.width(), size.height(), 7);
    switch (kind) {
        case Fixture::Jpeg95:
            return encodeJpeg(photo, 95, false);
        case Fixture::Jpeg75:
            return encodeJpeg(photo, 75, false);
        case Fixture::ProgressiveJpeg:
            return encodeJpeg(photo, 95, true);
        case Fixture::Bmp:
            return testsupport::makeBmp(photo, testsupport::BmpFormat::Rgb24);
        case Fixture::Png:
            return testsupport::makePng(photo, testsupport::PngFormat::Rgb8);
        case Fixture::JpegInPng:
            return encodeJpeg(photo, 95, false);
        case Fixture::Own75:
            return encodeJpeg(photo, 75, false);
        case Fixture::Own60:
            return encodeJpeg(photo, 60, false);
        case Fixture::OwnProgressive75:
            return encodeJpeg(photo, 75, true);
        case Fixture::Own75Exif:
            return testsupport::insertAfterSoi(encodeJpeg(photo, 75, false), exifSegment(1));
        case Fixture::MotionPhoto:
            return testsupport::concatBytes(
                {testsupport::insertAfterSoi(
                     encodeJpeg(photo, 95, false),
                     testsupport::xmpSegment(
                         R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                         R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                         R"(<rdf:Description xmlns:GCamera="http://ns.google.com/photos/1.0/camera/" )"
                         R"(GCamera:MotionPhoto="1"/></rdf:RDF></x:xmpmeta>)")),
                 testsupport::mp4Bytes()});
        case Fixture::GainMap:
            return testsupport::mpfFile(
                {{encodeJpeg(photo, 95, false), 0x030000},
                 {encodeJpeg(testsupport::makePhotoLike(64, 48, 3), 90, false), 0}},
                true);
        case Fixture::ZeroPadded: {
            Bytes padded = encodeJpeg(photo, 95, false);
            padded.resize(padded.size() + 8192, 0);
            return padded;
        }
        case Fixture::Oriented6:
            return testsupport::insertAfterSoi(encodeJpeg(photo, 95, false), exifSegment(6));
        case Fixture::JpegDamagedAtEnd: {
            // Every row decodes; the frame header found where the end marker
            // belongs fails the decompression's end.
            Bytes damaged = encodeJpeg(photo, 95, false);
            damaged.back() = 0xC0;
            return damaged;
        }
        case Fixture::PngRgba:
            return testsupport::makePng(photo, testsupport::PngFormat::Rgba8);
        case Fixture::PngDamagedMidway: {
            Bytes png = testsupport::makePng(photo, testsupport::PngFormat::Rgb8);
            // The CRC of the last IDAT chunk: the rows before it decode.
            std::size_t lastIdatCrc = 0;
            for (std::size_t at = 8; at + 12 <= png.size();) {
                const std::size_t length = std::size_t(png[at]) << 24 |
                                           std::size_t(png[at + 1]) << 16 |
                                           std::size_t(png[at + 2]) << 8 | png[at + 3];
                if (std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT"))
                    lastIdatCrc = at + 8 + length;
                at += 12 + length;
            }
            if (lastIdatCrc != 0) png[lastIdatCrc] ^= 0x40;
            return png;
        }
        case Fixture::JpegCutShort: {
            Bytes cut = encodeJpeg(photo, 95, false);
            cut.resize(cut.size() * 6 / 10);
            return cut;
        }
        case Fixture::BmpTruncated: {
            Bytes bmp = testsupport::makeBmp(photo, testsupport::BmpFormat::Rgb24);
            bmp.resize(bmp.size() * 2 / 3);
            return bmp;
        }
        default:
            return {};
    }
    return {};
}

std::string halvingMessage() {
    try {
        halveImage(Raster::allocate(4000, 1));
    } catch (const std::exception &e) {
        return e.what();
    }
    return "no failure";
}

// A mount that is taken away again when the test ends.
class Mount {
public:
    Mount() = default;
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;
    ~Mount() {
        if (!target_.isEmpty()) ::umount2(target_.toLocal8Bit().constData(), MNT_DETACH);
    }
    // Returns the error text, or an empty string.
    QString bindSelf(const QString &path, bool readOnly) {
        const QByteArray p = path.toLocal8Bit();
        if (::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        target_ = path;
        if (readOnly && ::mount(nullptr, p.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                nullptr) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    QString tmpfs(const QString &path, qint64 bytes) {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        target_ = path;
        return {};
    }

private:
    QString target_;
};

}  // namespace

class TestCompressJob : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void outcomes_data();
    void outcomes();
    void secondRun_data();
    void secondRun();
    void replacementDate_data();
    void replacementDate();
    void replacementDateAcrossClockChange();
    void symbolicLinks_data();
    void symbolicLinks();
    void replacementKeepsExtendedAttributes();
    void sourcesThatAreNoPhotoFile();
    void linkFromAnotherUser();
    void replacementKeepsPermissions_data();
    void replacementKeepsPermissions();
    void maxPixelReadAtHalvingTest_data();
    void maxPixelReadAtHalvingTest();
    void throwingReportEscapes_data();
    void throwingReportEscapes();
    void dosArithmetic_data();
    void dosArithmetic();
};

void TestCompressJob::initTestCase() {
    // A zone with daylight saving, so local time and UTC differ.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    setCompressStepProbe(probe);
}

void TestCompressJob::init() {
    g_steps.clear();
    g_onStep = nullptr;
}

void TestCompressJob::cleanup() { g_onStep = nullptr; }

// Disk after the job, as "name=content": source (the original bytes), new
// (the expected JPEG), other (the file that had the replacement name),
// partial (present, any content).
void TestCompressJob::outcomes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("saving");  // exact bytes saved, 0: as encoded
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("makeSmall");
    QTest::addColumn<int>("maxPixel");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("disk");
    QTest::addColumn<QSize>("outputSize");  // of a new file, when one is expected
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<JobOutcome::Kind>("kind");  // as the job reports it

    const QSize small(256, 192);
    const QSize none;
    const QString replacedSteps = "1 2 4 5 6 14 15 16 17 18 20 19 21 23 25";
    const QString keptSteps = "1 2 4 5 6 14 15 16 22 23 25";
    const QStringList done{"finished(25)"};
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

    row("jpeg replaced") << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
                         << Setup::None << QStringList{"photo.jpg=new"} << small << done
                         << replacedSteps << JobOutcome::Kind::Replaced;
    row("saved 4095 bytes: kept") << "photo.jpg" << Fixture::Jpeg75 << small << 4095 << 25 << false
                                  << 3840 << Setup::None << QStringList{"photo.jpg=source"} << none
                                  << done << keptSteps << JobOutcome::Kind::Kept;
    row("saved 4096 bytes: replaced")
        << "photo.jpg" << Fixture::Jpeg75 << small << 4096 << 25 << false << 3840 << Setup::None
        << QStringList{"photo.jpg=new"} << small << done << replacedSteps
        << JobOutcome::Kind::Replaced;
    row("rate 0 encodes larger: kept")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 0 << false << 3840 << Setup::None
        << QStringList{"photo.jpg=source"} << none << done << keptSteps << JobOutcome::Kind::Kept;
    row("progressive source, rate 60")
        << "photo.jpg" << Fixture::ProgressiveJpeg << small << 0 << 60 << false << 3840
        << Setup::None << QStringList{"photo.jpg=new"} << small << done << replacedSteps
        << JobOutcome::Kind::Replaced;
    row("image without pixels") << "photo.jpg" << Fixture::Empty << none << 0 << 25 << false << 3840
                                << Setup::None << QStringList{"photo.jpg=source"} << none
                                << QStringList{"finished(2)"} << "1 2 3 25"
                                << JobOutcome::Kind::Unchanged;
    row("damaged jpeg") << "photo.jpg" << Fixture::NotAnImage << none << 0 << 25 << false << 3840
                        << Setup::None << QStringList{"photo.jpg=source"} << none << done << "1 25"
                        << JobOutcome::Kind::Unreadable;
    row("png holding jpeg data") << "pic.png" << Fixture::JpegInPng << small << 0 << 25 << false
                                 << 3840 << Setup::None << QStringList{"pic.png=source"} << none
                                 << done << "1 25" << JobOutcome::Kind::Unreadable;
    row("missing source") << "photo.jpg" << Fixture::Missing << none << 0 << 25 << false << 3840
                          << Setup::None << QStringList{} << none << done << "1 25"
                          << JobOutcome::Kind::Unreadable;
    row("uppercase JPG becomes jpg") << "Photo.JPG" << Fixture::Jpeg95 << small << 0 << 25 << false
                                     << 3840 << Setup::None << QStringList{"Photo.jpg=new"} << small
                                     << done << replacedSteps << JobOutcome::Kind::Replaced;
    row("bmp converted") << "scan.bmp" << Fixture::Bmp << small << 0 << 25 << false << 3840
                         << Setup::None << QStringList{"scan.jpg=new"} << small << done
                         << replacedSteps << JobOutcome::Kind::Replaced;
    row("png converted") << "pic.png" << Fixture::Png << small << 0 << 25 << false << 3840
                         << Setup::None << QStringList{"pic.jpg=new"} << small << done
                         << replacedSteps << JobOutcome::Kind::Replaced;
    row("no extension: bitmap loader")
        << "scan" << Fixture::Bmp << small << 0 << 25 << false << 3840 << Setup::None
        << QStringList{"scan.jpg=new"} << small << done << replacedSteps
        << JobOutcome::Kind::Replaced;
    row("tiny bmp saves too little: kept")
        << "scan.bmp" << Fixture::Bmp << QSize(16, 16) << 0 << 25 << false << 3840 << Setup::None
        << QStringList{"scan.bmp=source"} << none << done << keptSteps << JobOutcome::Kind::Kept;
    row("stale temporary file replaced")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840 << Setup::StaleTemp
        << QStringList{"photo.jpg=new"} << small << done << replacedSteps
        << JobOutcome::Kind::Replaced;
    row("stale temporary file, kept")
        << "photo.jpg" << Fixture::Jpeg75 << small << 100 << 25 << false << 3840 << Setup::StaleTemp
        << QStringList{"photo.jpg=source"} << none << done << keptSteps << JobOutcome::Kind::Kept;
    // Only what a run of ours leaves behind is taken for stale.
    // 251 letters and ".jpg": the longest name most file systems take, so
    // its temporary's name is too long.
    const QString longest = QString(251, QLatin1Char('a')) + QStringLiteral(".jpg");
    row("name too long for its temporary")
        << longest << Fixture::Jpeg95 << small << 0 << 25 << false << 3840 << Setup::None
        << QStringList{longest + "=source"} << none
        << QStringList{"error(24): File name too long", "finished(24)"} << "1 2 4 24 25"
        << JobOutcome::Kind::Failed;
    // ("partial": bytes the table has no name for; the photo is left whole.)
    row("the user's own photo under the temporary name")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
        << Setup::UsersJpegAtTemp << QStringList{"photo.jpg=source", "photo.jpg_n=partial"} << none
        << QStringList{"error(24): photo.jpg_n already exists and is not ours; photo.jpg left "
                       "unchanged",
                       "finished(24)"}
        << "1 2 4 24 25" << JobOutcome::Kind::Failed;
    row("the user's own file under the temporary name")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
        << Setup::UsersFileAtTemp << QStringList{"photo.jpg=source", "photo.jpg_n=other"} << none
        << QStringList{"error(24): photo.jpg_n already exists and is not ours; photo.jpg left "
                       "unchanged",
                       "finished(24)"}
        << "1 2 4 24 25" << JobOutcome::Kind::Failed;

    const QString halvedSteps = "1 2 4 5 6 7 8 9 10 12 13 15 16 17 18 20 19 21 23 25";
    row("3840x2160 halved") << "big.jpg" << Fixture::Jpeg95 << QSize(3840, 2160) << 0 << 25 << true
                            << 3840 << Setup::None << QStringList{"big.jpg=new"}
                            << QSize(1920, 1080) << done << halvedSteps
                            << JobOutcome::Kind::Replaced;
    row("3839x3839 not halved") << "big.jpg" << Fixture::Jpeg95 << QSize(3839, 3839) << 0 << 25
                                << true << 3840 << Setup::None << QStringList{"big.jpg=new"}
                                << QSize(3839, 3839) << done << replacedSteps
                                << JobOutcome::Kind::Replaced;
    row("3841x2161 halved") << "big.jpg" << Fixture::Jpeg95 << QSize(3841, 2161) << 0 << 25 << true
                            << 3840 << Setup::None << QStringList{"big.jpg=new"}
                            << QSize(1920, 1080) << done << halvedSteps
                            << JobOutcome::Kind::Replaced;
    row("odd sizes halved") << "odd.jpg" << Fixture::Jpeg95 << QSize(1001, 667) << 0 << 25 << true
                            << 1000 << Setup::None << QStringList{"odd.jpg=new"} << QSize(500, 333)
                            << done << halvedSteps << JobOutcome::Kind::Replaced;
    // A quarter turn needs the whole picture; orientation 1 streams.
    row("orientation 6 turned upright")
        << "phone.jpg" << Fixture::Oriented6 << QSize(320, 240) << 0 << 25 << false << 3840
        << Setup::None << QStringList{"phone.jpg=new"} << QSize(240, 320) << done << replacedSteps
        << JobOutcome::Kind::Replaced;
    row("orientation 6 turned and halved")
        << "phone.jpg" << Fixture::Oriented6 << QSize(320, 240) << 0 << 25 << true << 300
        << Setup::None << QStringList{"phone.jpg=new"} << QSize(120, 160) << done << halvedSteps
        << JobOutcome::Kind::Replaced;
    row("png with alpha halved") << "icon.png" << Fixture::PngRgba << QSize(320, 240) << 0 << 25
                                 << true << 300 << Setup::None << QStringList{"icon.jpg=new"}
                                 << QSize(160, 120) << done << halvedSteps
                                 << JobOutcome::Kind::Replaced;
    // Damage found while the rows stream into the new file: the source was
    // not loaded after all, so the new file goes and nothing is reported.
    const QString damagedInRows = "1 2 4 5 6 14 25";
    row("jpeg damaged after its rows")
        << "photo.jpg" << Fixture::JpegDamagedAtEnd << small << 0 << 25 << false << 3840
        << Setup::None << QStringList{"photo.jpg=source"} << none << done << damagedInRows
        << JobOutcome::Kind::Unreadable;
    row("png damaged after its first rows")
        << "pic.png" << Fixture::PngDamagedMidway << QSize(320, 240) << 0 << 25 << false << 3840
        << Setup::None << QStringList{"pic.png=source"} << none << done << damagedInRows
        << JobOutcome::Kind::Unreadable;
    row("png damaged while being halved")
        << "pic.png" << Fixture::PngDamagedMidway << QSize(320, 240) << 0 << 25 << true << 300
        << Setup::None << QStringList{"pic.png=source"} << none << done
        << "1 2 4 5 6 7 8 9 10 12 25" << JobOutcome::Kind::Unreadable;
    // A damaged photo is never replaced by its damaged decoding: the rest of
    // its data may still be recovered from the original.
    row("jpeg cut short") << "photo.jpg" << Fixture::JpegCutShort << small << 0 << 25 << false
                          << 3840 << Setup::None << QStringList{"photo.jpg=source"} << none << done
                          << damagedInRows << JobOutcome::Kind::Unreadable;
    row("bmp whose pixel data ends early")
        << "scan.bmp" << Fixture::BmpTruncated << small << 0 << 25 << false << 3840 << Setup::None
        << QStringList{"scan.bmp=source"} << none << done << "1 25" << JobOutcome::Kind::Unreadable;
    row("halving off: full size") << "big.jpg" << Fixture::Jpeg95 << QSize(641, 480) << 0 << 25
                                  << false << 640 << Setup::None << QStringList{"big.jpg=new"}
                                  << QSize(641, 480) << done << replacedSteps
                                  << JobOutcome::Kind::Replaced;
    row("halving fails: full size encoded")
        << "line.jpg" << Fixture::Jpeg75 << QSize(4000, 1) << 9000 << 25 << true << 3840
        << Setup::None << QStringList{"line.jpg=new"} << QSize(4000, 1)
        << QStringList{QString("error(11): %1").arg(QString::fromStdString(halvingMessage())),
                       "finished(25)"}
        << "1 2 4 5 6 7 8 11 12 13 15 16 17 18 20 19 21 23 25" << JobOutcome::Kind::Replaced;

    // Our own output at the job's quality is left as the 4096-byte rule
    // would leave it, told from its headers: no new file, no report. At
    // another quality it is encoded again (and here saves too little).
    const QString ownSteps = "1 2 16 23 25";
    const QSize photo(640, 480);
    row("our output at rate 25, again at 25")
        << "photo.jpg" << Fixture::Own75 << photo << 0 << 25 << false << 3840 << Setup::None
        << QStringList{"photo.jpg=source"} << none << done << ownSteps << JobOutcome::Kind::Kept;
    row("our output at rate 25, now at 40")
        << "photo.jpg" << Fixture::Own75 << photo << 0 << 40 << false << 3840 << Setup::None
        << QStringList{"photo.jpg=source"} << none << done << keptSteps << JobOutcome::Kind::Kept;
    row("our output at rate 40, again at 40")
        << "photo.jpg" << Fixture::Own60 << photo << 0 << 40 << false << 3840 << Setup::None
        << QStringList{"photo.jpg=source"} << none << done << ownSteps << JobOutcome::Kind::Kept;
    row("our output at rate 40, now at 25")
        << "photo.jpg" << Fixture::Own60 << photo << 0 << 25 << false << 3840 << Setup::None
        << QStringList{"photo.jpg=source"} << none << done << keptSteps << JobOutcome::Kind::Kept;
    row("our progressive output, again at 25")
        << "photo.jpg" << Fixture::OwnProgressive75 << photo << 0 << 25 << false << 3840
        << Setup::None << QStringList{"photo.jpg=source"} << none << done << ownSteps
        << JobOutcome::Kind::Kept;
    row("our progressive output, now at 40")
        << "photo.jpg" << Fixture::OwnProgressive75 << photo << 0 << 40 << false << 3840
        << Setup::None << QStringList{"photo.jpg=source"} << none << done << keptSteps
        << JobOutcome::Kind::Kept;
    row("our output, halving on, below the limit")
        << "photo.jpg" << Fixture::Own75 << photo << 0 << 25 << true << 641 << Setup::None
        << QStringList{"photo.jpg=source"} << none << done << ownSteps << JobOutcome::Kind::Kept;
    row("our output, halving on, at the limit: halved")
        << "photo.jpg" << Fixture::Own75 << photo << 0 << 25 << true << 640 << Setup::None
        << QStringList{"photo.jpg=new"} << QSize(320, 240) << done << halvedSteps
        << JobOutcome::Kind::Replaced;
    row("our output with an EXIF segment: encoded again")
        << "photo.jpg" << Fixture::Own75Exif << photo << 0 << 25 << false << 3840 << Setup::None
        << QStringList{"photo.jpg=source"} << none << done << keptSteps << JobOutcome::Kind::Kept;
    row("our output, hard-linked: refused as before")
        << "photo.jpg" << Fixture::Own75 << photo << 0 << 25 << false << 3840 << Setup::HardLinked
        << QStringList{"photo.jpg=source", "twin.jpg=source"} << none
        << QStringList{"error(1): photo.jpg has 2 hard links; replacing it "
                       "would split them; left unchanged",
                       "finished(25)"}
        << "1 25" << JobOutcome::Kind::Unchanged;

    row("lookup of the source fails")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
        << Setup::SourceVanishes << QStringList{"photo.jpg_n=new"} << none
        << QStringList{"error(15): photo.jpg disappeared while it was being recompressed; its "
                       "new version stays as photo.jpg_n",
                       "finished(25)"}
        << "1 2 4 5 6 14 15 25" << JobOutcome::Kind::Failed;
    row("lookup of the source fails in a dry run")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
        << Setup::SourceVanishesDry << QStringList{} << none
        << QStringList{"error(15): photo.jpg disappeared while it was being recompressed; left "
                       "as it was",
                       "finished(25)"}
        << "1 2 4 5 6 14 15 25" << JobOutcome::Kind::Failed;
    // Refused before anything is read or decoded: a second run does not
    // decode such a file again.
    row("replacement name taken")
        << "scan.bmp" << Fixture::Bmp << small << 0 << 25 << false << 3840
        << Setup::ReplacementTaken << QStringList{"scan.bmp=source", "scan.jpg=other"} << none
        << QStringList{"error(1): scan.jpg already exists; scan.bmp left unchanged", "finished(25)"}
        << "1 25" << JobOutcome::Kind::Failed;
    row("replacement name taken, source not decodable")
        << "scan.png" << Fixture::NotAnImage << small << 0 << 25 << false << 3840
        << Setup::ReplacementTaken << QStringList{"scan.png=source", "scan.jpg=other"} << none
        << QStringList{"error(1): scan.jpg already exists; scan.png left unchanged", "finished(25)"}
        << "1 25" << JobOutcome::Kind::Failed;
    // Replacing a file with two names would split them (each with its own
    // copy) or give up crash safety: it stays, whatever the other name is.
    row("replacement name is a hard link to the source")
        << "scan.bmp" << Fixture::Bmp << small << 0 << 25 << false << 3840
        << Setup::ReplacementLinked << QStringList{"scan.bmp=source", "scan.jpg=source"} << none
        << QStringList{"error(1): scan.bmp has 2 hard links; replacing it would split them; "
                       "left unchanged",
                       "finished(25)"}
        << "1 25" << JobOutcome::Kind::Unchanged;
    row("hard-linked jpeg") << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
                            << Setup::HardLinked
                            << QStringList{"photo.jpg=source", "twin.jpg=source"} << none
                            << QStringList{"error(1): photo.jpg has 2 hard links; replacing it "
                                           "would split them; left unchanged",
                                           "finished(25)"}
                            << "1 25" << JobOutcome::Kind::Unchanged;
    // A video or a second image after the picture would be lost in the new
    // file; padding after the end marker is nothing.
    row("motion photo") << "photo.jpg" << Fixture::MotionPhoto << small << 0 << 25 << false << 3840
                        << Setup::None << QStringList{"photo.jpg=source"} << none
                        << QStringList{"error(1): photo.jpg holds a motion photo's video; "
                                       "left unchanged",
                                       "finished(25)"}
                        << "1 25" << JobOutcome::Kind::Unchanged;
    row("HDR gain map") << "photo.jpg" << Fixture::GainMap << small << 0 << 25 << false << 3840
                        << Setup::None << QStringList{"photo.jpg=source"} << none
                        << QStringList{"error(1): photo.jpg holds more than one image; "
                                       "left unchanged",
                                       "finished(25)"}
                        << "1 25" << JobOutcome::Kind::Unchanged;
    row("zeros after the end marker")
        << "photo.jpg" << Fixture::ZeroPadded << small << 0 << 25 << false << 3840 << Setup::None
        << QStringList{"photo.jpg=new"} << small << done << replacedSteps
        << JobOutcome::Kind::Replaced;
    // Two processes over one folder would share the temporary file.
    row("another process works on the photo")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
        << Setup::SourceLocked << QStringList{"photo.jpg=source"} << none
        << QStringList{"error(1): photo.jpg is being recompressed by another program; "
                       "left unchanged",
                       "finished(25)"}
        << "1 25" << JobOutcome::Kind::Unchanged;
    // The user's newer version wins over the recompressed old one.
    const QStringList changed{
        "error(23): photo.jpg changed while it was being recompressed; "
        "left unchanged",
        "finished(25)"};
    const QString refusedSteps = "1 2 4 5 6 14 15 16 22 23 25";
    row("source replaced during the job")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
        << Setup::SourceReplaced << QStringList{"photo.jpg=changed"} << none << changed
        << refusedSteps << JobOutcome::Kind::Failed;
    row("source rewritten in place during the job")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
        << Setup::SourceRewritten << QStringList{"photo.jpg=changed"} << none << changed
        << refusedSteps << JobOutcome::Kind::Failed;
    const QString readOnly = QString::fromStdString(fileops::systemMessage(EROFS));
    row("read-only folder") << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840
                            << Setup::ReadOnlyFolder << QStringList{"photo.jpg=source"} << none
                            << QStringList{"error(24): " + readOnly, "finished(24)"}
                            << "1 2 4 24 25" << JobOutcome::Kind::Failed;
    const QString noSpace = QString::fromStdString(fileops::systemMessage(ENOSPC));
    row("full disk") << "photo.jpg" << Fixture::Jpeg95 << QSize(640, 480) << 0 << 25 << false
                     << 3840 << Setup::FullDisk << QStringList{"photo.jpg=source"} << none
                     << QStringList{"error(24): " + noSpace, "finished(24)"} << "1 2 4 5 6 14 24 25"
                     << JobOutcome::Kind::Failed;
    const QString busy = QString::fromStdString(fileops::systemMessage(EBUSY));
    row("jpeg source cannot be replaced")
        << "photo.jpg" << Fixture::Jpeg95 << small << 0 << 25 << false << 3840 << Setup::SourceBusy
        << QStringList{"photo.jpg=source"} << none
        << QStringList{"error(23): Cannot replace photo.jpg (" + busy + "); left unchanged",
                       "finished(25)"}
        << "1 2 4 5 6 14 15 16 17 18 20 22 23 25" << JobOutcome::Kind::Failed;
    row("bmp source cannot be removed")
        << "scan.bmp" << Fixture::Bmp << small << 0 << 25 << false << 3840 << Setup::SourceBusy
        << QStringList{"scan.bmp=source"} << none
        << QStringList{"error(23): Cannot remove scan.bmp (" + busy + "); left unchanged",
                       "finished(25)"}
        << "1 2 4 5 6 14 15 16 17 18 20 19 22 23 25" << JobOutcome::Kind::Failed;
}

void TestCompressJob::outcomes() {
    QFETCH(QString, name);
    QFETCH(Fixture, fixture);
    QFETCH(QSize, size);
    QFETCH(int, saving);
    QFETCH(int, rate);
    QFETCH(bool, makeSmall);
    QFETCH(int, maxPixel);
    QFETCH(Setup, setup);
    QFETCH(QStringList, disk);
    QFETCH(QSize, outputSize);
    QFETCH(QStringList, reports);
    QFETCH(QString, steps);
    QFETCH(JobOutcome::Kind, kind);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    // A dot in the folder's name must not count as the file's extension.
    const QString dir = sandbox.filePath("photos.2024");
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + '/' + name;

    Bytes source = makeSource(fixture, size);
    const bool decodable = fixture == Fixture::Jpeg95 || fixture == Fixture::Jpeg75 ||
                           fixture == Fixture::ProgressiveJpeg || fixture == Fixture::Bmp ||
                           fixture == Fixture::Png || fixture == Fixture::ZeroPadded ||
                           fixture == Fixture::Oriented6 || fixture == Fixture::PngRgba ||
                           fixture == Fixture::Own75 || fixture == Fixture::Own60 ||
                           fixture == Fixture::OwnProgressive75 || fixture == Fixture::Own75Exif;
    const bool halve = makeSmall && std::max(size.width(), size.height()) >= maxPixel &&
                       std::min(size.width(), size.height()) > 1;
    const Bytes expected = decodable ? expectedOutput(fixture, source, rate, halve) : Bytes{};
    if (saving > 0) {
        // Pad after the end marker; decoders ignore the tail.
        const std::size_t target = expected.size() + static_cast<std::size_t>(saving);
        QVERIFY2(source.size() <= target, "fixture: the source is already too large to pad");
        source.resize(target, 0);
    }
    const Bytes other(5000, 'o');
    // The user's newer version of the photo: as large, other bytes.
    Bytes changedVersion = source;
    if (!changedVersion.empty()) changedVersion.back() ^= 0x5a;

    Mount mount;
    int heldLock = -1;
    if (setup == Setup::FullDisk) {
        // Room for the source and one more page, far less than the new file.
        const qint64 room = (qint64(source.size()) + 4095) / 4096 * 4096 + 4096;
        QVERIFY(expected.size() > 3 * 4096);
        const QString err = mount.tmpfs(dir, room);
        if (!err.isEmpty()) QSKIP(qPrintable("cannot mount a small tmpfs: " + err));
    }
    if (fixture != Fixture::Missing) {
        writeBytes(path, source);
        if (QTest::currentTestFailed()) return;
    }
    const fileops::FileTime sourceTime = localTime(2024, 5, 6, 10, 0, 1, 250'000'000);
    if (fixture != Fixture::Missing) QVERIFY(setMtime(path, sourceTime));
    const QString replacement = dir + '/' + QFileInfo(name).completeBaseName() + ".jpg";
    switch (setup) {
        case Setup::StaleTemp: {
            // The start of our encoder's output (an earlier run at rate 40),
            // as a run stopped while writing leaves it.
            Bytes leftover = encodeJpeg(testsupport::makePhotoLike(800, 600, 9), 60, false);
            leftover.resize(leftover.size() * 3 / 5);
            writeBytes(path + "_n", leftover);
            break;
        }
        case Setup::UsersJpegAtTemp: {
            // A whole photo, but not ours: its first quantisation table
            // differs from our encoder's.
            Bytes photo = encodeJpeg(testsupport::makePhotoLike(800, 600, 9), 60, false);
            const uint8_t dqtMarker[] = {0xFF, 0xDB};
            const auto dqt =
                std::search(photo.begin(), photo.end(), std::begin(dqtMarker), std::end(dqtMarker));
            QVERIFY(dqt != photo.end());
            dqt[5] = static_cast<uint8_t>(dqt[5] == 1 ? 2 : dqt[5] - 1);
            writeBytes(path + "_n", photo);
            break;
        }
        case Setup::UsersFileAtTemp:
            writeBytes(path + "_n", other);
            QVERIFY(setMtime(path + "_n", localTime(2020, 1, 1, 0, 0, 0)));
            break;
        case Setup::ReplacementTaken:
            writeBytes(replacement, other);
            QVERIFY(setMtime(replacement, localTime(2020, 1, 1, 0, 0, 0)));
            break;
        case Setup::ReplacementLinked:
            QVERIFY(::link(path.toLocal8Bit().constData(), replacement.toLocal8Bit().constData()) ==
                    0);
            break;
        case Setup::SourceLocked:
            // A lock through a descriptor of its own conflicts like another
            // process's would.
            heldLock = ::open(std8(path).c_str(), O_RDONLY | O_CLOEXEC);
            QVERIFY(heldLock >= 0 && ::flock(heldLock, LOCK_EX) == 0);
            break;
        case Setup::HardLinked:
            QVERIFY(::link(std8(path).c_str(), std8(dir + "/twin.jpg").c_str()) == 0);
            break;
        case Setup::SourceReplaced:
            g_onStep = [&](int32_t step) {
                if (step != 15) return;
                writeBytes(dir + "/newer.tmp", changedVersion);
                ::rename(std8(dir + "/newer.tmp").c_str(), std8(path).c_str());
            };
            break;
        case Setup::SourceRewritten:
            g_onStep = [&](int32_t step) {
                if (step != 15) return;
                QFile file(path);
                if (file.open(QIODevice::ReadWrite)) {
                    file.seek(qint64(changedVersion.size()) - 1);
                    file.write(reinterpret_cast<const char *>(&changedVersion.back()), 1);
                }
            };
            break;
        case Setup::ReadOnlyFolder: {
            const QString err = mount.bindSelf(dir, true);
            if (!err.isEmpty()) QSKIP(qPrintable("cannot mount the folder read-only: " + err));
            break;
        }
        case Setup::SourceBusy: {
            const QString err = mount.bindSelf(path, false);
            if (!err.isEmpty()) QSKIP(qPrintable("cannot bind-mount the source: " + err));
            break;
        }
        case Setup::SourceVanishes:
        case Setup::SourceVanishesDry:
            g_onStep = [&](int32_t step) {
                if (step == 15) QFile::remove(path);
            };
            break;
        default:
            break;
    }

    const JobResult result =
        runJob(path, rate, makeSmall, maxPixel,
               setup == Setup::SourceVanishesDry ? JobMode::DryRun : JobMode::Real);
    g_onStep = nullptr;
    if (heldLock >= 0) ::close(heldLock);

    QCOMPARE(result.steps, steps);
    QCOMPARE(result.reports, reports);
    QVERIFY(!result.pendingAfter);

    // The reported outcome matches the disk: a replacement carries the new
    // file's name and size, anything else the source's size on both sides.
    const JobOutcome &outcome = result.outcome;
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.ownOutput, steps == "1 2 16 23 25");
    const int64_t sizeBefore =
        fixture == Fixture::Missing ? JobOutcome::kNoFile : int64_t(source.size());
    QCOMPARE(outcome.sizeBefore, sizeBefore);
    if (kind == JobOutcome::Kind::Replaced) {
        QCOMPARE(QString::fromStdString(outcome.finalName), replacement);
        QCOMPARE(outcome.sizeAfter, int64_t(expected.size()));
        QCOMPARE(QFileInfo(replacement).size(), int64_t(expected.size()));
    } else {
        QCOMPARE(QString::fromStdString(outcome.finalName), path);
        QCOMPARE(outcome.sizeAfter, sizeBefore);
    }

    QStringList actual;
    for (const QString &entry : QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const Bytes bytes = readBytes(dir + '/' + entry);
        QString tag = "partial";
        if (bytes == source)
            tag = "source";
        else if (!expected.empty() && bytes == expected)
            tag = "new";
        else if (bytes == other)
            tag = "other";
        else if (bytes == changedVersion)
            tag = "changed";
        actual << entry + '=' + tag;
    }
    actual.sort();
    disk.sort();
    QCOMPARE(actual, disk);

    for (const QString &entry : disk) {
        const QString file = dir + '/' + entry.section('=', 0, 0);
        const QString tag = entry.section('=', 1);
        if (tag == "source") {
            QCOMPARE(timeText(*mtimeOf(file)), timeText(sourceTime));
        } else if (tag == "new" && !file.endsWith("_n")) {
            // Dated 2 seconds after the source's DOS time 10:00:00.
            QCOMPARE(timeText(*mtimeOf(file)), timeText(localTime(2024, 5, 6, 10, 0, 2)));
            const DecodedJpeg out = decodeJpeg(readBytes(file));
            QCOMPARE(QSize(out.raster.width, out.raster.height), outputSize);
        } else if (tag == "other") {
            QCOMPARE(timeText(*mtimeOf(file)), timeText(localTime(2020, 1, 1, 0, 0, 0)));
        }
    }
}

// A second job over what the first wrote: at the same rate the file is our
// own output and stays as it is, byte for byte and dated as it was; at
// another rate it is encoded again.
void TestCompressJob::secondRun_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<int>("secondRate");
    QTest::addColumn<bool>("leftAlone");

    for (const int rate : {25, 40}) {
        const bool same = rate == 25;
        QTest::addRow("jpeg, then at %d", rate) << "photo.jpg" << Fixture::Jpeg95 << rate << same;
        QTest::addRow("progressive jpeg, then at %d", rate)
            << "photo.jpg" << Fixture::ProgressiveJpeg << rate << same;
        QTest::addRow("bmp converted, then at %d", rate)
            << "scan.bmp" << Fixture::Bmp << rate << same;
        QTest::addRow("png converted, then at %d", rate)
            << "pic.png" << Fixture::Png << rate << same;
    }
}

void TestCompressJob::secondRun() {
    QFETCH(QString, name);
    QFETCH(Fixture, fixture);
    QFETCH(int, secondRate);
    QFETCH(bool, leftAlone);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString path = sandbox.filePath(name);
    writeBytes(path, makeSource(fixture, QSize(640, 480)));
    const JobResult first = runJob(path, 25, false, 3840);
    QCOMPARE(first.outcome.kind, JobOutcome::Kind::Replaced);
    QVERIFY(!first.outcome.ownOutput);

    const QString written = QString::fromStdString(first.outcome.finalName);
    const Bytes before = readBytes(written);
    const auto dated = mtimeOf(written);
    QVERIFY(dated);
    const JobResult second = runJob(written, secondRate, false, 3840);
    QCOMPARE(second.reports, QStringList{"finished(25)"});
    QCOMPARE(second.outcome.ownOutput, leftAlone);
    if (leftAlone) {
        QCOMPARE(second.steps, QString("1 2 16 23 25"));
        QCOMPARE(second.outcome.kind, JobOutcome::Kind::Kept);
        QCOMPARE(second.outcome.sizeBefore, int64_t(before.size()));
        QCOMPARE(second.outcome.sizeAfter, int64_t(before.size()));
        QVERIFY(readBytes(written) == before);
        QCOMPARE(timeText(*mtimeOf(written)), timeText(*dated));
    } else {
        QVERIFY2(second.steps.contains(" 14 15 16 "), qPrintable(second.steps));
    }
    QCOMPARE(QDir(sandbox.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(written).fileName()});
}

void TestCompressJob::replacementDate_data() {
    QTest::addColumn<fileops::FileTime>("source");
    QTest::addColumn<fileops::FileTime>("expected");

    QTest::newRow("odd second") << localTime(2024, 5, 6, 10, 0, 1)
                                << localTime(2024, 5, 6, 10, 0, 2);
    QTest::newRow("even second") << localTime(2024, 5, 6, 10, 0, 0)
                                 << localTime(2024, 5, 6, 10, 0, 2);
    QTest::newRow("fraction dropped")
        << localTime(2024, 5, 6, 10, 0, 0, 999'999'999) << localTime(2024, 5, 6, 10, 0, 2);
    QTest::newRow("new year") << localTime(2023, 12, 31, 23, 59, 59)
                              << localTime(2024, 1, 1, 0, 0, 0);
    QTest::newRow("leap day") << localTime(2024, 2, 28, 23, 59, 58)
                              << localTime(2024, 2, 29, 0, 0, 0);
    // 1980-01-01 00:30 in Berlin is still 1979 in UTC: the form is local.
    QTest::newRow("first local hour of 1980")
        << localTime(1980, 1, 1, 0, 30, 1) << localTime(1980, 1, 1, 0, 30, 2);
    QTest::newRow("before 1980: unrounded") << localTime(1979, 12, 31, 23, 59, 59, 500'000'000)
                                            << localTime(1980, 1, 1, 0, 0, 1, 500'000'000);
    QTest::newRow("1975: unrounded") << localTime(1975, 3, 4, 12, 0, 1, 123'456'789)
                                     << localTime(1975, 3, 4, 12, 0, 3, 123'456'789);
    QTest::newRow("last DOS second: unrounded")
        << localTime(2107, 12, 31, 23, 59, 58) << localTime(2107, 12, 31, 23, 59, 60);
    QTest::newRow("past 2107: unrounded")
        << localTime(2110, 6, 1, 8, 0, 1, 7) << localTime(2110, 6, 1, 8, 0, 3, 7);
    QTest::newRow("spring forward")
        << localTime(2024, 3, 31, 1, 59, 59) << localTime(2024, 3, 31, 3, 0, 0);
    // The night the clock goes back, 02:00-03:00 comes twice: 2 s of real
    // time later, in either hour (2024-10-27 00:30 UTC is the first 02:30,
    // 01:30 UTC the second).
    QTest::newRow("first of a repeated hour")
        << fileops::FileTime{1729989000, 0} << fileops::FileTime{1729989002, 0};
    QTest::newRow("second of a repeated hour, odd second")
        << fileops::FileTime{1729992601, 500} << fileops::FileTime{1729992602, 0};
    QTest::newRow("last second before the clock goes back")
        << fileops::FileTime{1729990799, 0} << fileops::FileTime{1729990800, 0};
}

void TestCompressJob::replacementDate() {
    QFETCH(fileops::FileTime, source);
    QFETCH(fileops::FileTime, expected);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString path = sandbox.filePath("scan.bmp");
    writeBytes(path, makeSource(Fixture::Bmp, QSize(64, 64)));
    QVERIFY(setMtime(path, source));

    const JobResult result = runJob(path, 25, false, 3840);
    QCOMPARE(result.reports, QStringList{"finished(25)"});
    QVERIFY(!QFile::exists(path));
    const auto date = mtimeOf(sandbox.filePath("scan.jpg"));
    QVERIFY(date);
    QCOMPARE(timeText(*date), timeText(expected));
    QCOMPARE(date->seconds, expected.seconds);
    QCOMPARE(date->nanoseconds, expected.nanoseconds);
}

// A link is the user's structure: the file it leads to is recompressed in its
// own folder and the link stays, leading to the new file.
void TestCompressJob::symbolicLinks_data() {
    QTest::addColumn<QString>("target");  // in store/, the file album/link.jpg leads to
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QStringList>("reports");  // %1: the target's full path
    QTest::addColumn<JobOutcome::Kind>("kind");
    QTest::newRow("link into another folder")
        << "real.jpg" << true << QStringList{"finished(25)"} << JobOutcome::Kind::Replaced;
    QTest::newRow("link to a file that would be renamed")
        << "REAL.JPG" << true
        << QStringList{"error(1): link.jpg is a link to %1, which would become REAL.jpg and leave "
                       "the link pointing nowhere; left unchanged",
                       "finished(25)"}
        << JobOutcome::Kind::Unchanged;
    QTest::newRow("link leading nowhere")
        << "gone.jpg" << false << QStringList{"finished(25)"} << JobOutcome::Kind::Unreadable;
}

void TestCompressJob::symbolicLinks() {
    QFETCH(QString, target);
    QFETCH(bool, exists);
    QFETCH(QStringList, reports);
    QFETCH(JobOutcome::Kind, kind);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir(sandbox.path()).mkpath("album"));
    QVERIFY(QDir(sandbox.path()).mkpath("store"));
    const QString real = QDir(sandbox.filePath("store")).canonicalPath() + '/' + target;
    const Bytes source = makeSource(Fixture::Jpeg95, QSize(256, 192));
    if (exists) writeBytes(real, source);
    const QString link = sandbox.filePath("album/link.jpg");
    QCOMPARE(::symlink(std8("../store/" + target).c_str(), std8(link).c_str()), 0);

    const JobResult result = runJob(link, 25, false, 3840);
    QCOMPARE(result.reports, reports.replaceInStrings("%1", real));
    QCOMPARE(result.outcome.kind, kind);

    // The link is still a link, to the same name; nothing else appeared.
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(QDir(sandbox.filePath("album"))
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"link.jpg"});
    const QStringList store = QDir(sandbox.filePath("store")).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(store, exists ? QStringList{target} : QStringList{});
    if (!exists) return;
    const Bytes after = readBytes(real);
    if (kind == JobOutcome::Kind::Replaced) {
        QCOMPARE(after, expectedOutput(Fixture::Jpeg95, source, 25, false));
        QCOMPARE(QString::fromStdString(result.outcome.finalName), real);
    } else {
        QCOMPARE(after, source);
    }
}

// Tags and access lists belong to the photo: the replacement has them too,
// so no user loses the access a list gave them.
void TestCompressJob::replacementKeepsExtendedAttributes() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString path = sandbox.filePath("photo.jpg");
    writeBytes(path, makeSource(Fixture::Jpeg95, QSize(256, 192)));
    const std::string file = std8(path);
    const char tags[] = "family";
    if (::setxattr(file.c_str(), "user.xdg.tags", tags, sizeof tags - 1, 0) != 0)
        QSKIP("the file system keeps no extended attributes");
    // An access list giving user 1234 read and write: version 2, then
    // (tag, permissions, id) for owner, user 1234, group, mask and others.
    Bytes acl = {2, 0, 0, 0};
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        for (int i = 0; i < 2; ++i) acl.push_back(static_cast<uint8_t>(tag >> (8 * i)));
        for (int i = 0; i < 2; ++i) acl.push_back(static_cast<uint8_t>(perm >> (8 * i)));
        for (int i = 0; i < 4; ++i) acl.push_back(static_cast<uint8_t>(id >> (8 * i)));
    };
    entry(0x01, 6, 0xFFFFFFFF);
    entry(0x02, 6, 1234);
    entry(0x04, 4, 0xFFFFFFFF);
    entry(0x10, 6, 0xFFFFFFFF);
    entry(0x20, 0, 0xFFFFFFFF);
    const bool withAcl =
        ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;

    const JobResult result = runJob(path, 25, false, 3840);
    QCOMPARE(result.outcome.kind, JobOutcome::Kind::Replaced);
    char value[64] = {};
    const ssize_t n = ::getxattr(file.c_str(), "user.xdg.tags", value, sizeof value);
    QCOMPARE(QByteArray(value, int(std::max<ssize_t>(n, 0))), QByteArray("family"));
    if (withAcl) {
        Bytes copied(acl.size() + 16);
        const ssize_t m =
            ::getxattr(file.c_str(), "system.posix_acl_access", copied.data(), copied.size());
        QVERIFY(m > 0);
        copied.resize(std::size_t(m));
        QCOMPARE(copied, acl);
    }
}

// A FIFO or a folder put where a photo was collected is no photo: the job
// ends at once instead of waiting for a writer, and nothing is written.
void TestCompressJob::sourcesThatAreNoPhotoFile() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString fifo = sandbox.filePath("photo.jpg");
    QCOMPARE(::mkfifo(std8(fifo).c_str(), 0644), 0);
    JobResult result = runJob(fifo, 25, false, 3840);
    QCOMPARE(result.outcome.kind, JobOutcome::Kind::Unreadable);
    QCOMPARE(QString::fromStdString(result.outcome.message), QString("Not a regular file"));
    QCOMPARE(result.steps, QString("1 25"));

    const QString folder = sandbox.filePath("album.jpg");
    QVERIFY(QDir().mkdir(folder));
    result = runJob(folder, 25, false, 3840);
    QCOMPARE(result.outcome.kind, JobOutcome::Kind::Unreadable);
    QCOMPARE(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList({"album.jpg", "photo.jpg"}));
}

// Run by root over a shared folder, a link another user planted there must
// not lead the job to a file of someone else's choice.
void TestCompressJob::linkFromAnotherUser() {
    if (::geteuid() != 0) QSKIP("links of other users need root to make");
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString target = sandbox.filePath("private.jpg");  // root's photo
    const Bytes source = makeSource(Fixture::Jpeg95, QSize(256, 192));
    writeBytes(target, source);
    const QString link = sandbox.filePath("shared.jpg");
    QCOMPARE(::symlink(std8(target).c_str(), std8(link).c_str()), 0);
    QCOMPARE(::lchown(std8(link).c_str(), 4321, 4321), 0);

    const JobResult result = runJob(link, 25, false, 3840);
    QCOMPARE(result.reports,
             QStringList({"error(1): shared.jpg is a link made by another user than the owner of "
                          "the file it leads to; left unchanged",
                          "finished(25)"}));
    QCOMPARE(readBytes(target), source);
}

// A private photo stays private: the replacement has the source's mode,
// whatever the umask gives a new file.
void TestCompressJob::replacementKeepsPermissions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner");  // user and group id given to the source; -1: the creator's
    QTest::newRow("jpeg 0600") << "photo.jpg" << Fixture::Jpeg95 << "photo.jpg" << 0600 << -1;
    QTest::newRow("jpeg read-only 0444")
        << "photo.jpg" << Fixture::Jpeg95 << "photo.jpg" << 0444 << -1;
    QTest::newRow("bmp 0640") << "scan.bmp" << Fixture::Bmp << "scan.jpg" << 0640 << -1;
    QTest::newRow("png 0755") << "drawing.png" << Fixture::Png << "drawing.jpg" << 0755 << -1;
    // Run by root over another user's photos: the owner can still open them.
    QTest::newRow("another user's jpeg 0640")
        << "photo.jpg" << Fixture::Jpeg95 << "photo.jpg" << 0640 << 4321;
    QTest::newRow("another user's bmp 0600")
        << "scan.bmp" << Fixture::Bmp << "scan.jpg" << 0600 << 4321;
}

void TestCompressJob::replacementKeepsPermissions() {
    QFETCH(QString, name);
    QFETCH(Fixture, fixture);
    QFETCH(QString, replacement);
    QFETCH(int, mode);
    QFETCH(int, owner);
    if (owner >= 0 && ::geteuid() != 0) QSKIP("giving a file to another user needs root");

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString path = sandbox.filePath(name);
    writeBytes(path, makeSource(fixture, QSize(320, 240)));
    if (owner >= 0) {
        QCOMPARE(::chown(std8(path).c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)),
                 0);
    }
    QCOMPARE(::chmod(std8(path).c_str(), static_cast<mode_t>(mode)), 0);

    const JobResult result = runJob(path, 25, false, 3840);
    QCOMPARE(result.reports, QStringList{"finished(25)"});
    struct stat st {};
    QCOMPARE(::stat(std8(sandbox.filePath(replacement)).c_str(), &st), 0);
    QCOMPARE(static_cast<int>(st.st_mode & 07777), mode);
    if (owner >= 0) {
        QCOMPARE(static_cast<int>(st.st_uid), owner);
        QCOMPARE(static_cast<int>(st.st_gid), owner);
    }
}

// In the hour that occurs twice, the wall clock + 2 s may name the earlier
// occurrence; the replacement must still come out later than the source.
void TestCompressJob::replacementDateAcrossClockChange() {
    // 2023-10-29 02:30:01 CET, the second 02:30 of that night in Berlin.
    const fileops::FileTime source{1698543001, 0};
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString path = sandbox.filePath("photo.bmp");
    writeBytes(path, makeSource(Fixture::Bmp, QSize(64, 64)));
    QVERIFY(setMtime(path, source));

    runJob(path, 25, false, 3840);
    const auto date = mtimeOf(sandbox.filePath("photo.jpg"));
    QVERIFY(date);
    QVERIFY2(date->seconds > source.seconds && date->seconds <= source.seconds + 2,
             qPrintable(timeText(*date)));
}

// The pixel limit may change at any time; a job uses the value it finds at
// its halving test.
void TestCompressJob::maxPixelReadAtHalvingTest_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("changeAtStep");
    QTest::addColumn<int>("newLimit");
    QTest::addColumn<int>("width");

    QTest::newRow("lowered before the test") << 3840 << 5 << 400 << 200;
    QTest::newRow("lowered after the test") << 3840 << 6 << 400 << 400;
    QTest::newRow("raised before the test") << 400 << 5 << 3840 << 400;
    QTest::newRow("raised after the test") << 400 << 6 << 3840 << 200;
}

void TestCompressJob::maxPixelReadAtHalvingTest() {
    QFETCH(int, limit);
    QFETCH(int, changeAtStep);
    QFETCH(int, newLimit);
    QFETCH(int, width);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString path = sandbox.filePath("photo.jpg");
    writeBytes(path, makeSource(Fixture::Jpeg95, QSize(400, 300)));

    std::atomic<int32_t> step{0};
    std::atomic<int32_t> maxPixel{limit};
    bool pending = false;
    RecordingSink sink(step);
    g_onStep = [&](int32_t s) {
        if (s == changeAtStep) maxPixel.store(newLimit);
    };
    DoCompress(CompressJob{std8(path), 25, true}, JobCells{step, maxPixel, pending}, sink);
    g_onStep = nullptr;
    QCOMPARE(sink.events, QStringList{"finished(25)"});
    QCOMPARE(decodeJpeg(readBytes(path)).raster.width, width);
}

// A report whose receiver throws: the exception leaves DoCompress unchanged,
// no report follows it, and the pending mark says whether the finished
// report still has to go.
class ThrowingSink : public JobReportSink {
public:
    explicit ThrowingSink(bool onError) : onError_(onError) {}
    void reportError(const std::string &) override {
        ++errors;
        if (onError_) throw std::runtime_error("handler failed");
    }
    void reportFinished(int32_t step) override {
        finished << step;
        if (!onError_) throw std::runtime_error("handler failed");
    }
    int errors = 0;
    QList<int> finished;

private:
    bool onError_;
};

void TestCompressJob::throwingReportEscapes_data() {
    QTest::addColumn<bool>("throwOnError");
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<bool>("makeSmall");
    QTest::addColumn<QList<int>>("finished");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<int>("stepAfter");

    QTest::newRow("halving error report throws")
        << true << Fixture::Jpeg95 << true << QList<int>{} << true << 11;
    QTest::newRow("finished report throws")
        << false << Fixture::Jpeg95 << false << QList<int>{25} << false << 25;
    QTest::newRow("finished report for no pixels throws")
        << false << Fixture::Empty << false << QList<int>{2} << false << 2;
}

void TestCompressJob::throwingReportEscapes() {
    QFETCH(bool, throwOnError);
    QFETCH(Fixture, fixture);
    QFETCH(bool, makeSmall);
    QFETCH(QList<int>, finished);
    QFETCH(bool, pending);
    QFETCH(int, stepAfter);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString path = sandbox.filePath("line.jpg");
    writeBytes(path, makeSource(fixture, QSize(4000, 1)));

    std::atomic<int32_t> step{0};
    const std::atomic<int32_t> limit{3840};
    bool pendingMark = false;
    ThrowingSink sink(throwOnError);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             DoCompress(CompressJob{std8(path), 25, makeSmall},
                                        JobCells{step, limit, pendingMark}, sink));
    QCOMPARE(sink.finished, finished);
    QCOMPARE(pendingMark, pending);
    QCOMPARE(step.load(), stepAfter);
}

void TestCompressJob::dosArithmetic_data() {
    QTest::addColumn<DosFields>("from");
    QTest::addColumn<std::optional<DosFields>>("to");

    QTest::newRow("plain") << DosFields{2024, 5, 6, 10, 0, 0}
                           << std::optional(DosFields{2024, 5, 6, 10, 0, 2});
    QTest::newRow("minute") << DosFields{2024, 5, 6, 10, 59, 58}
                            << std::optional(DosFields{2024, 5, 6, 11, 0, 0});
    QTest::newRow("month") << DosFields{2023, 4, 30, 23, 59, 58}
                           << std::optional(DosFields{2023, 5, 1, 0, 0, 0});
    QTest::newRow("no leap day 2100")
        << DosFields{2100, 2, 28, 23, 59, 58} << std::optional(DosFields{2100, 3, 1, 0, 0, 0});
    QTest::newRow("end of the form")
        << DosFields{2107, 12, 31, 23, 59, 58} << std::optional<DosFields>();
}

void TestCompressJob::dosArithmetic() {
    QFETCH(DosFields, from);
    QFETCH(std::optional<DosFields>, to);
    const auto packed = packDos(from);
    QVERIFY(packed);
    const auto later = addTwoSeconds(*packed);
    QCOMPARE(later.has_value(), to.has_value());
    if (to) QCOMPARE(*later, *packDos(*to));
}

QTEST_GUILESS_MAIN(TestCompressJob)
#include "tst_compress_job.moc"
