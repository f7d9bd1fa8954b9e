// What a JPEG carries besides its picture (a motion photo's video, an HDR gain
// map, further images) and the plain files that carry nothing of the kind.

#include <QtTest>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/embedded_media.h"
#include "image/jpeg_codec.h"
#include "jpeg_containers.h"
#include "synthetic_photo.h"

using namespace pixtrim;
using namespace pixtrim::testsupport;

namespace {

using Bytes = ByteVector;

// The size is passed explicitly, so zero bytes inside the file don't end the array early as they
// would with a plain C string.
QByteArray toQ(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}
Bytes fromQ(const QByteArray &q) { return Bytes(q.begin(), q.end()); }

// An empty optional becomes a null QString, which is what the `none` rows hold and what
// everyPrefix tests with isNull().
QString describe(const Bytes &file) {
    const std::optional<std::string> phrase = DescribeEmbeddedMedia(file);
    return phrase ? QString::fromStdString(*phrase) : QString();
}

// The seed gives the tests distinguishable pictures. Size matters for everyPrefix, which copies a
// prefix of every length, so its cost grows with the square of the file size.
Bytes photo(uint32_t seed, bool progressive = false) {
    return encodeJpeg(makePhotoLike(48, 32, seed), 90, progressive);
}

// The XMP of a Google-style motion photo: camera flags and a container directory.
std::string motionXmp(std::string_view cameraProperties, std::string_view items) {
    // `cameraProperties` is spliced into the open rdf:Description start tag, so it must hold
    // attributes, which may include further xmlns declarations. `items` lands inside rdf:Seq and
    // must be whole elements. Nothing is escaped here, so both have to be valid XML already.
    return std::string(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                       R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                       R"(<rdf:Description rdf:about="" )"
                       R"(xmlns:GCamera="http://ns.google.com/photos/1.0/camera/" )"
                       R"(xmlns:Camera="http://ns.google.com/photos/1.0/camera/" )"
                       R"(xmlns:Container="http://ns.google.com/photos/1.0/container/" )"
                       R"(xmlns:Item="http://ns.google.com/photos/1.0/container/item/" )") +
           std::string(cameraProperties) + "><Container:Directory><rdf:Seq>" + std::string(items) +
           "</rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The length is only announced in the XMP text. Callers choose it, and it need not match the bytes
// that really follow the picture.
std::string item(std::string_view semantic, std::string_view mime, std::size_t length) {
    return "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"" +
           std::string(semantic) + "\" Item:Mime=\"" + std::string(mime) + "\" Item:Length=\"" +
           std::to_string(length) + "\"/></rdf:li>";
}

const std::string kPrimaryItem = item("Primary", "image/jpeg", 0);

// EXIF with a TIFF whose only content is an embedded thumbnail's bytes.
Bytes exifWithThumbnail(const Bytes &thumbnail) {
    // After the 6-byte Exif identifier comes a little-endian TIFF header whose first directory is
    // at offset 8. That directory has 0 entries and no successor, so nothing points to the
    // thumbnail, which starts at TIFF offset 14. The thumbnail brings its own SOI and EOI, which
    // lie inside this segment and must not be taken for the outer picture's.
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    payload.insert(payload.end(), thumbnail.begin(), thumbnail.end());
    return jpegSegment(0xE1, payload);
}

// `marker` is the offset of the 0xFF byte, not a marker code. The big-endian length counts its own
// two bytes but not the marker, so the next marker is at marker + 2 + length: bytes 00 43 give 67,
// and the next marker lies 69 bytes on.
std::size_t segmentLength(const Bytes &jpeg, std::size_t marker) {
    return std::size_t(jpeg.at(marker + 2)) << 8 | jpeg.at(marker + 3);
}

// Offset of the first `marker` of `jpeg`: in the header, walked segment by
// segment, or, with `afterFirstScan`, the first after the first scan's data
// (which holds no marker codes but RSTn).
std::size_t markerAt(const Bytes &jpeg, uint8_t marker, bool afterFirstScan = false) {
    // The walk starts past SOI, which has no length field. It looks only at the code byte, so
    // `jpeg` must have its segments back to back, with no stray bytes, and the wanted marker must
    // come no later than the first scan header. Otherwise the walk would read scan data as segment
    // lengths.
    std::size_t pos = 2;
    while (jpeg.at(pos + 1) != (afterFirstScan ? 0xDA : marker))
        pos += 2 + segmentLength(jpeg, pos);
    if (!afterFirstScan) return pos;
    // Scan data has no length, so past the scan header the search goes byte by byte. A stuffed FF
    // 00 doesn't match, since both bytes are compared.
    pos += 2 + segmentLength(jpeg, pos);
    while (!(jpeg.at(pos) == 0xFF && jpeg.at(pos + 1) == marker)) ++pos;
    return pos;
}

// `file` is taken by value, so the caller's bytes stay as they were and offsets computed on them
// remain valid for later rows.
Bytes insertAt(Bytes file, std::size_t at, const Bytes &bytes) {
    file.insert(file.begin() + std::ptrdiff_t(at), bytes.begin(), bytes.end());
    return file;
}

}  // namespace

// Qt Test runs the private slots as test functions, except that describes_data is called to fill
// the table for describes, which then runs once per row. The `_data` suffix makes that link, so
// the two must be renamed together.
class TestEmbeddedMedia : public QObject {
    Q_OBJECT

private slots:
    void describes_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");  // null: nothing besides the picture
        const Bytes jpeg = photo(1), progressive = photo(2, true), second = photo(3);
        const Bytes mp4 = mp4Bytes();
        // Parentheses give a count and a value, braces a list of bytes: Bytes(3, 0) is three
        // zeros, while Bytes{3, 0} would be the two bytes 3 and 0.
        const Bytes zeros(4096, 0), ffs(64, 0xFF);
        const QString video = "a motion photo's video", gainMap = "an HDR gain map",
                      images = "more than one image", none;
        // The XMP goes directly after SOI, so its marker is at offset 2, its length at 4 and its
        // payload at 6. The damaged-header rows below patch and cut at these offsets.
        auto withXmp = [&](const std::string &xmp, const Bytes &base) {
            return insertAfterSoi(base, xmpSegment(xmp));
        };

        // Plain files, and plain bytes after the end marker.
        QTest::newRow("plain JPEG") << toQ(jpeg) << none;
        QTest::newRow("progressive JPEG") << toQ(progressive) << none;
        const Bytes exif = insertAfterSoi(jpeg, exifWithThumbnail(photo(4)));
        QTest::newRow("EXIF with a thumbnail JPEG") << toQ(exif) << none;
        QTest::newRow("EXIF thumbnail, zeros after EOI") << toQ(concatBytes({exif, zeros})) << none;
        QTest::newRow("zeros after EOI") << toQ(concatBytes({jpeg, zeros})) << none;
        // 0xFF bytes count as padding just as zeros do, so they don't become "other data".
        QTest::newRow("0xFF bytes after EOI") << toQ(concatBytes({jpeg, ffs})) << none;
        QTest::newRow("stray EOI and zeros after EOI")
            << toQ(concatBytes({jpeg, Bytes{0xFF, 0xD9}, zeros})) << none;

        // Other bytes after the picture are the user's even when nothing
        // names them.
        const QString other = "other data after the picture";
        const Bytes zip = concatBytes(
            {textBytes("PK"), Bytes{3, 4, 20, 0, 0, 0, 8, 0}, textBytes("notes.txt compressed")});
        QTest::newRow("unmarked bytes after EOI")
            << toQ(concatBytes({jpeg, textBytes("trailing junk written by some tool")})) << other;
        QTest::newRow("ZIP after EOI") << toQ(concatBytes({jpeg, zip})) << other;
        QTest::newRow("zeros, then a ZIP after EOI")
            << toQ(concatBytes({progressive, zeros, zip})) << other;
        QTest::newRow("EXIF thumbnail, a ZIP after EOI") << toQ(concatBytes({exif, zip})) << other;
        // The size field says 4, less than the 8 bytes a box header takes, so the name 'ftyp'
        // alone doesn't make this a video.
        QTest::newRow("'ftyp' with a box size below 8")
            << toQ(concatBytes({jpeg, Bytes{0, 0, 0, 4}, textBytes("ftypisom")})) << other;

        // Motion photos.
        const std::string gcamera =
            motionXmp(R"(GCamera:MotionPhoto="1" GCamera:MotionPhotoVersion="1")",
                      kPrimaryItem + item("MotionPhoto", "video/mp4", mp4.size()));
        QTest::newRow("GCamera:MotionPhoto + MP4")
            << toQ(concatBytes({withXmp(gcamera, jpeg), mp4})) << video;
        // The 16 zeros put the video later than the end of the picture, so it must be found even
        // when it doesn't start right after EOI.
        QTest::newRow("progressive motion photo, padded video")
            << toQ(concatBytes({withXmp(gcamera, progressive), Bytes(16, 0), mp4})) << video;
        // The offset is counted back from the end of the file. The video is the last thing in it,
        // so the offset equals the video's size.
        const std::string microVideo = motionXmp(
            "GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" "
            "GCamera:MicroVideoOffset=\"" +
                std::to_string(mp4.size()) + "\"",
            "");
        QTest::newRow("GCamera:MicroVideo + MP4")
            << toQ(concatBytes({withXmp(microVideo, jpeg), mp4})) << video;
        // Here the flag is an element instead of an attribute, with spaces around its value. The
        // bytes after the picture are no MP4, so the answer rests on the XMP.
        const std::string cameraElement =
            motionXmp("", kPrimaryItem + "<Camera:MotionPhoto> 1 </Camera:MotionPhoto>");
        QTest::newRow("Camera:MotionPhoto element, unknown video bytes")
            << toQ(concatBytes({withXmp(cameraElement, jpeg), textBytes("not an ftyp box")}))
            << video;
        // No camera flag is set, so the directory item alone announces the video; 9 is the length
        // of "videodata".
        const std::string itemOnly =
            motionXmp("", kPrimaryItem + item("MotionPhoto", "video/mp4", 9));
        QTest::newRow("container item MotionPhoto")
            << toQ(concatBytes({withXmp(itemOnly, jpeg), textBytes("videodata")})) << video;
        QTest::newRow("motion photo in extended XMP")
            << toQ(concatBytes({insertAfterSoi(jpeg, extendedXmpSegment(gcamera)), mp4})) << video;
        QTest::newRow("MP4 after EOI without XMP") << toQ(concatBytes({jpeg, mp4})) << video;
        QTest::newRow("MP4 with a 64-bit box size after EOI")
            << toQ(concatBytes({jpeg, Bytes(3, 0), mp4Bytes(true)})) << video;
        QTest::newRow("MP4 after a few unknown bytes")
            << toQ(concatBytes({jpeg, Bytes{'M', 'V', 0x01, 0x00, 0x7F, 0x10}, mp4})) << video;
        // An announcement isn't enough once the end of the picture is found: with nothing behind
        // it, or just zeros as in the next row, there is no video to report.
        QTest::newRow("motion photo whose video was removed")
            << toQ(withXmp(gcamera, jpeg)) << none;
        QTest::newRow("motion photo, only zeros after EOI")
            << toQ(concatBytes({withXmp(gcamera, jpeg), zeros})) << none;
        // The property is present but its value is 0, so it announces nothing and the trailing
        // bytes are judged as they are.
        const std::string switchedOff =
            motionXmp(R"(GCamera:MotionPhoto="0" GCamera:MotionPhotoVersion="1")", kPrimaryItem);
        QTest::newRow("MotionPhoto=0, unmarked bytes after EOI")
            << toQ(concatBytes({withXmp(switchedOff, jpeg), textBytes("junk")})) << other;
        Bytes cutScan = withXmp(gcamera, jpeg);
        // Dropping the last 40 bytes takes EOI with it. What follows the picture can't be examined
        // then, so the announcement decides, unlike in the row where the video was removed
        // cleanly.
        cutScan.resize(cutScan.size() - 40);
        QTest::newRow("motion photo, end of picture not found") << toQ(cutScan) << video;
        Bytes cutPlain = jpeg;
        cutPlain.resize(cutPlain.size() - 40);
        QTest::newRow("plain JPEG, end of picture not found") << toQ(cutPlain) << none;
        // Without the end of the picture there is no telling scan data from
        // what follows: only announcements count.
        Bytes damagedScan = concatBytes({jpeg, zip});
        // The offset is measured on `jpeg` but used on `damagedScan`, which is valid because
        // `jpeg` is its prefix. The bytes are patched before withXmp() moves them; after that
        // insertion the offset would be wrong.
        const std::size_t scanData =
            markerAt(jpeg, 0xDA) + 2 + segmentLength(jpeg, markerAt(jpeg, 0xDA));
        // FF D8 is a marker that can't occur in scan data, so the walk gives up there and the ZIP
        // behind the picture goes unreported.
        damagedScan[scanData + 8] = 0xFF;
        damagedScan[scanData + 9] = 0xD8;
        QTest::newRow("SOI inside the scan data, a ZIP after EOI") << toQ(damagedScan) << none;
        QTest::newRow("motion photo, SOI inside the scan data")
            << toQ(concatBytes({withXmp(gcamera, damagedScan), mp4})) << video;

        // Extraneous bytes before a marker: libjpeg skips them with a warning
        // and decodes the picture, so the walk does too.
        QTest::newRow("3 zero bytes before the XMP segment, MP4")
            << toQ(concatBytes(
                   {insertAfterSoi(jpeg, concatBytes({Bytes(3, 0), xmpSegment(gcamera)})), mp4}))
            << video;
        // FF 00 is no marker, so it has to be skipped like the other stray bytes. The trailing
        // bytes have no 'ftyp', so the video is reported only if the XMP segment behind the stray
        // bytes was read.
        QTest::newRow("stray bytes and FF 00 before the XMP segment, video without ftyp")
            << toQ(concatBytes({insertAfterSoi(jpeg, concatBytes({Bytes{0x12, 0xFF, 0x00, 0x34},
                                                                  xmpSegment(itemOnly)})),
                                textBytes("videodata")}))
            << video;
        QTest::newRow("stray bytes before the frame header, MP4")
            << toQ(concatBytes(
                   {insertAt(jpeg, markerAt(jpeg, 0xC0), Bytes{0x20, 0x00, 0x0A}), mp4}))
            << video;
        // Between the table segment after the first scan and the next scan
        // header (bytes right after scan data read as scan data).
        const Bytes strayBetweenScans =
            insertAt(progressive, markerAt(progressive, 0xDA, true), Bytes{0x55, 0, 0});
        QTest::newRow("stray bytes before the second scan, MP4")
            << toQ(concatBytes({strayBetweenScans, mp4})) << video;
        // The same stray bytes with padding instead of a video: the answer stays null only if the
        // walk gets through both scans to the real EOI.
        QTest::newRow("stray bytes before the second scan, zeros after EOI")
            << toQ(concatBytes({strayBetweenScans, zeros})) << none;

        // Samsung trailers.
        QTest::newRow("Samsung trailer with MotionPhoto_Data")
            << toQ(concatBytes(
                   {jpeg, samsungTrailer({{"Image_UTC_Data", textBytes("1700000000000")},
                                          {"MotionPhoto_Data", mp4}})}))
            << video;
        // Without a MotionPhoto_Data entry the trailer gets a phrase of its own, neither a video
        // nor "other data".
        QTest::newRow("Samsung trailer without video")
            << toQ(concatBytes(
                   {jpeg, samsungTrailer({{"Image_UTC_Data", textBytes("1700000000000")}})}))
            << "Samsung camera data";

        // Multi-picture files and gain maps.
        const std::string ultraHdr =
            motionXmp(R"(xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/" hdrgm:Version="1.0")",
                      kPrimaryItem + item("GainMap", "image/jpeg", second.size()));
        // Each pair is an image and its type code in the index, and the flag selects big-endian.
        // The index alone would say "more than one image"; the XMP makes the answer the more
        // specific gain map.
        QTest::newRow("MPF of 2 with gain map XMP")
            << toQ(mpfFile({{withXmp(ultraHdr, jpeg), 0x030000}, {second, 0}}, true)) << gainMap;
        QTest::newRow("MPF of 2, no XMP, little-endian")
            << toQ(mpfFile({{jpeg, 0x030000}, {second, 0}}, false)) << images;
        // A camera's preview of the same picture is not the user's data.
        QTest::newRow("MPF of 2, the second a large thumbnail")
            << toQ(mpfFile({{jpeg, 0x030000}, {second, 0x010002}}, true)) << none;
        QTest::newRow("MPF of 2, the second a large thumbnail, zeros after")
            << toQ(concatBytes({mpfFile({{jpeg, 0x030000}, {second, 0x010001}}, false), zeros}))
            << none;
        // A listed thumbnail is passed over, but the search goes on behind it, so a ZIP there, or
        // an unlisted JPEG in the next row, is still reported.
        QTest::newRow("MPF of 2, a large thumbnail, then a ZIP")
            << toQ(concatBytes({mpfFile({{jpeg, 0x030000}, {second, 0x010002}}, true), zip}))
            << other;
        QTest::newRow("MPF of 2, a large thumbnail, then a JPEG it does not list")
            << toQ(concatBytes({mpfFile({{jpeg, 0x030000}, {second, 0x010002}}, true), photo(5)}))
            << images;
        // One image that isn't a thumbnail is enough for the phrase, even when the index lists a
        // thumbnail before it.
        QTest::newRow("MPF of 3: a thumbnail and a stereo image")
            << toQ(mpfFile({{jpeg, 0x030000}, {second, 0x010001}, {photo(5), 0x020002}}, true))
            << images;
        QTest::newRow("MPF of 1") << toQ(mpfFile({{jpeg, 0x030000}}, true)) << none;
        QTest::newRow("MPF of 1, zeros after EOI")
            << toQ(concatBytes({mpfFile({{jpeg, 0x030000}}, false), zeros})) << none;
        // The second image is the last part of the file, so shortening by its size removes exactly
        // that image. The index still lists two, but an entry without its bytes doesn't count.
        Bytes secondRemoved = mpfFile({{jpeg, 0x030000}, {second, 0}}, true);
        secondRemoved.resize(secondRemoved.size() - second.size());
        QTest::newRow("MPF of 2 whose second image was removed") << toQ(secondRemoved) << none;
        const std::string gainMapItem =
            motionXmp("", kPrimaryItem + item("GainMap", "image/jpeg", second.size()));
        QTest::newRow("XMP container with a GainMap item")
            << toQ(concatBytes({withXmp(gainMapItem, jpeg), second})) << gainMap;
        QTest::newRow("second JPEG after EOI, no metadata")
            << toQ(concatBytes({jpeg, second})) << images;
        // The announced length of 1 is far below the size of the JPEG that follows, and the item's
        // semantic still names it.
        const std::string depth = motionXmp("", kPrimaryItem + item("Depth", "image/jpeg", 1));
        QTest::newRow("XMP container with a Depth item")
            << toQ(concatBytes({withXmp(depth, jpeg), second})) << "a depth map";
        // The phrase puts the video first, although the gain map comes first both in the directory
        // and in the file.
        const std::string both =
            motionXmp(R"(Camera:MotionPhoto="1" hdrgm:Version="1.0")",
                      kPrimaryItem + item("GainMap", "image/jpeg", second.size()) +
                          item("MotionPhoto", "video/mp4", mp4.size()));
        QTest::newRow("motion photo with a gain map")
            << toQ(concatBytes(
                   {mpfFile({{withXmp(both, jpeg), 0x030000}, {second, 0}}, true), mp4}))
            << "a motion photo's video and an HDR gain map";

        // Damaged or truncated headers answer nothing; the decoder decides.
        Bytes mpfDamaged = mpfFile({{jpeg, 0x030000}, {second, 0}}, true);
        // 2 bytes of SOI, 4 of marker and length, 4 of identifier and 4 of byte order and magic
        // lead to offset 14. In this big-endian index that is the highest byte of the IFD offset,
        // so 0xFF makes it huge; in a little-endian index it would be the lowest.
        mpfDamaged[2 + 4 + 4 + 4] = 0xFF;  // the IFD offset points far past the segment
        QTest::newRow("MPF index unreadable, second JPEG after EOI")
            << toQ(concatBytes({mpfDamaged, zeros})) << images;
        Bytes cutHeader = concatBytes({withXmp(gcamera, jpeg), mp4});
        // This keeps SOI, the marker with its length, and the first 40 bytes of the payload, so
        // the segment claims more than the file holds and the MP4 is gone too.
        cutHeader.resize(2 + 4 + 40);
        QTest::newRow("cut inside the XMP segment") << toQ(cutHeader) << none;
        // libjpeg takes an APPn length below 2 for an empty segment and reads
        // on to the next marker past the XMP text, as the walk does.
        Bytes badLength = concatBytes({withXmp(gcamera, jpeg), mp4});
        badLength[4] = 0;
        badLength[5] = 1;
        QTest::newRow("XMP segment length 1, MP4 after EOI") << toQ(badLength) << video;
        Bytes noFrame = concatBytes({jpeg, zip});
        // As with the scan offset above, positions found in `jpeg` hold for `noFrame` because
        // `jpeg` comes first in it. The erased range is the 2 marker bytes plus the segment's
        // length.
        const std::size_t sof = markerAt(jpeg, 0xC0);
        noFrame.erase(noFrame.begin() + std::ptrdiff_t(sof),
                      noFrame.begin() + std::ptrdiff_t(sof + 2 + segmentLength(jpeg, sof)));
        // The same ZIP gives "other data" behind an intact picture; without a frame header there
        // is no picture to measure from, so the answer is null.
        QTest::newRow("no frame header, a ZIP after EOI") << toQ(noFrame) << none;
        Bytes overlong = concatBytes({withXmp(gcamera, jpeg), mp4});
        // The length becomes 65535, and the cut to 600 bytes makes sure that it reaches past the
        // end. The source must be at least 600 bytes long for that iterator range to be valid.
        overlong[4] = overlong[5] = 0xFF;
        QTest::newRow("segment length past the end")
            << toQ(Bytes(overlong.begin(), overlong.begin() + 600)) << none;
        QTest::newRow("only SOI") << toQ(Bytes{0xFF, 0xD8}) << none;
        QTest::newRow("empty") << QByteArray() << none;
        // A video by itself doesn't start with SOI, so it isn't a JPEG carrying something.
        QTest::newRow("MP4 alone") << toQ(mp4) << none;
    }
    void describes() {
        // The names and types fetched here must match the columns added in describes_data.
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QCOMPARE(describe(fromQ(file)), expected);
    }

    // Every prefix of a file with all kinds of content: no crash or stray read
    // (the sanitizer build checks), and a header cut short answers nothing.
    void everyPrefix() {
        const Bytes jpeg = photo(6), second = photo(7), mp4 = mp4Bytes();
        const std::string xmp =
            motionXmp(R"(GCamera:MotionPhoto="1" hdrgm:Version="1.0")",
                      kPrimaryItem + item("GainMap", "image/jpeg", second.size()) +
                          item("MotionPhoto", "video/mp4", mp4.size()));
        // The three metadata segments sit before the first scan, so the cuts below fall inside
        // each of them as well as between them.
        const Bytes primary = insertAfterSoi(
            jpeg,
            concatBytes({exifWithThumbnail(photo(8)), xmpSegment(xmp), extendedXmpSegment(xmp)}));
        const Bytes file = concatBytes({mpfFile({{primary, 0x030000}, {second, 0}}, false), mp4,
                                        samsungTrailer({{"MotionPhoto_Data", mp4}})});
        // The whole file must give the full phrase first; otherwise the null answers for short
        // prefixes would prove nothing.
        QCOMPARE(describe(file), QString("a motion photo's video and an HDR gain map"));
        // The first scan's header ends the part that is read as header.
        std::size_t sos = 2;
        // This walk has no bounds checks and relies on the file just built having no stray bytes
        // between its segments.
        while (!(file[sos] == 0xFF && file[sos + 1] == 0xDA)) {
            sos += 2 + (std::size_t(file[sos + 2]) << 8 | file[sos + 3]);
        }
        const std::size_t headerEnd = sos + 2 + (std::size_t(file[sos + 2]) << 8 | file[sos + 3]);
        for (std::size_t n = 0; n <= file.size(); ++n) {
            // A fresh copy of exactly n bytes puts the end of the data at the end of the buffer,
            // so that the sanitizer can notice a read past it. A view into `file` would hide such
            // a read.
            const Bytes prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
            const QString phrase = describe(prefix);
            // Only cuts inside the header have a fixed answer. From headerEnd on the prefix is
            // still parsed, but its phrase depends on what the cut left, so it isn't compared. The
            // message gives the failing length.
            if (n < headerEnd) QVERIFY2(phrase.isNull(), qPrintable(QString::number(n)));
        }
    }
};

// This main creates a QCoreApplication, so the test needs no display. The .moc include has to
// follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEmbeddedMedia)
#include "tst_embedded_media.moc"
