// What a replaced photo keeps, read back with exiftool: real-world cases of
// colour profiles and capture data from phones and cameras, damaged EXIF,
// PNG profiles, the switch that strips it all, and a second run that finds
// our own output with its carried segments already done.

#include <QtTest>

#include <atomic>
#include <string>
#include <vector>

#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "jpeg_containers.h"
#include "photo_metadata.h"
#include "png_writer.h"
#include "recompress/compress_job.h"
#include "synthetic_photo.h"

using namespace pixtrim;
using namespace pixtrim::testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// The explicit length keeps zero bytes inside the data, and an empty vector gives an empty array
// that compares equal to QByteArray(). The bytes are copied, so the result may outlive the vector.
QByteArray toQ(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}
// Each char is converted modulo 256, so a signed -1 comes back as 0xFF and toQ() followed by
// fromQ() returns the same bytes.
Bytes fromQ(const QByteArray &q) { return Bytes(q.begin(), q.end()); }

// Stores error messages instead of printing them. A sink passed to several runs gathers the errors
// of all of them, which rerunFindsOwnOutput() relies on for its last check.
class QuietSink : public JobReportSink {
public:
    void reportError(const std::string &message) override { errors.push_back(message); }
    void reportFinished(int32_t) override {}
    std::vector<std::string> errors;
};

// Runs one job to its end on the calling thread. The result comes back through the pointer in
// JobCells, so it is read only after DoCompress has returned; the cells are locals and end with
// this call.
JobOutcome runJob(const QString &path, bool makeSmall, int32_t maxPixel, bool keepMetadata,
                  QuietSink &sink) {
    std::atomic<int32_t> step{0};
    std::atomic<int32_t> limit{maxPixel};
    bool pending = false;
    JobOutcome outcome;
    // The fields are filled by position. The fixed 25 belongs with the quality 75 that keeps()
    // encodes at for its byte comparison, so change the two together.
    CompressJob job{path.toStdString(), 25, makeSmall, keepMetadata};
    DoCompress(job, JobCells{step, limit, pending, &outcome}, sink);
    return outcome;
}

// exiftool's reading of a file: group:tag -> value, numbers as numbers.
QVariantMap exiftoolTags(const QString &path) {
    // The arguments go to the program as a list, without a shell, so a path needs no quoting. -G1
    // puts the group in front of each tag, which gives keys such as "IFD0:Make", and -n gives 6
    // rather than a phrase for an orientation.
    QProcess p;
    p.start(QStringLiteral("exiftool"), {"-json", "-G1", "-n", "-a", path});
    // A program that does not start ends up here too, as does one that runs past 60 seconds. The
    // caller sees an empty map and has to treat it as a failure, since "tag absent" would hold for
    // every tag in it.
    if (!p.waitForFinished(60000)) return {};
    // The JSON output is an array with one object per file. Output that does not parse gives an
    // empty array and so the same empty map as a timeout.
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return all.isEmpty() ? QVariantMap() : all.first().toObject().toVariantMap();
}

// Built on first use and shared by all rows, so sources that differ only in their segments hold
// the same picture. 640 x 480 is what the expected output sizes are worked out from.
const Raster &photo() {
    static const Raster r = makePhotoLike(640, 480, 11);
    return r;
}

// The given segments go behind the APP0 that the encoder wrote, because JFIF wants its own header
// directly after the start marker. They keep the order in which the caller joined them.
Bytes photoJpeg(const Bytes &segments) {
    return insertAfterApp0(encodeJpeg(photo(), 95, false), segments);
}

// Has to give the same bytes on each call: cameraExif() embeds one result, and the halved row
// takes the expected ThumbnailLength from another.
Bytes thumbnail() { return encodeJpeg(makePhotoLike(160, 120, 3), 85, false); }

// EXIF as phones and cameras write it.
Bytes cameraExif(bool bigEndian, uint16_t orientation, bool withThumbnail, bool withPixelSize) {
    // The byte order given here applies to all values the writer makes, so entries from writers of
    // different byte order must not be mixed in one payload.
    const TiffWriter w(bigEndian);
    std::vector<TiffEntry> exif = {w.ascii(0x9003, "2024:05:06 10:00:01"),
                                   w.undefined(0x927C, Bytes(64, 0x4D))};
    // The pixel size is appended last because TIFF wants the entries of a directory in ascending
    // tag order: 0x9003, 0x927C, 0xA002, 0xA003.
    if (withPixelSize) {
        exif.push_back(w.longValue(0xA002, 640));
        exif.push_back(w.longValue(0xA003, 480));
    }
    // The payload takes the main directory, the EXIF directory, the GPS directory and the
    // thumbnail, in that order. Empty bytes stand for no thumbnail. The GPS latitude is three
    // fractions: 48 degrees, 8 minutes, 30 seconds.
    return jpegSegment(
        0xE1,
        w.exifPayload({w.ascii(0x010F, "Velmora"), w.ascii(0x0110, "VP-1"),
                       w.shortValue(0x0112, orientation)},
                      exif, {w.ascii(0x0001, "N"), w.rationals(0x0002, {{48, 1}, {8, 1}, {30, 1}})},
                      withThumbnail ? thumbnail() : Bytes{}));
}

// (Plain literals: moc misreads raw strings that hold a URL with '#'.)
Bytes xmp(const char *orientation) {
    // The orientation is pasted into the attribute without escaping, so pass plain digits. The
    // title is there to show that rewriting the orientation leaves the rest of the packet
    // readable.
    return xmpSegment(
        std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                    "<rdf:Description rdf:about=\"\" "
                    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" tiff:Orientation=\"") +
        orientation +
        "\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour</rdf:li>"
        "</rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>");
}

// 0xFE is the JPEG comment marker, which exiftool reports as File:Comment.
Bytes comment(const char *text) { return jpegSegment(0xFE, textBytes(text)); }

Bytes phoneProfile() { return iccProfile("Display P3", 3144); }

// The APP2 segments of a file, each whole.
Bytes app2Segments(const Bytes &jpeg) {
    // Takes APP2 by marker alone and does not look for a profile signature. FlashPix and MPF
    // segments therefore show up as well, and a row that expects no chunks proves that these are
    // gone too.
    Bytes all;
    for (const Bytes &s : headerSegmentsOf(jpeg, 0xE2)) all.insert(all.end(), s.begin(), s.end());
    return all;
}

}  // namespace

class TestCompressMetadata : public QObject {
    Q_OBJECT
private slots:
    // A skip in initTestCase() skips the whole class, including damagedRowsDropNothing() and
    // rerunFindsOwnOutput(), which do not call exiftool themselves.
    void initTestCase() {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("exiftool not found (package libimage-exiftool-perl)");
    }

    // Qt Test calls this before keeps() and then runs keeps() once per row. Each row must stream
    // its values in the order of the columns below and with exactly their types, and keeps()
    // fetches them by these names.
    void keeps_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("maxPixel");  // 0: no halving
        QTest::addColumn<bool>("keepMetadata");
        QTest::addColumn<QSize>("outputSize");
        QTest::addColumn<QByteArray>("profileChunks");  // the APP2 segments expected
        // exiftool's group:tag and the value expected; an invalid value: absent.
        QTest::addColumn<QVariantMap>("tags");
        QTest::addColumn<QStringList>("dropped");    // what the outcome says was left out
        QTest::addColumn<QByteArray>("carriedRun");  // found byte for byte in the new file

        const Bytes p3 = phoneProfile();
        const Bytes phone =
            photoJpeg(concatBytes({iccSegments(p3), cameraExif(false, 1, false, true), xmp("1"),
                                   comment("Harbour at dawn")}));
        // Values are compared as strings in keeps(), so the number 640 here matches whatever
        // numeric type the JSON reader chose. The picture is neither turned nor halved in this
        // row, so orientation and width stay as written.
        const QVariantMap phoneTags = {{"ICC_Profile:ProfileDescription", "Display P3"},
                                       {"IFD0:Make", "Velmora"},
                                       {"IFD0:Model", "VP-1"},
                                       {"IFD0:Orientation", 1},
                                       {"ExifIFD:DateTimeOriginal", "2024:05:06 10:00:01"},
                                       {"ExifIFD:ExifImageWidth", 640},
                                       {"GPS:GPSLatitudeRef", "N"},
                                       {"XMP-dc:Title", "Harbour"},
                                       {"File:Comment", "Harbour at dawn"}};
        QTest::newRow("phone photo with a P3 profile")
            << "phone.jpg" << toQ(phone) << 0 << true << QSize(640, 480) << toQ(iccSegments(p3))
            << phoneTags << QStringList{} << QByteArray();
        // Same keys as the phone row, each with an invalid QVariant, which keeps() reads as "must
        // be absent". A tag added to phoneTags is thereby checked in both rows.
        QVariantMap stripped;
        for (auto it = phoneTags.begin(); it != phoneTags.end(); ++it)
            stripped[it.key()] = QVariant();
        QTest::newRow("phone photo, metadata stripped")
            << "phone.jpg" << toQ(phone) << 0 << false << QSize(640, 480) << QByteArray()
            << stripped << QStringList{} << QByteArray();
        // Orientation 6 means a quarter turn for display. The pixels are turned, so 640 x 480
        // becomes 480 x 640, the EXIF pixel size swaps with it, and the orientation must become 1
        // or viewers would turn the picture a second time. The embedded thumbnail still shows the
        // unturned picture, so it goes and is reported.
        QTest::newRow("camera photo turned by orientation 6, thumbnail dropped")
            << "camera.jpg" << toQ(photoJpeg(cameraExif(true, 6, true, true))) << 0 << true
            << QSize(480, 640) << QByteArray()
            << QVariantMap{{"IFD0:Orientation", 1},
                           {"IFD0:Make", "Velmora"},
                           {"IFD1:ThumbnailLength", QVariant()},
                           {"ExifIFD:ExifImageWidth", 480},
                           {"ExifIFD:ExifImageHeight", 640}}
            << QStringList{"EXIF thumbnail (picture turned)"} << QByteArray();
        // 640 exceeds the limit of 600, so both sides are halved to 320 x 240. The picture is not
        // turned, so the thumbnail still fits and must keep its exact length.
        QTest::newRow("halved photo, pixel size follows")
            << "big.jpg" << toQ(photoJpeg(cameraExif(false, 1, true, true))) << 600 << true
            << QSize(320, 240) << QByteArray()
            << QVariantMap{{"ExifIFD:ExifImageWidth", 320},
                           {"ExifIFD:ExifImageHeight", 240},
                           {"IFD1:ThumbnailLength", int(thumbnail().size())}}
            << QStringList{} << QByteArray();
        // Both places that hold an orientation must be reset together; a 6 left in either would
        // contradict the turned pixels. This EXIF has no thumbnail and no pixel size, so nothing
        // is reported as dropped.
        QTest::newRow("XMP with orientation 6")
            << "xmp.jpg"
            << toQ(photoJpeg(concatBytes({cameraExif(false, 6, false, false), xmp("6")}))) << 0
            << true << QSize(480, 640) << QByteArray()
            << QVariantMap{{"IFD0:Orientation", 1},
                           {"XMP-tiff:Orientation", 1},
                           {"XMP-dc:Title", "Harbour"}}
            << QStringList{} << QByteArray();
        Bytes damaged = cameraExif(false, 1, false, true);
        // Skips the marker and length (4) and the "Exif" signature (6) to byte 7 of the TIFF
        // header. In little-endian order that is the top byte of the offset to the first
        // directory, which becomes at least 0x7F000000.
        damaged[4 + 6 + 7] = 0x7F;  // IFD0 far beyond the segment
        QTest::newRow("damaged EXIF dropped, the rest kept")
            << "damaged.jpg" << toQ(photoJpeg(concatBytes({damaged, comment("kept")}))) << 0 << true
            << QSize(640, 480) << QByteArray()
            << QVariantMap{{"IFD0:Make", QVariant()}, {"File:Comment", "kept"}}
            << QStringList{"EXIF segment 1 (not readable)"} << QByteArray();
        // A segment's length field ends at 65535 and counts its own 2 bytes; the ICC signature,
        // chunk number and count take 14 more. That leaves 65519 bytes a chunk, so 140000 bytes
        // need at least three.
        const Bytes large = iccProfile("Wide Gamut", 140000);
        QTest::newRow("profile over three APP2 chunks")
            << "wide.jpg" << toQ(photoJpeg(iccSegments(large))) << 0 << true << QSize(640, 480)
            << toQ(iccSegments(large))
            << QVariantMap{{"ICC_Profile:ProfileDescription", "Wide Gamut"}} << QStringList{}
            << QByteArray();
        // The PNG holds the profile as one compressed chunk, while the expected bytes are the APP2
        // segments a JPEG source would have had. The new file gets a different name, which is why
        // keeps() reads outcome.finalName.
        QTest::newRow("PNG with a profile")
            << "wallpaper.png" << toQ(pngWithIccProfile(photo(), p3)) << 0 << true
            << QSize(640, 480) << toQ(iccSegments(p3))
            << QVariantMap{{"ICC_Profile:ProfileDescription", "Display P3"}} << QStringList{}
            << QByteArray();
        // The expected chunks are built from this same profile, so it has to arrive unrepaired,
        // and the empty dropped list means that it must not be reported as left out.
        const Bytes faulted = iccProfile("sRGB IEC61966-2.1", 3144, "RGB ", 0x10000);
        QTest::newRow("PNG with a profile libpng rejects")
            << "wallpaper.png" << toQ(pngWithIccProfile(photo(), faulted)) << 0 << true
            << QSize(640, 480) << toQ(iccSegments(faulted))
            << QVariantMap{{"ICC_Profile:ProfileDescription", "sRGB IEC61966-2.1"}} << QStringList{}
            << QByteArray();

        // Real-world cases: a broken EXIF before the camera's, segments of
        // thermal cameras and other makers, segments the new file makes untrue.
        const Bytes bareExif = jpegSegment(0xE1, textBytes(std::string_view("Exif\0\0", 6)));
        // The first EXIF segment has its signature but no TIFF header behind it. It must be
        // reported as segment 1 without hiding the second one, whose orientation still has to turn
        // the picture.
        QTest::newRow("bare EXIF before the camera's: turned by 6, Make kept")
            << "bare.jpg"
            << toQ(photoJpeg(concatBytes({bareExif, cameraExif(false, 6, true, true)}))) << 0
            << true << QSize(480, 640) << QByteArray()
            << QVariantMap{{"IFD0:Orientation", 1},
                           {"IFD0:Make", "Velmora"},
                           {"ExifIFD:DateTimeOriginal", "2024:05:06 10:00:01"},
                           {"GPS:GPSLatitudeRef", "N"},
                           {"IFD1:ThumbnailLength", QVariant()}}
            << QStringList{"EXIF segment 1 (not readable)", "EXIF thumbnail (picture turned)"}
            << QByteArray();
        // The signatures of these segments contain zero bytes, so each string_view gets its
        // length; without it the text would end at the first zero. Here that is 4 letters and 4
        // bytes, 8 in all.
        const Bytes flir = jpegSegment(
            0xE1, concatBytes({textBytes(std::string_view("FLIR\0\1\1\0", 8)), Bytes(3000, 0xA5)}));
        const Bytes kodakMeta = jpegSegment(
            0xE3, concatBytes({textBytes(std::string_view("Meta\0\0", 6)), Bytes(40, 0x11)}));
        const Bytes ducky =
            jpegSegment(0xEC, textBytes(std::string_view("Ducky\0\1\0\4\0\0\0\x50", 13)));
        const Bytes fpxr = jpegSegment(
            0xE2, concatBytes({textBytes(std::string_view("FPXR\0\0\3", 7)), Bytes(20, 0x22)}));
        // The last column is one unbroken run of five segments, so a changed byte, a swapped pair
        // or anything inserted between them fails the row. The FlashPix segment is also expected
        // in the profile column because it is an APP2.
        QTest::newRow("FLIR APP1, APP3, APP12 and FlashPix carried byte for byte in order")
            << "flir.jpg"
            << toQ(photoJpeg(concatBytes({cameraExif(false, 1, false, true), flir, fpxr, kodakMeta,
                                          ducky, comment("c")})))
            << 0 << true << QSize(640, 480) << toQ(fpxr)
            << QVariantMap{{"IFD0:Make", "Velmora"}, {"File:Comment", "c"}} << QStringList{}
            << toQ(concatBytes({flir, fpxr, kodakMeta, ducky, comment("c")}));
        // FlashPix segments stand on both sides of the maker's APP1. Both must go, with a single
        // report for the two, while the segment between them stays.
        QTest::newRow("turned photo: FlashPix previews left out, FLIR kept")
            << "flir6.jpg"
            << toQ(photoJpeg(concatBytes({cameraExif(false, 6, false, true), fpxr, flir, fpxr})))
            << 0 << true << QSize(480, 640) << QByteArray() << QVariantMap{{"IFD0:Orientation", 1}}
            << QStringList{"FlashPix segments (previews; picture turned)"} << toQ(flir);
        const Bytes jfxx = jpegSegment(
            0xE0, concatBytes({textBytes(std::string_view("JFXX\0\x13", 6)), Bytes(30, 0x33)}));
        // After the name come the version (100), two 16-bit flag fields and the colour transform,
        // here 1 for YCbCr: 12 bytes with the name.
        const Bytes adobe =
            jpegSegment(0xEE, concatBytes({textBytes("Adobe"), Bytes{0, 100, 0, 0, 0, 0, 1}}));
        // A well-formed but empty index: an 8-byte little-endian TIFF header pointing to offset 8,
        // an entry count of 0 and a next offset of 0, 14 bytes together.
        const Bytes mpf = jpegSegment(
            0xE2, concatBytes({textBytes(std::string_view("MPF\0", 4)),
                               textBytes(std::string_view("II*\0\x08\0\0\0\0\0\0\0\0\0", 14))}));
        // keeps() compares the reports in order, and the profile is expected first although the
        // JFXX segment stands before it in the source. The CMYK profile cannot describe the new
        // file's colours, and exiftool must find no Adobe segment either.
        QTest::newRow("JFXX, Adobe APP14, MPF and a CMYK profile not carried, all said")
            << "untrue.jpg"
            << toQ(photoJpeg(concatBytes({jfxx, iccSegments(iccProfile("Coated", 4000, "CMYK")),
                                          adobe, mpf, comment("k")})))
            << 0 << true << QSize(640, 480) << QByteArray()
            << QVariantMap{{"File:Comment", "k"}, {"Adobe:DCTEncodeVersion", QVariant()}}
            << QStringList{"ICC profile (CMYK)", "JFIF thumbnail (APP0 JFXX)",
                           "Adobe APP14 (colour transform of the old encoding)",
                           "MPF index (its images are not in the new file)"}
            << toQ(comment("k"));
        {
            // A Nokia N9 writes the pixel size as SLONG.
            const TiffWriter w(false);
            // TIFF type 9 is SLONG, with a count of 1. The bytes are laid out low byte first,
            // which fits only the little-endian writer above: 640 is 0x280 and becomes 80 02 00
            // 00.
            const auto slong = [](uint16_t tag, uint32_t v) {
                return TiffEntry{
                    tag, 9, 1,
                    Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
            };
            const Bytes n9 =
                jpegSegment(0xE1, w.exifPayload({w.ascii(0x010F, "Nokia")},
                                                {slong(0xA002, 640), slong(0xA003, 480)}, {}, {}));
            // Both sizes must be rewritten although their type is not the LONG that cameraExif()
            // uses; a rewriter that passed over SLONG would leave 640 and 480 beside a 320 x 240
            // picture.
            QTest::newRow("halved photo with SLONG pixel size")
                << "n9.jpg" << toQ(photoJpeg(n9)) << 600 << true << QSize(320, 240) << QByteArray()
                << QVariantMap{{"ExifIFD:ExifImageWidth", 320}, {"ExifIFD:ExifImageHeight", 240}}
                << QStringList{} << QByteArray();
        }
        {
            // A PNG with eXIf orientation 6, an XMP packet and text: turned,
            // EXIF and XMP carried with orientation 1, the text said.
            const Bytes exif = cameraExif(false, 6, true, true);
            // An eXIf chunk holds the bare TIFF data, so the JPEG wrapping has to come off.
            const Bytes tiff(exif.begin() + 4 + 6, exif.end());  // after length and "Exif\0\0"
            const Bytes xmpApp1 = xmp("6");
            // 4 bytes of marker and length, then the 29-byte XMP signature including its closing
            // zero. What remains is the packet alone, as iTXt wants it.
            const Bytes packet(xmpApp1.begin() + 4 + 29, xmpApp1.end());
            Bytes itxt = textBytes("XML:com.adobe.xmp");
            // Five zeros for the four fields named: the first ends the keyword, two are the
            // compression flag and method, and the last two end an empty language tag and an empty
            // translated keyword.
            itxt.insert(itxt.end(), {0, 0, 0, 0, 0});  // flag, method, language, keyword
            itxt.insert(itxt.end(), packet.begin(), packet.end());
            Bytes text = textBytes("Comment");
            // In tEXt a single zero separates the keyword from the text, which runs to the end of
            // the chunk.
            text.push_back(0);
            const Bytes words = textBytes("drawn at the harbour");
            text.insert(text.end(), words.begin(), words.end());
            const Bytes png =
                withPngChunks(pngWithIccProfile(photo(), phoneProfile()),
                              concatBytes({pngChunk("eXIf", tiff), pngChunk("iTXt", itxt),
                                           pngChunk("tEXt", text)}));
            QTest::newRow("PNG with eXIf 6, XMP and text: turned, EXIF and XMP kept")
                << "drawing.png" << toQ(png) << 0 << true << QSize(480, 640)
                << toQ(iccSegments(phoneProfile()))
                << QVariantMap{{"IFD0:Orientation", 1},
                               {"IFD0:Make", "Velmora"},
                               {"ExifIFD:DateTimeOriginal", "2024:05:06 10:00:01"},
                               {"ExifIFD:ExifImageWidth", 480},
                               {"IFD1:ThumbnailLength", QVariant()},
                               {"XMP-tiff:Orientation", 1},
                               {"XMP-dc:Title", "Harbour"},
                               {"ICC_Profile:ProfileDescription", "Display P3"}}
                << QStringList{"EXIF thumbnail (picture turned)",
                               "PNG text \"Comment\" (tEXt; no place in a JPEG)"}
                << QByteArray();
        }
    }
    void keeps() {
        QFETCH(QString, name);
        QFETCH(QByteArray, source);
        QFETCH(int, maxPixel);
        QFETCH(bool, keepMetadata);
        QFETCH(QSize, outputSize);
        QFETCH(QByteArray, profileChunks);
        QFETCH(QVariantMap, tags);
        QFETCH(QStringList, dropped);
        QFETCH(QByteArray, carriedRun);

        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(tryWriteBytesFile(path.toStdString(), fromQ(source)));
        QuietSink sink;
        // A row with maxPixel 0 runs without halving. The 3840 passed then is only a filler well
        // above the 640 x 480 source.
        const JobOutcome outcome =
            runJob(path, maxPixel > 0, maxPixel > 0 ? maxPixel : 3840, keepMetadata, sink);
        QVERIFY(sink.errors.empty());
        QCOMPARE(int(outcome.kind), int(JobOutcome::Kind::Replaced));
        // Read the name from the outcome, not from path: for a PNG source the two differ.
        const QString result = QString::fromStdString(outcome.finalName);
        const Bytes out = readBytesFile(result.toStdString());
        QCOMPARE(qint64(out.size()), outcome.sizeAfter);

        const DecodedJpeg decoded = decodeJpeg(out);
        QCOMPARE(QSize(decoded.raster.width, decoded.raster.height), outputSize);
        QCOMPARE(toQ(app2Segments(out)), profileChunks);
        QStringList said;
        for (const std::string &what : outcome.dropped) said << QString::fromStdString(what);
        // Compares content and order, so an unexpected report fails as surely as a missing one.
        QCOMPARE(said, dropped);
        if (!carriedRun.isEmpty()) QVERIFY(toQ(out).contains(carriedRun));
        // The expected bytes come from the source's pixels as decoded, neither turned nor halved.
        // This holds for the one stripped row, whose orientation is 1; a stripped row with a turn
        // or a limit would need its raster changed the same way first.
        if (!keepMetadata) {
            // Nothing carried: exactly the picture as encoded.
            QVERIFY(out == encodeJpeg(decodeJpeg(fromQ(source)).raster, 75, false));
        }
        const QVariantMap read = exiftoolTags(result);
        // Must come before the loop: with an empty map, each "absent" check would pass without
        // exiftool having read anything.
        QVERIFY2(!read.isEmpty(), "exiftool read nothing");
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            if (!it.value().isValid()) {
                QVERIFY2(!read.contains(it.key()), qPrintable(it.key() + " is still there"));
            } else {
                // Checked before the value, because a lookup of a missing key gives an empty value
                // and the comparison would then hide the real cause.
                QVERIFY2(read.contains(it.key()), qPrintable(it.key() + " is missing"));
                QCOMPARE(read[it.key()].toString(), it.value().toString());
            }
        }
        // exiftool reports malformed metadata as a warning tag rather than failing, so this is
        // what catches a carried segment with broken offsets or lengths.
        QVERIFY2(!read.contains("ExifTool:Warning"),
                 qPrintable(read.value("ExifTool:Warning").toString()));
    }

    // Damage found in the rows while the new file is written: no new file,
    // so nothing is said to be left out of one.
    void damagedRowsDropNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath("photo.jpg");
        Bytes source = photoJpeg(
            concatBytes({cameraExif(false, 1, false, true), cameraExif(true, 3, false, false)}));
        // A JPEG ends in FF D9; this makes it FF C0. The headers and the two EXIF segments, with
        // orientations 1 and 3, stay intact, so the damage lies behind everything the metadata is
        // read from.
        source.back() = 0xC0;  // a frame header where the end marker belongs
        QVERIFY(tryWriteBytesFile(path.toStdString(), source));
        QuietSink sink;
        const JobOutcome outcome = runJob(path, false, 3840, true, sink);
        QCOMPARE(int(outcome.kind), int(JobOutcome::Kind::Unreadable));
        QVERIFY(outcome.dropped.empty());
        // The source must survive byte for byte, since no new file took its place.
        QVERIFY(readBytesFile(path.toStdString()) == source);
    }

    // Our own output with the photo's segments is found already done at the
    // same rate: left as it is, nothing encoded again.
    void rerunFindsOwnOutput() {
        QTemporaryDir dir;
        const QString path = dir.filePath("phone.jpg");
        // Orientation 6 makes the first run turn the picture. If the second run turned or encoded
        // it again, the byte comparison at the end would fail.
        const Bytes source = photoJpeg(concatBytes(
            {iccSegments(phoneProfile()), cameraExif(false, 6, true, true), xmp("6"), comment("c"),
             jpegSegment(0xE1, textBytes(std::string_view("FLIR\0\1", 6))),
             jpegSegment(0xE3, Bytes{1, 2, 3})}));
        QVERIFY(tryWriteBytesFile(path.toStdString(), source));
        QuietSink sink;
        QCOMPARE(int(runJob(path, false, 3840, true, sink).kind), int(JobOutcome::Kind::Replaced));
        const Bytes first = readBytesFile(path.toStdString());
        // runJob() fixes the rate at 25, so both runs ask for the same thing; only then may the
        // second one keep the file.
        const JobOutcome again = runJob(path, false, 3840, true, sink);
        QCOMPARE(int(again.kind), int(JobOutcome::Kind::Kept));
        // Kept alone does not say why the file was kept; this flag shows that it was recognised as
        // the job's own result.
        QVERIFY(again.ownOutput);
        QVERIFY(readBytesFile(path.toStdString()) == first);
        QVERIFY(sink.errors.empty());
    }
};

// Runs with a QCoreApplication and so needs no display. The moc include after it is required
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCompressMetadata)
#include "tst_compress_metadata.moc"
