// The EXIF Orientation tag: reading it from a JPEG's APP1 segment, turning a
// raster upright, and the JPEG decoder applying it.

#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/exif_orientation.h"
#include "image/jpeg_codec.h"

using namespace pixtrim;

namespace {

using Bytes = std::vector<uint8_t>;

// The fields stand in the order and widths of a 12-byte TIFF directory entry (2 + 2 + 4 + 4), and
// makeTiff writes them in that order. The byte offsets patched by the tests below count on it.
struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // a SHORT is stored in the first two bytes of the field
};

// A TIFF structure with one IFD0 right after the 8-byte header.
Bytes makeTiff(bool bigEndian, const std::vector<IfdEntry> &entries) {
    Bytes t;
    // Takes 32 bits so that put32 can hand over a half without a cast, but writes just the low 16.
    // Little-endian 0x0106 comes out as 06 01.
    auto put16 = [&](uint32_t v) {
        if (bigEndian) {
            t.push_back(uint8_t(v >> 8));
            t.push_back(uint8_t(v));
        } else {
            t.push_back(uint8_t(v));
            t.push_back(uint8_t(v >> 8));
        }
    };
    // The order of the halves has to follow the byte order as well as the bytes inside them: 8
    // becomes 08 00 00 00 or 00 00 00 08.
    auto put32 = [&](uint32_t v) {
        if (bigEndian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    // The two letters are equal, so the mark reads the same in both byte orders and needs no
    // put16.
    t.push_back(bigEndian ? 'M' : 'I');
    t.push_back(bigEndian ? 'M' : 'I');
    // The header fixes the layout the damaged-file rows rely on: magic at bytes 2-3, IFD0 offset
    // at 4-7, entry count at 8-9, first entry from byte 10.
    put16(42);
    put32(8);
    put16(uint32_t(entries.size()));
    for (const IfdEntry &e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // A lone SHORT sits at the start of the value field in both byte orders. Written with
        // put32, a big-endian 6 would become 00 00 00 06 and its first two bytes would read as 0.
        if (e.type == 3 && e.count == 1) {
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    // With this the structure is 8 + 2 + 12 * n + 4 bytes long, so 26 bytes for a single entry.
    put32(0);  // no next IFD
    return t;
}

Bytes orientationTiff(bool bigEndian, uint32_t value) {
    return makeTiff(bigEndian, {{0x0112, 3, 1, value}});
}

// A marker segment: FF marker, 16-bit big-endian length, payload.
Bytes segment(uint8_t marker, const Bytes &payload) {
    // The length counts its own two bytes but not the marker: payload "hi" gives FF FE 00 04 68
    // 69. A payload may hold at most 65533 bytes, or the length no longer fits in 16 bits.
    const std::size_t length = payload.size() + 2;
    Bytes s = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

Bytes exifSegment(const Bytes &tiff) {
    // The six identifier bytes come before the TIFF data, and offsets inside the TIFF count from
    // behind them. In a file with this segment right after SOI, the TIFF starts at byte 12.
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return segment(0xE1, payload);
}

Bytes insertAfterSoi(Bytes jpeg, const Bytes &segments) {
    // Skips FF D8, so the file must have at least these two bytes. The file comes in by value,
    // which leaves the caller's copy, often the shared plainJpeg_, as it was.
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    return jpeg;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Test data columns need a type known to Qt's meta-type system, which QByteArray is; fromQ turns
// the column back into Bytes. The bytes are copied, so a temporary may be passed.
QByteArray toQ(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}
Bytes fromQ(const QByteArray &q) { return Bytes(q.begin(), q.end()); }

struct Rgb {
    uint8_t r, g, b;
};
// Two different colours here are 255 apart in at least one channel, so the tolerance in near()
// cannot take one for another.
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// 64 x 32 pixels in four flat quadrants (top: red, green; bottom: blue,
// white). Each quadrant covers whole 16 x 16 blocks, so JPEG keeps it flat.
Raster quadrants(int32_t w = 64, int32_t h = 32) {
    Raster r = Raster::allocate(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const Rgb c = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
            uint8_t *p = r.row(y) + x * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    }
    return r;
}

bool near(const uint8_t *p, Rgb c) {
    // JPEG is lossy, so a decoded flat colour may be off by a little. The bytes promote to int
    // before the subtraction, so a negative difference does not wrap. Alpha is left to the caller.
    return std::abs(p[0] - c.r) <= 8 && std::abs(p[1] - c.g) <= 8 && std::abs(p[2] - c.b) <= 8;
}

// A raster whose pixels are numbered 1, 2, 3, ... row by row (red channel).
Raster numbered(int32_t w, int32_t h) {
    Raster r = Raster::allocate(w, h);
    for (int32_t i = 0; i < w * h; ++i) {
        // The number is split over red (low byte) and green (high byte), because one byte would
        // repeat after 256 pixels. The last pixel of a 131 x 67 raster is 8777, stored as red 73
        // and green 34. Numbers stay distinct up to 65535.
        r.pixels[std::size_t(i) * 4] = uint8_t(i + 1);
        r.pixels[std::size_t(i) * 4 + 1] = uint8_t((i + 1) >> 8);
        r.pixels[std::size_t(i) * 4 + 3] = 255;
    }
    return r;
}

QList<int> numbers(const Raster &r) {
    QList<int> n;
    for (int32_t i = 0; i < r.width * r.height; ++i) {
        // Puts the two bytes from numbered() together again; the shift binds tighter than the
        // bitwise or, so 73 and 34 give 8777.
        n << (r.pixels[std::size_t(i) * 4] | r.pixels[std::size_t(i) * 4 + 1] << 8);
    }
    return n;
}

}  // namespace

class TestExifOrientation : public QObject {
    Q_OBJECT

private:
    Bytes plainJpeg_;

private slots:
    // QtTest runs this before the data functions, so readsTag_data finds the file ready. The
    // quadrants are just 8 x 8 here, which is enough because the tag tests don't look at pixels.
    void initTestCase() { plainJpeg_ = encodeJpeg(quadrants(16, 16), 90, false); }

    // The expected 1 is also the answer when no usable tag is found. Rows that must find the tag
    // behind some obstacle therefore store 6 or 8, so that falling back to 1 cannot pass for
    // success.
    void readsTag_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("expected");
        const Bytes &jpeg = plainJpeg_;
        auto withExif = [&](const Bytes &tiff) {
            return toQ(insertAfterSoi(jpeg, exifSegment(tiff)));
        };

        QTest::newRow("no EXIF") << toQ(jpeg) << 1;
        for (int v = 1; v <= 8; ++v) {
            QTest::addRow("little-endian %d", v) << withExif(orientationTiff(false, v)) << v;
            QTest::addRow("big-endian %d", v) << withExif(orientationTiff(true, v)) << v;
        }
        QTest::newRow("value 0") << withExif(orientationTiff(false, 0)) << 1;
        QTest::newRow("value 9") << withExif(orientationTiff(true, 9)) << 1;
        // Stored as 06 01: a reader that looked at the low byte alone would answer 6.
        QTest::newRow("value 0x0106 (high byte set)")
            << withExif(orientationTiff(false, 0x0106)) << 1;
        QTest::newRow("tag after other tags")
            << withExif(makeTiff(
                   true,
                   {{0x010F, 2, 4, 0x41424300}, {0x0110, 2, 4, 0x58595A00}, {0x0112, 3, 1, 6}}))
            << 6;
        // In little-endian the value field is 06 00 00 00, the same as for a SHORT 6, so just the
        // type check can turn this entry down. The next row does the same for the count.
        QTest::newRow("type LONG") << withExif(makeTiff(false, {{0x0112, 4, 1, 6}})) << 1;
        QTest::newRow("count 2") << withExif(makeTiff(false, {{0x0112, 3, 2, 6}})) << 1;
        QTest::newRow("no orientation tag") << withExif(makeTiff(false, {{0x010F, 2, 4, 0}})) << 1;

        Bytes tiff = orientationTiff(false, 6);
        tiff[2] = 43;
        QTest::newRow("wrong TIFF magic") << withExif(tiff) << 1;
        tiff = orientationTiff(false, 6);
        tiff[1] = 'M';
        QTest::newRow("mixed byte order mark") << withExif(tiff) << 1;
        tiff = orientationTiff(false, 6);
        tiff[4] = 0xF0;  // IFD0 offset 0xF0, past the segment's end
        QTest::newRow("IFD offset past end") << withExif(tiff) << 1;
        tiff = orientationTiff(true, 6);
        // Adding 2 to this offset in 32-bit arithmetic wraps round to 1, which would slip through
        // a bounds check done that way.
        tiff[4] = tiff[5] = tiff[6] = tiff[7] = 0xFF;  // offset 0xFFFFFFFF
        QTest::newRow("IFD offset 0xFFFFFFFF") << withExif(tiff) << 1;
        tiff = makeTiff(false, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, 6}});
        // The ten bytes left of the second entry are its tag, type, count and the first two value
        // bytes, so the 6 itself is still there. The entry must be refused because it is not
        // whole.
        tiff.resize(8 + 2 + 12 + 10);  // the orientation entry is cut short
        QTest::newRow("truncated IFD") << withExif(tiff) << 1;
        tiff = makeTiff(false, {{0x0112, 3, 1, 6}});
        // 255 entries would take 3060 bytes. The claimed count alone must not reject the
        // directory, since the entry that matters lies inside the segment.
        tiff[8] = 0xFF;  // the directory claims 255 entries; the first one is intact
        QTest::newRow("entry count beyond segment, tag first") << withExif(tiff) << 6;
        QTest::newRow("TIFF header cut") << withExif(Bytes{'I', 'I', 42}) << 1;
        tiff = orientationTiff(true, 8);
        tiff.resize(tiff.size() - 4);  // ends right after IFD0's entries
        QTest::newRow("no next-directory offset") << withExif(tiff) << 8;

        const Bytes exif6 = exifSegment(orientationTiff(false, 6));
        // XMP uses the same E1 marker as EXIF, so the search has to tell them apart by the first
        // payload bytes and go on to the next segment.
        Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 0};
        QTest::newRow("XMP APP1 before EXIF")
            << toQ(insertAfterSoi(jpeg, concat({segment(0xE1, xmp), exif6}))) << 6;
        QTest::newRow("after JFIF and comment")
            << toQ(insertAfterSoi(jpeg, concat({segment(0xFE, {'h', 'i'}), exif6}))) << 6;
        // JPEG allows extra FF bytes ahead of a marker; the file reads FF FF FF E1 here.
        QTest::newRow("fill bytes before the marker")
            << toQ(insertAfterSoi(jpeg, concat({Bytes{0xFF, 0xFF}, exif6}))) << 6;
        QTest::newRow("a bare EXIF before the camera's: the camera's counts")
            << toQ(insertAfterSoi(jpeg, concat({segment(0xE1, {'E', 'x', 'i', 'f', 0, 0}), exif6})))
            << 6;
        // Magic 43 instead of 42 makes the header invalid, so this segment does not count as the
        // EXIF block and the search goes on.
        QTest::newRow("an EXIF with a bad TIFF header before the camera's")
            << toQ(insertAfterSoi(jpeg, concat({segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I',
                                                               43, 0, 8, 0, 0, 0, 0, 0}),
                                                exif6})))
            << 6;
        // The counterpart to the two rows above: this first TIFF has a valid header and an empty
        // directory, so it settles the answer at 1 and the 6 behind it is not used.
        QTest::newRow("only the first EXIF segment counts")
            << toQ(insertAfterSoi(jpeg, concat({exifSegment(makeTiff(false, {})), exif6}))) << 1;
        Bytes afterScan = jpeg;
        afterScan.insert(afterScan.end() - 2, exif6.begin(), exif6.end());  // before EOI
        QTest::newRow("EXIF after the image data") << toQ(afterScan) << 1;
        Bytes cut = insertAfterSoi(jpeg, exif6);
        // Keeps SOI, marker, length, identifier and ten TIFF bytes, while the length field still
        // claims 34.
        cut.resize(2 + 20);
        QTest::newRow("segment longer than the file") << toQ(cut) << 1;
        Bytes badLength = insertAfterSoi(jpeg, exif6);
        // Bytes 4 and 5 are the segment's length, behind SOI and the marker. Taking the two length
        // bytes off a length of 1 would give a negative payload size, or a huge unsigned one.
        badLength[4] = 0;
        badLength[5] = 1;  // length 1 is below the minimum of 2
        QTest::newRow("segment length 1") << toQ(badLength) << 1;
        QTest::newRow("Exif without TIFF")
            << toQ(insertAfterSoi(jpeg, segment(0xE1, {'E', 'x', 'i', 'f', 0, 0}))) << 1;
        // The EXIF segment is intact, but the file does not begin with FF D8, so it must not be
        // searched.
        QTest::newRow("not a JPEG") << toQ(concat({Bytes{'P', 'K', 3, 4}, exif6})) << 1;
        QTest::newRow("only SOI") << toQ(Bytes{0xFF, 0xD8}) << 1;
        QTest::newRow("empty") << QByteArray() << 1;
    }
    void readsTag() {
        QFETCH(QByteArray, file);
        QFETCH(int, expected);
        QCOMPARE(readExifOrientation(fromQ(file)), expected);
    }

    // Pixels 1..6 of a 3 x 2 raster, and where each orientation puts them.
    void appliesOrientation_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("1 as stored") << 1 << 3 << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("2 mirror") << 2 << 3 << QList<int>{3, 2, 1, 6, 5, 4};
        QTest::newRow("3 rotate 180") << 3 << 3 << QList<int>{6, 5, 4, 3, 2, 1};
        QTest::newRow("4 flip") << 4 << 3 << QList<int>{4, 5, 6, 1, 2, 3};
        QTest::newRow("5 transpose") << 5 << 2 << QList<int>{1, 4, 2, 5, 3, 6};
        // The stored rows are 1 2 3 and 4 5 6. Turned clockwise, the left column read from the
        // bottom up becomes the top row, 4 1, followed by 5 2 and 6 3.
        QTest::newRow("6 rotate 90 cw") << 6 << 2 << QList<int>{4, 1, 5, 2, 6, 3};
        QTest::newRow("7 transverse") << 7 << 2 << QList<int>{6, 3, 5, 2, 4, 1};
        QTest::newRow("8 rotate 90 ccw") << 8 << 2 << QList<int>{3, 6, 2, 5, 1, 4};
        QTest::newRow("0 unknown") << 0 << 3 << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("9 unknown") << 9 << 3 << QList<int>{1, 2, 3, 4, 5, 6};
    }
    void appliesOrientation() {
        QFETCH(int, orientation);
        QFETCH(int, width);
        QFETCH(QList<int>, expected);
        Raster r = numbered(3, 2);
        applyExifOrientation(r, orientation);
        QCOMPARE(r.width, width);
        // The six pixels fix the height once the width is known: 3 wide gives 2 high, 2 wide gives
        // 3 high.
        QCOMPARE(r.height, 6 / width);
        QCOMPARE(r.pixels.size(), std::size_t(24));
        QCOMPARE(numbers(r), expected);
    }

    // Compositions on a raster larger than one working tile, with odd sides.
    void composes_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        // The single orientation that must equal the two steps. For "6 then 2", the rows 4 1, 5 2,
        // 6 3 are mirrored to 1 4, 2 5, 3 6, which is the transpose, 5.
        QTest::addColumn<int>("same");
        QTest::newRow("6 then 8") << 6 << 8 << 1;
        QTest::newRow("8 then 6") << 8 << 6 << 1;
        QTest::newRow("5 twice") << 5 << 5 << 1;
        QTest::newRow("7 twice") << 7 << 7 << 1;
        QTest::newRow("6 twice") << 6 << 6 << 3;
        QTest::newRow("2 then 4") << 2 << 4 << 3;
        QTest::newRow("6 then 2") << 6 << 2 << 5;
        QTest::newRow("6 then 4") << 6 << 4 << 7;
        QTest::newRow("3 twice") << 3 << 3 << 1;
    }
    void composes() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, same);
        const Raster original = numbered(131, 67);
        Raster a = original;
        applyExifOrientation(a, first);
        applyExifOrientation(a, second);
        // Orientations are applied in place, so the comparison needs its own fresh copy of the
        // original.
        Raster b = original;
        applyExifOrientation(b, same);
        QCOMPARE(a.width, b.width);
        QCOMPARE(a.height, b.height);
        QVERIFY(a.pixels == b.pixels);
    }

    void emptyRasterStaysEmpty() {
        Raster r;
        // Orientation 6 swaps the sides, so this runs the turning path with zero width and height.
        applyExifOrientation(r, 6);
        QVERIFY(r.empty());
        QVERIFY(r.pixels.empty());
    }

    // The decoder turns the photo upright: the quadrant colours seen at the
    // corners of the decoded raster for each stored orientation.
    void decodesUpright_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<QList<int>>(
            "corners");  // quadrant index: top-left, top-right, bottom-left, bottom-right
        // Stored: 0 red (top left), 1 green (top right), 2 blue (bottom left), 3 white.
        QTest::newRow("1") << 1 << false << QList<int>{0, 1, 2, 3};
        QTest::newRow("2") << 2 << false << QList<int>{1, 0, 3, 2};
        QTest::newRow("3") << 3 << false << QList<int>{3, 2, 1, 0};
        QTest::newRow("4") << 4 << false << QList<int>{2, 3, 0, 1};
        QTest::newRow("5") << 5 << false << QList<int>{0, 2, 1, 3};
        QTest::newRow("6") << 6 << false << QList<int>{2, 0, 3, 1};
        QTest::newRow("7") << 7 << false << QList<int>{3, 1, 2, 0};
        QTest::newRow("8") << 8 << false << QList<int>{1, 3, 0, 2};
        QTest::newRow("6 progressive") << 6 << true << QList<int>{2, 0, 3, 1};
        QTest::newRow("9 ignored") << 9 << false << QList<int>{0, 1, 2, 3};
    }
    void decodesUpright() {
        QFETCH(int, orientation);
        QFETCH(bool, progressive);
        QFETCH(QList<int>, corners);
        const Bytes stored = encodeJpeg(quadrants(), 100, progressive);
        // Even orientations are written big-endian and odd ones little-endian, so the decoder
        // meets both byte orders without doubling the rows.
        const Bytes file =
            insertAfterSoi(stored, exifSegment(orientationTiff(orientation % 2 == 0, orientation)));
        const DecodedJpeg d = decodeJpeg(file);
        QCOMPARE(d.progressive, progressive);
        // Orientations 5 to 8 swap the sides; a 64 x 32 file must come out 32 x 64.
        const bool turned = orientation >= 5 && orientation <= 8;
        QCOMPARE(d.raster.width, turned ? 32 : 64);
        QCOMPARE(d.raster.height, turned ? 64 : 32);
        const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
        const int32_t w = d.raster.width, h = d.raster.height;
        // Samples the middle of each quadrant, away from the colour edges where JPEG may bleed. A
        // turned raster is read at x 8 and 24, y 16 and 48.
        const int32_t xs[2] = {w / 4, w * 3 / 4}, ys[2] = {h / 4, h * 3 / 4};
        for (int corner = 0; corner < 4; ++corner) {
            // Corner numbers run row by row, as in the "corners" column: corner / 2 picks the row
            // and corner % 2 the column, so 2 is bottom left.
            const uint8_t *p = d.raster.row(ys[corner / 2]) + xs[corner % 2] * 4;
            QVERIFY2(near(p, colours[corners[corner]]),
                     qPrintable(QStringLiteral("corner %1: %2 %3 %4")
                                    .arg(corner)
                                    .arg(p[0])
                                    .arg(p[1])
                                    .arg(p[2])));
            QCOMPARE(p[3], uint8_t(255));
        }
    }

    // A damaged EXIF block never fails the decode: the pixels come as stored.
    void damagedExifDecodesAsStored() {
        Bytes tiff = makeTiff(false, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, 6}});
        // Cuts 38 bytes to 28: the first entry stays whole, and the orientation entry keeps its
        // tag, type and half its count, but no value.
        tiff.resize(tiff.size() - 10);
        const Bytes plain = encodeJpeg(quadrants(), 100, false);
        const DecodedJpeg damaged = decodeJpeg(insertAfterSoi(plain, exifSegment(tiff)));
        // Both files hold the same compressed image data, so the pixels can be compared exactly,
        // without the tolerance of near().
        const DecodedJpeg reference = decodeJpeg(plain);
        QCOMPARE(damaged.raster.width, 64);
        QVERIFY(damaged.raster.pixels == reference.raster.pixels);
    }
};

QTEST_GUILESS_MAIN(TestExifOrientation)
#include "tst_exif_orientation.moc"
