// What a new file carries from a JPEG or PNG source: which segments, in
// which order, and how EXIF and XMP change when the picture was turned or
// resized; damaged segments left out; the encoder writing them after the
// JFIF header.

#include <QtTest>

#include <zlib.h>

#include <vector>

#include "image/image_error.h"

#include "image/exif_orientation.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_metadata.h"
#include "image/png_codec.h"
#include "image/png_metadata.h"
#include "jpeg_containers.h"
#include "photo_metadata.h"
#include "png_writer.h"
#include "synthetic_photo.h"

using namespace pixtrim;
using namespace pixtrim::testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes travel as QByteArray because QFETCH can load that type from a data row and QCOMPARE prints
// both sides when they differ. The size is passed explicitly, so zero bytes inside a segment
// survive.
QByteArray toQ(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}
Bytes fromQ(const QByteArray &q) { return Bytes(q.begin(), q.end()); }

// Turns segments back into file bytes. A MarkerSegment holds only the marker code and payload, so
// jpegSegment has to add the FF and the length field again. Comparing the joined result checks
// order and content at once.
Bytes written(const std::vector<MarkerSegment> &segments) {
    Bytes out;
    for (const MarkerSegment &s : segments) {
        const Bytes one = jpegSegment(s.marker, s.payload);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Encoded on first use and then shared, so callers must work on a copy, as insertAfterApp0 gives
// them. Its 64x48 size is what the rows below call the same size.
const Bytes &smallJpeg() {
    static const Bytes jpeg = encodeJpeg(makePhotoLike(64, 48, 5), 90, false);
    return jpeg;
}

// A phone's EXIF: camera, dates, GPS, pixel size, an orientation and
// optionally a thumbnail.
Bytes cameraExif(bool bigEndian, uint16_t orientation, uint32_t pixelX, uint32_t pixelY,
                 const Bytes &thumbnail, bool pixelSizeAsShort = false) {
    const TiffWriter w(bigEndian);
    // TIFF wants directory entries in ascending tag order, so the two pixel size entries, 0xA002
    // and 0xA003, are appended after these.
    std::vector<TiffEntry> exif = {w.ascii(0x9003, "2024:05:06 10:00:01"),
                                   w.undefined(0x927C, Bytes(40, 0x4D))};  // a maker note
    // EXIF allows the pixel size as a 16-bit or a 32-bit value. Rows build the expected bytes with
    // the same flag, so a rewrite that changed the entry's type would fail. The short form cuts
    // values above 65535.
    exif.push_back(pixelSizeAsShort ? w.shortValue(0xA002, uint16_t(pixelX))
                                    : w.longValue(0xA002, pixelX));
    exif.push_back(pixelSizeAsShort ? w.shortValue(0xA003, uint16_t(pixelY))
                                    : w.longValue(0xA003, pixelY));
    // Expected segments come from this same builder with other arguments. A removed thumbnail must
    // therefore leave exactly the bytes of an EXIF that never had one, with no gap or stale
    // offset.
    return jpegSegment(
        0xE1,
        w.exifPayload({w.ascii(0x010F, "Velmora Phone"), w.ascii(0x0110, "VP-1"),
                       w.shortValue(0x0112, orientation)},
                      exif, {w.ascii(0x0001, "N"), w.rationals(0x0002, {{48, 1}, {8, 1}, {0, 1}})},
                      thumbnail));
}

Bytes thumbnailJpeg() { return encodeJpeg(makePhotoLike(32, 24, 9), 80, false); }

Bytes comment(const char *text) { return jpegSegment(0xFE, textBytes(text)); }

Bytes iptc() {
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. 30 is 14 for the Photoshop header plus one 16-byte resource: signature 4, id 2, empty
    // name 2, size 4 and data 4.
    Bytes payload =
        textBytes(std::string_view("Photoshop 3.0\0"
                                   "8BIM\x04\x04\0\0\0\0\0\x04\x1c\x02\x05\0",
                                   30));
    return jpegSegment(0xED, payload);
}

Bytes xmpWith(const std::string &orientation) {
    // The argument lands inside the still open rdf:Description tag. An attribute must therefore
    // end with "/>", while an element must start with ">" and close rdf:Description itself.
    return xmpSegment(
        std::string(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF><rdf:Description )"
                    R"(xmlns:tiff="http://ns.adobe.com/tiff/1.0/" )") +
        orientation + "</rdf:RDF></x:xmpmeta>");
}

// An EXIF with no next-directory offset: IFD0 holds values that fit its
// entries and the structure ends right after them.
Bytes exifWithoutNextIfd(uint16_t orientation) {
    const TiffWriter w(false);
    Bytes payload =
        w.exifPayload({w.shortValue(0x0112, orientation), w.shortValue(0x0128, 2)}, {}, {}, {});
    // A directory of two entries takes 2 + 2 * 12 + 4 bytes, and the last four are the
    // next-directory offset. Cutting them works only while no value is stored after the directory,
    // which is why both entries are shorts.
    payload.resize(payload.size() - 4);
    return jpegSegment(0xE1, payload);
}

Bytes mpf() {
    // This shares marker APP2 with ICC profile chunks, so the two can be told apart only by the
    // identifier at the start of the payload.
    return jpegSegment(0xE2, textBytes(std::string_view("MPF\0MM\0\x2A\0\0\0\x08\0\0", 14)));
}
Bytes adobe() {
    // Decoders read the colour transform from the last byte here. It describes how the source was
    // coded, not the file being written.
    return jpegSegment(0xEE, textBytes(std::string_view("Adobe\0\x64\0\0\0\0\x01", 12)));
}

}  // namespace

// Most tests are pairs: a _data slot fills a table and the slot of the same name runs once per
// row. The JPEG rows splice segments into one small picture, ask for the metadata to carry and
// compare bytes, so a wrong order, length or offset shows up. Later tests check the encoder's
// output and what a PNG contributes.
class TestJpegMetadata : public QObject {
    Q_OBJECT
private slots:
    // Segments placed after the source's APP0, the new picture's size, and
    // the segments expected in the new file.
    void carried_data() {
        // Column names and types must match the QFETCH calls in carried(), since Qt looks them up
        // by name when the row runs.
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QSize>("output");
        QTest::addColumn<QByteArray>("expected");
        const QSize same(64, 48);
        // A chunk holds at most 65519 profile bytes, so 140000 splits into 65519 + 65519 + 8962.
        const Bytes profile = iccProfile("Display P3", 140000);
        const Bytes chunks = iccSegments(profile);  // three chunks
        // headerSegmentsOf gets a whole JPEG start, so the start-of-image marker is put in front.
        // Each part is a complete segment, marker and length included, and can be joined again in
        // any order.
        const auto parts = headerSegmentsOf(concatBytes({{0xFF, 0xD8}, chunks}));
        // QCOMPARE returns from this function on a mismatch, so the rows below never index past
        // the end of parts.
        QCOMPARE(parts.size(), std::size_t(3));

        // The picture's own APP0 is in the file too, yet nothing is expected: the JFIF header
        // belongs to the encoder and is not carried.
        QTest::newRow("nothing") << QByteArray() << same << QByteArray();
        QTest::newRow("EXIF, profile in three chunks, XMP, IPTC, comments: in source order")
            << toQ(concatBytes({cameraExif(false, 1, 64, 48, {}), chunks, comment("a"),
                                xmpWith(R"(tiff:Orientation="1"/>)"), iptc(), comment("b")}))
            << same
            << toQ(concatBytes({cameraExif(false, 1, 64, 48, {}), chunks, comment("a"),
                                xmpWith(R"(tiff:Orientation="1"/>)"), iptc(), comment("b")}));
        QTest::newRow("profile chunks out of order are written in sequence")
            << toQ(concatBytes({parts[2], parts[0], parts[1]})) << same << toQ(chunks);
        QTest::newRow("profile with a chunk missing is left out")
            << toQ(concatBytes({parts[0], parts[2], comment("kept")})) << same
            << toQ(comment("kept"));
        // Chunks 1, 2 and 2 of 3 arrive. Their number matches the announced total, so counting
        // alone would accept them; the sequence numbers show that chunk 3 is absent.
        QTest::newRow("profile with a chunk twice is left out")
            << toQ(concatBytes({parts[0], parts[1], parts[1]})) << same << QByteArray();
        // The new picture's pixels are not CMYK, so a profile for four inks would describe them
        // wrongly.
        QTest::newRow("CMYK profile is left out")
            << toQ(iccSegments(iccProfile("Coated", 4000, "CMYK"))) << same << QByteArray();
        QTest::newRow("profile whose size field is wrong is left out") << toQ(iccSegments([&] {
            Bytes p = iccProfile("P3", 4000);
            // The first four bytes hold the profile's size, high byte first. 4000 is 0x0FA0, so
            // flipping the lowest bit claims 4001 bytes, one more than there are.
            p[3] ^= 1;
            return p;
        }())) << same << QByteArray();
        {
            // Padding after the profile, as some writers leave it in the
            // last chunk: readers go by the header's size.
            Bytes padded = iccProfile("P3", 4000);
            // The header still says 4000, so 96 zero bytes follow the profile proper. They must
            // come through as well, because the row expects the padded bytes back.
            padded.resize(4096, 0);
            QTest::newRow("profile padded after its header's size is carried unchanged")
                << toQ(iccSegments(padded)) << same << toQ(iccSegments(padded));
            Bytes tiny = iccProfile("P3", 4000);
            tiny[0] = tiny[1] = tiny[2] = 0;
            // The size field now reads 100, less than the 128 bytes of an ICC header, although
            // 4000 bytes are present.
            tiny[3] = 100;
            QTest::newRow("profile whose size field is below its header is left out")
                << toQ(iccSegments(tiny)) << same << QByteArray();
        }
        // The APP1 segment here starts with neither the EXIF nor the XMP identifier. It must pass
        // as unknown data instead of being dropped as a damaged EXIF.
        QTest::newRow("MPF and Adobe not carried, other APPn byte for byte")
            << toQ(concatBytes({mpf(), adobe(), jpegSegment(0xE3, {1, 2, 3}),
                                jpegSegment(0xE1, textBytes("other")), comment("c")}))
            << same
            << toQ(concatBytes({jpegSegment(0xE3, {1, 2, 3}), jpegSegment(0xE1, textBytes("other")),
                                comment("c")}));
        {
            // Photoshop's resources: IPTC, then a thumbnail of the old
            // pixels (0x040C, odd size, padded).
            const Bytes resources = concatBytes(
                {textBytes(std::string_view("Photoshop 3.0\0"
                                            "8BIM\x04\x04\0\0\0\0\0\x04\x1c\x02\x05\0",
                                            30)),
                 textBytes(std::string_view("8BIM\x04\x0c\0\0\0\0\0\x03\xff\xd8\xff\0", 16))});
            // The thumbnail resource is 12 bytes of header, 3 of data and 1 of padding that its
            // size field does not count. Removing all 16 leaves exactly iptc(); forgetting the
            // padding would leave a stray zero.
            QTest::newRow("turned: Photoshop's thumbnail goes, its IPTC stays")
                << toQ(concatBytes(
                       {cameraExif(false, 6, 64, 48, {}), jpegSegment(0xED, resources)}))
                << QSize(48, 64) << toQ(concatBytes({cameraExif(false, 1, 48, 64, {}), iptc()}));
            QTest::newRow("not turned: Photoshop's resources as they are")
                << toQ(jpegSegment(0xED, resources)) << same << toQ(jpegSegment(0xED, resources));
        }
        QTest::newRow("turned by EXIF 6: orientation 1, thumbnail gone, size follows")
            << toQ(cameraExif(false, 6, 64, 48, thumbnailJpeg())) << QSize(48, 64)
            << toQ(cameraExif(false, 1, 48, 64, {}));
        // Byte order and value type have to stay as they were: a big-endian source with 16-bit
        // sizes gives a big-endian result with 16-bit sizes.
        QTest::newRow("big-endian EXIF turned by 8")
            << toQ(cameraExif(true, 8, 64, 48, thumbnailJpeg(), true)) << QSize(48, 64)
            << toQ(cameraExif(true, 1, 48, 64, {}, true));
        {
            // Two orientation entries (6, then 3): turned by the first, both
            // become 1, so no reader turns the upright picture again.
            const TiffWriter w(false);
            const auto twice = [&](uint16_t first, uint16_t second) {
                // Both entries use tag 0x0112, so a rewrite that stops at the first match would
                // leave the 3 in place and fail the row.
                return jpegSegment(
                    0xE1, w.exifPayload({w.ascii(0x010F, "Velmora"), w.shortValue(0x0112, first),
                                         w.shortValue(0x0112, second)},
                                        {}, {}, {}));
            };
            QTest::newRow("two orientation entries: both set to 1")
                << toQ(twice(6, 3)) << QSize(48, 64) << toQ(twice(1, 1));
        }
        QTest::newRow("not turned: the thumbnail stays")
            << toQ(cameraExif(false, 1, 64, 48, thumbnailJpeg())) << same
            << toQ(cameraExif(false, 1, 64, 48, thumbnailJpeg()));
        // The EXIF says 128x96 and the new picture is 64x48. Resizing leaves the picture the same
        // way up, so the thumbnail still shows it correctly and is kept.
        QTest::newRow("halved: pixel size follows")
            << toQ(cameraExif(true, 1, 128, 96, thumbnailJpeg(), true)) << QSize(64, 48)
            << toQ(cameraExif(true, 1, 64, 48, thumbnailJpeg(), true));
        {
            const TiffWriter w(false);
            // The width is stored as the fraction 64/1. The new picture is 32x24, yet the segment
            // is expected back byte for byte: a value of this type is neither rewritten nor a
            // reason to drop the EXIF.
            const Bytes oddSize =
                jpegSegment(0xE1, w.exifPayload({w.ascii(0x010F, "Velmora")},
                                                {w.rationals(0xA002, {{64, 1}})}, {}, {}));
            QTest::newRow("pixel size as a fraction stays, the rest kept")
                << toQ(oddSize) << QSize(32, 24) << toQ(oddSize);
        }
        // The single quotes and the spaces around the equals sign must survive. Only the digit is
        // replaced, so the packet keeps its length.
        QTest::newRow("XMP attribute orientation set to 1")
            << toQ(concatBytes(
                   {cameraExif(false, 6, 64, 48, {}), xmpWith(R"(tiff:Orientation = '6'/>)")}))
            << QSize(48, 64)
            << toQ(concatBytes(
                   {cameraExif(false, 1, 48, 64, {}), xmpWith(R"(tiff:Orientation = '1'/>)")}));
        QTest::newRow("XMP element orientation set to 1")
            << toQ(concatBytes(
                   {cameraExif(false, 6, 64, 48, {}),
                    xmpWith("><tiff:Orientation>6</tiff:Orientation></rdf:Description>")}))
            << QSize(48, 64)
            << toQ(concatBytes(
                   {cameraExif(false, 1, 48, 64, {}),
                    xmpWith("><tiff:Orientation>1</tiff:Orientation></rdf:Description>")}));
        // "six" is not a digit that can be replaced in place. Carrying it could leave a value that
        // contradicts the upright pixels, so the whole XMP segment goes while the corrected EXIF
        // stays.
        QTest::newRow("XMP orientation in another form is left out when turned")
            << toQ(concatBytes(
                   {cameraExif(false, 6, 64, 48, {}), xmpWith(R"(tiff:Orientation="six"/>)")}))
            << QSize(48, 64) << toQ(cameraExif(false, 1, 48, 64, {}));
        // The orientation is found by its namespace, whatever the prefix,
        // as an attribute or an element with or without attributes; text
        // that mentions it is left alone.
        auto turnedWithXmp = [&](const char *name, const Bytes &before, const Bytes &after) {
            // Each packet is paired with an EXIF orientation of 6, because that is what makes the
            // picture count as turned. An empty `after` means that only the EXIF is expected.
            QTest::newRow(name) << toQ(concatBytes({cameraExif(false, 6, 64, 48, {}), before}))
                                << QSize(48, 64)
                                << toQ(concatBytes({cameraExif(false, 1, 48, 64, {}), after}));
        };
        const std::string integer = "rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\"";
        turnedWithXmp(
            "XMP element orientation with a datatype set to 1",
            xmpWith("><tiff:Orientation " + integer + ">6</tiff:Orientation></rdf:Description>"),
            xmpWith("><tiff:Orientation " + integer + ">1</tiff:Orientation></rdf:Description>"));
        // The tiff prefix is already declared by xmpWith, so here two prefixes name one namespace.
        // Searching for the text "tiff:Orientation" would miss this attribute.
        turnedWithXmp("XMP orientation under another prefix set to 1",
                      xmpWith("xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"6\"/>"),
                      xmpWith("xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"1\"/>"));
        // The XMP says 8 while the EXIF says 6. The value becomes 1 all the same, and the spaces
        // around it are kept.
        turnedWithXmp(
            "XMP element orientation under a prefix of its own set to 1",
            xmpWith("><o:Orientation xmlns:o='http://ns.adobe.com/tiff/1.0/'> 8 </o:Orientation>"
                    "</rdf:Description>"),
            xmpWith("><o:Orientation xmlns:o='http://ns.adobe.com/tiff/1.0/'> 1 </o:Orientation>"
                    "</rdf:Description>"));
        // A whole packet as a camera writes it, with a caption, a title and
        // a comment that mention the orientation.
        auto captioned = [](char orientation) {
            // The orientation is one character, so the packets for '6' and '1' differ in a single
            // byte. A change to the title, caption or XML comment would make the comparison fail.
            return xmpSegment(
                "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">notes on tiff:Orientation "
                "tags</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt>"
                "<rdf:li xml:lang=\"x-default\">write tiff:Orientation=\"6\" by hand</rdf:li>"
                "</rdf:Alt></dc:description><!-- tiff:Orientation=\"6\" -->"
                "<tiff:Orientation>" +
                std::string(1, orientation) +
                "</tiff:Orientation></rdf:Description></rdf:RDF></x:xmpmeta>\n"
                "<?xpacket end='w'?>");
        };
        turnedWithXmp("XMP text that mentions the orientation is left alone", captioned('6'),
                      captioned('1'));
        // The inner declaration rebinds tiff, which xmpWith had bound to the real TIFF namespace
        // outside. Resolving the prefix needs the innermost declaration in scope.
        const Bytes otherTiff = xmpWith(
            "><o:Other xmlns:tiff=\"http://example.com/not-tiff/\" tiff:Orientation=\"6\"/>"
            "</rdf:Description>");
        turnedWithXmp("XMP orientation of another namespace is left alone", otherTiff, otherTiff);
        // Without a declaration it cannot be known whether u means the TIFF namespace, so the
        // packet is dropped instead of being carried with a 6 that may count.
        turnedWithXmp("XMP orientation with an undeclared prefix is left out when turned",
                      xmpWith("u:Orientation=\"6\"/>"), {});
        turnedWithXmp("XMP packet cut short is left out when turned",
                      xmpSegment("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>"), {});
        QTest::newRow("extended XMP carried unchanged")
            << toQ(extendedXmpSegment("<more/>")) << same << toQ(extendedXmpSegment("<more/>"));
        {
            const Bytes tiffInExtended = extendedXmpSegment(
                "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                "tiff:Orientation=\"6\"/>");
            QTest::newRow("extended XMP with the orientation, not turned: carried")
                << toQ(tiffInExtended) << same << toQ(tiffInExtended);
            // Extended XMP is not edited in these rows: it is either carried byte for byte or,
            // when it holds an orientation and the picture was turned, left out entirely.
            QTest::newRow("extended XMP with the orientation, turned: left out")
                << toQ(concatBytes({cameraExif(false, 6, 64, 48, {}), tiffInExtended}))
                << QSize(48, 64) << toQ(cameraExif(false, 1, 48, 64, {}));
        }

        // Damage: the segment goes, the rest stays.
        const Bytes good = cameraExif(false, 1, 64, 48, {});
        auto damaged = [&](std::size_t at, uint8_t value) {
            Bytes s = good;
            // 4 skips the marker and length, 6 the "Exif" identifier with its two zeros, so `at`
            // counts from the byte order mark. For example, 7 is the top byte of the little-endian
            // IFD0 offset and 8 the low byte of the entry count.
            s[4 + 6 + at] = value;  // into the TIFF structure
            return s;
        };
        QTest::newRow("EXIF byte order unknown")
            << toQ(concatBytes({damaged(0, 'X'), comment("k")})) << same << toQ(comment("k"));
        QTest::newRow("EXIF IFD0 past the end")
            << toQ(concatBytes({damaged(7, 0x7F), comment("k")})) << same << toQ(comment("k"));
        // A count of 255 entries would need 255 * 12 = 3060 bytes, far more than this segment
        // holds.
        QTest::newRow("EXIF directory longer than the segment")
            << toQ(concatBytes({damaged(8, 0xFF), comment("k")})) << same << toQ(comment("k"));
        // The orientation is still set to 1, and the four absent bytes are not added back.
        QTest::newRow("EXIF without its next-directory offset, turned by 6")
            << toQ(exifWithoutNextIfd(6)) << QSize(48, 64) << toQ(exifWithoutNextIfd(1));
        // The EXIF is the first segment: the orientation the decoder went
        // by is the one carried, set to 1; a second EXIF segment is not
        // carried, whether the first is readable or not.
        QTest::newRow("damaged first EXIF: the readable second one is the photo's")
            << toQ(concatBytes({damaged(0, 'X'), cameraExif(false, 6, 64, 48, {}), comment("k")}))
            << same << toQ(concatBytes({cameraExif(false, 1, 64, 48, {}), comment("k")}));
        // The second EXIF differs in byte order and orientation, so picking the wrong one, or
        // merging the two, would show in the bytes.
        QTest::newRow("turned by the first EXIF, the second not carried")
            << toQ(concatBytes({cameraExif(false, 6, 64, 48, thumbnailJpeg()),
                                cameraExif(true, 3, 64, 48, {}), comment("k")}))
            << QSize(48, 64) << toQ(concatBytes({cameraExif(false, 1, 48, 64, {}), comment("k")}));
        // libjpeg reads an APPn or COM length below 2 as an empty segment
        // and decodes on: the EXIF and comment after it are the photo's.
        for (const uint8_t length : {0, 1}) {
            // A segment's length counts its own two bytes, so 2 is the smallest regular value. The
            // source has only these four bytes, and the expected output is a regular empty APP5
            // whose length is 2.
            const Bytes bogus = {0xFF, 0xE5, 0x00, length};
            QTest::newRow(qPrintable(QString("APP5 of length %1 before the EXIF").arg(length)))
                << toQ(concatBytes({bogus, cameraExif(false, 6, 64, 48, {}), comment("k")}))
                << QSize(48, 64)
                << toQ(concatBytes(
                       {jpegSegment(0xE5, {}), cameraExif(false, 1, 48, 64, {}), comment("k")}));
        }
        // Ten bytes are the 6-byte identifier and half of the 8-byte TIFF header; the offset of
        // the first directory is absent.
        QTest::newRow("EXIF header only")
            << toQ(concatBytes({jpegSegment(0xE1, textBytes(std::string_view("Exif\0\0II*\0", 10))),
                                comment("k")}))
            << same << toQ(comment("k"));
    }
    void carried() {
        QFETCH(QByteArray, source);
        QFETCH(QSize, output);
        QFETCH(QByteArray, expected);
        // Placing the segments after APP0 keeps the file a normal JFIF picture. The output size is
        // passed separately, so a row can describe a turned or resized result without making one.
        const Bytes file = insertAfterApp0(smallJpeg(), fromQ(source));
        const auto segments = carriedJpegMetadata(file, {output.width(), output.height()});
        QCOMPARE(toQ(written(segments)), expected);
        // The new file's EXIF never asks for a turn: its pixels are as the
        // decoder left them, turned or not.
        QCOMPARE(readExifOrientation(insertAfterApp0(smallJpeg(), written(segments))), 1);
    }

    // Segments after the first scan are not carried (the new file's scans
    // are its own), and each is said; markers inside scan data are not.
    void segmentsAfterFirstScanSaid() {
        const Bytes progressive = encodeJpeg(makePhotoLike(64, 48, 5), 90, true);
        const auto scans = [&](std::size_t from) {
            // Start-of-scan is FF DA. Inside coded data an FF is followed by 0 or a restart code,
            // so picture data cannot be taken for this marker.
            const uint8_t sos[2] = {0xFF, 0xDA};
            return std::size_t(std::search(progressive.begin() + std::ptrdiff_t(from),
                                           progressive.end(), sos, sos + 2) -
                               progressive.begin());
        };
        // Adding 2 steps over the first marker; searching from its own offset would find it again.
        // When there is no second scan the result is the file's size, which the next check
        // catches.
        const std::size_t second = scans(scans(0) + 2);
        QVERIFY(second < progressive.size());
        Bytes file = progressive;
        const Bytes between = concatBytes({comment("between"), jpegSegment(0xE9, {1, 2})});
        file.insert(file.begin() + std::ptrdiff_t(second), between.begin(), between.end());
        std::vector<std::string> dropped;
        QVERIFY(carriedJpegMetadata(file, {64, 48}, &dropped).empty());
        QCOMPARE(dropped, (std::vector<std::string>{"COM segment (after the first scan)",
                                                    "APP9 segment (after the first scan)"}));
        // Cleared so that lines from the call above cannot fail the check. The unmodified file has
        // coding markers of its own between its scans, and these must not be reported as lost
        // metadata.
        dropped.clear();
        carriedJpegMetadata(progressive, {64, 48}, &dropped);
        QVERIFY(dropped.empty());
    }

    // A million broken EXIF segments are not a million lines: the list
    // ends with one line for the rest.
    void droppedListBounded() {
        Bytes bare;
        for (int i = 0; i < 5000; ++i) {
            // The payload is only the EXIF identifier, so each segment is recognised as EXIF but
            // has no TIFF structure to read.
            const Bytes one = jpegSegment(0xE1, textBytes(std::string_view("Exif\0\0", 6)));
            bare.insert(bare.end(), one.begin(), one.end());
        }
        std::vector<std::string> dropped;
        carriedJpegMetadata(insertAfterApp0(smallJpeg(), bare), {64, 48}, &dropped);
        // The limit's worth of lines plus the closing one. This holds only while the limit stays
        // below the 5000 segments made here.
        QCOMPARE(dropped.size(), kMaxDroppedSaid + 1);
        QCOMPARE(dropped.front(), std::string("EXIF segment 1 (not readable)"));
        QCOMPARE(dropped.back(), std::string(kMoreDropped));
    }

    // A segment cut short at the file's end and a file that is no JPEG give
    // what was read before.
    void truncatedFile() {
        const Bytes file = insertAfterApp0(smallJpeg(), concatBytes({comment("a"), comment("b")}));
        // 20 is the start-of-image marker (2) plus the JFIF segment (18), and 5 is the first
        // comment: marker 2, length 2, one letter. The second comment therefore starts at offset
        // 25.
        const std::size_t secondComment = 20 + 5;
        // Three more bytes keep the second comment's marker and only half of its length field, so
        // reading the length must itself be bounds-checked.
        const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(secondComment + 3));
        QCOMPARE(toQ(written(carriedJpegMetadata(cut, {64, 48}))), toQ(comment("a")));
        // Without a JPEG start the result is an empty list, not an exception.
        QVERIFY(carriedJpegMetadata(textBytes("not a jpeg"), {1, 1}).empty());
    }

    void profileChunks_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunks");
        QTest::newRow("one chunk") << 3144 << 1;
        // A segment's length field reaches 65535 and counts its own 2 bytes. The ICC identifier
        // takes 12 more, the chunk number and total 2, which leaves 65519.
        QTest::newRow("exactly one full chunk") << 65519 << 1;
        QTest::newRow("one byte more") << 65520 << 2;
        QTest::newRow("three chunks") << 140000 << 3;
    }
    void profileChunks() {
        QFETCH(int, size);
        QFETCH(int, chunks);
        const Bytes profile = iccProfile("Display P3", std::size_t(size));
        // The splitter under test is compared with the test helper's own chunks, so numbering,
        // totals and split points must all agree.
        const auto segments = iccProfileSegments(profile);
        QCOMPARE(int(segments.size()), chunks);
        QCOMPARE(toQ(written(segments)), toQ(iccSegments(profile)));
    }
    void profileNotRgb() {
        QVERIFY(iccProfileSegments(iccProfile("Gray", 1000, "GRAY")).empty());
        // 100 bytes are too few for an ICC header, so this must be refused before header fields
        // beyond that are read.
        QVERIFY(iccProfileSegments(Bytes(100, 0)).empty());
    }

    // The encoder writes carried segments right after the JFIF header and
    // nothing else changes.
    void encoderWritesAfterApp0() {
        const Raster photo = makePhotoLike(64, 48, 2);
        // Encoded before any segments are carried and compared again at the end, so settings left
        // behind by a call with carried segments would show up.
        const Bytes plain = encodeJpeg(photo, 75, false);
        const Bytes extra = concatBytes({iccSegments(iccProfile("P3", 3000)), comment("x")});
        std::vector<MarkerSegment> carried;
        // Splits the bytes into segments and drops the four leading bytes of marker and length,
        // because the encoder takes the marker code and payload separately.
        for (const Bytes &s : headerSegmentsOf(concatBytes({{0xFF, 0xD8}, extra})))
            carried.push_back({s[1], Bytes(s.begin() + 4, s.end())});
        for (bool progressive : {false, true}) {
            const Bytes bare = encodeJpeg(photo, 75, progressive);
            auto rows = rowsOf(&photo);
            const Bytes with = encodeJpegRows(*rows, 75, progressive, carried);
            // Equality with the bare file plus the inserted bytes shows that scans, tables and
            // header stay identical in both modes.
            QCOMPARE(toQ(with), toQ(insertAfterApp0(bare, extra)));
        }
        QCOMPARE(toQ(plain), toQ(encodeJpeg(photo, 75, false)));
    }

    // A PNG's profile, also one libpng finds fault with, which no longer
    // costs the picture.
    void pngProfile_data() {
        QTest::addColumn<uint32_t>("intent");
        QTest::newRow("valid profile") << 0u;
        // ICC defines the intents 0 to 3, so 0x10000 is outside the range while the rest of the
        // profile stays well formed.
        QTest::newRow("rendering intent libpng rejects") << 0x10000u;
    }
    void pngProfile() {
        QFETCH(uint32_t, intent);
        const Raster photo = makePhotoLike(40, 30, 4);
        const Bytes profile = iccProfile("Display P3", 5000, "RGB ", intent);
        const Bytes png = pngWithIccProfile(photo, profile);
        const Raster decoded = decodePng(png);
        QCOMPARE(decoded.width, 40);
        // The same picture without a profile is the reference: the profile must be handed on, not
        // applied to the pixels while decoding.
        QVERIFY(decoded.pixels == decodePng(makePng(photo, PngFormat::Rgb8)).pixels);
        QCOMPARE(toQ(readPngIccProfile(png)), toQ(profile));
    }
    // What a PNG's XMP chunks become in the JPEG, and what is said left out.
    void pngXmp_data() {
        QTest::addColumn<QByteArray>("chunks");
        QTest::addColumn<int>("xmpSegments");
        QTest::addColumn<QStringList>("dropped");
        const auto itxt = [](std::string_view rest) {
            // The keyword is written without its terminating zero, so `rest` has to begin with it.
            return pngChunk("iTXt", concatBytes({textBytes("XML:com.adobe.xmp"), textBytes(rest)}));
        };
        // The five zeros end the keyword, give the compression flag and method, and stand for an
        // empty language tag and translated keyword. With the 12 characters of the element that
        // makes 17.
        const Bytes packet = itxt(std::string_view("\0\0\0\0\0<x:xmpmeta/>", 17));
        QTest::newRow("one packet") << toQ(packet) << 1 << QStringList{};
        // After the keyword's end comes a compression flag of 1 and then nothing, so the method
        // byte and text are absent. The loss must be reported, not passed over silently.
        QTest::newRow("packet cut short after its keyword")
            << toQ(itxt(std::string_view("\0\1", 2))) << 0
            << QStringList{"XMP (not readable, or too large for a JPEG segment)"};
        // The first packet wins; the second is reported even though its content is the same.
        QTest::newRow("a second packet")
            << toQ(concatBytes({packet, packet})) << 1 << QStringList{"XMP (a second one)"};
    }
    void pngXmp() {
        QFETCH(QByteArray, chunks);
        QFETCH(int, xmpSegments);
        QFETCH(QStringList, dropped);
        const Bytes png =
            withPngChunks(makePng(makePhotoLike(8, 6, 1), PngFormat::Rgb8), fromQ(chunks));
        std::vector<std::string> said;
        const auto carried = carriedPngMetadata(png, {8, 6}, &said);
        QCOMPARE(int(carried.size()), xmpSegments);
        QStringList saidList;
        for (const std::string &what : said) saidList << QString::fromStdString(what);
        QCOMPARE(saidList, dropped);
    }
    // The memory a PNG's metadata may take while its JPEG is built: text
    // notes, which are never inflated nor carried, add nothing, so a small
    // picture with many of them is not refused as too large.
    void pngMetadataBoundOfTextNotes() {
        Bytes notes;
        for (int i = 0; i < 200; ++i) {
            const Bytes note = pngChunk(
                "iTXt",
                concatBytes({textBytes(std::string_view("Note\0\0\0\0\0", 9)), Bytes(20000, 'w')}));
            notes.insert(notes.end(), note.begin(), note.end());
        }
        const Bytes png = withPngChunks(makePng(makePhotoLike(8, 6, 1), PngFormat::Rgb8), notes);
        // The notes hold 200 * 20000 = 4000000 bytes of text, so counting even a small share of
        // them would exceed this bound.
        QVERIFY(pngMetadataBound(png) < 65536);
    }
    void pngProfileDamaged() {
        const Raster photo = makePhotoLike(40, 30, 4);
        Bytes png = pngWithIccProfile(photo, iccProfile("P3", 5000));
        // Inside the compressed profile, CRC fixed: the profile goes, the
        // picture stays.
        png[33 + 8 + 17 + 10] ^= 0xFF;
        // PNG stores the chunk length high byte first, and it counts the data alone, without type
        // or CRC.
        const uint32_t length = uint32_t(png[33]) << 24 | png[34] << 16 | png[35] << 8 | png[36];
        uLong crc = crc32(0, nullptr, 0);
        // The CRC covers the chunk's type and data but not the length field, hence the start at 37
        // and the 4 extra bytes.
        crc = crc32(crc, png.data() + 37, uInt(length + 4));
        // The stored CRC follows the data, high byte first: i = 0 writes bits 24 to 31. Without
        // this update the chunk would fail its CRC check before the damaged compressed data was
        // ever reached.
        for (int i = 0; i < 4; ++i) png[37 + 4 + length + i] = uint8_t(crc >> (24 - 8 * i));
        QVERIFY(readPngIccProfile(png).empty());
        QCOMPARE(decodePng(png).width, 40);
        // A CRC mismatch in the profile chunk stays fatal.
        png[37 + 4 + length] ^= 1;
        // Only the stored CRC was altered since the successful decode above, so the exception
        // comes from the mismatch and not from the damaged profile.
        QVERIFY_THROWS_EXCEPTION(ImageError, decodePng(png));
    }
};

// The guiless main creates a QCoreApplication, so this test runs without a display. The moc file
// is included below because a Q_OBJECT class defined in a .cpp needs its generated code in the
// same unit.
QTEST_GUILESS_MAIN(TestJpegMetadata)
#include "tst_jpeg_metadata.moc"
