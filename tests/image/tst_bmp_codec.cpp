// BMP decoding: header forms, palettes, masks and their widening, the alpha
// rules, run-length data, and every fixed message. Fixtures are built byte by
// byte so each shows one rule.

#include <QtTest>

#include <initializer_list>
#include <vector>

#include "bmp_writer.h"
#include "image/bmp_codec.h"
#include "image/image_error.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

using Bytes = std::vector<uint8_t>;

// Each fixture is described by a small struct, turned into a complete BMP file in memory and kept
// as a byte array in a test table. The test functions decode these bytes and compare the resulting
// RGBA pixels, or the message of the ImageError, with the expected ones. Fixtures may contradict
// themselves, as the failing cases need sizes and offsets that do not fit the data. One further
// test sends a generated photo through the test-support writer and back. Numbers are stored low
// byte first, as BMP requires.
void put16(Bytes &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The defaults describe a 1 x 1 image of 24 bits, so a row names only what it tests. Designated
// initializers must follow the order of the fields, so moving a field breaks the tables.
struct Bmp {
    // Also selects the layout: 12 writes the short header with 16-bit sizes, and other values
    // write the 40-byte fields and then cut or extend them to this size.
    uint32_t headerSize = 40;
    int32_t width = 1;
    // A negative value marks rows stored from top to bottom.
    int32_t height = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks = {};  // R, G, B[, A]: inside the header from 52 bytes on,
                                       // otherwise written right after it
    Bytes palette = {};                // stored entries, as they appear in the file
    Bytes pixels = {};                 // rows as stored, with their padding
    bool zeroOffset = false;           // leave the pixel-data offset at 0
};

// Writes the 14-byte file header, the info header with its masks, the palette and the pixels, in
// this order. Nothing is validated, so impossible headers can be built.
Bytes bmpFile(const Bmp &b) {
    Bytes header;
    put32(header, b.headerSize);
    // This form has no fields for compression, colour count or masks, so those members have no
    // effect here.
    if (b.headerSize == 12) {
        put16(header, static_cast<uint32_t>(b.width));
        put16(header, static_cast<uint32_t>(b.height));
        put16(header, 1);
        put16(header, b.bitCount);
    } else {
        // The cast keeps the two's complement bits: a height of -2 is stored as 0xFFFFFFFE.
        put32(header, static_cast<uint32_t>(b.width));
        put32(header, static_cast<uint32_t>(b.height));
        put16(header, 1);
        put16(header, b.bitCount);
        put32(header, b.compression);
        put32(header, static_cast<uint32_t>(b.pixels.size()));
        put32(header, 2835);
        put32(header, 2835);
        put32(header, b.colorsUsed);
        put32(header, 0);
        // The fields before the masks take 40 bytes and three masks take 12 more, which makes 52
        // the first size that can hold them.
        const bool masksInside = b.headerSize >= 52;
        if (masksInside)
            for (uint32_t m : b.masks) put32(header, m);
        // Fills longer headers with zeros and cuts shorter ones, so a claimed size of 16 really
        // gives 16 bytes. Masks outside the header must be added after this step or they would be
        // cut off.
        header.resize(b.headerSize, 0);
        if (!masksInside)
            for (uint32_t m : b.masks) put32(header, m);
    }
    // Counts masks written behind the header as well: 14 + 40 + 12 gives 66 for three masks
    // without a palette.
    const uint32_t offset = 14 + static_cast<uint32_t>(header.size() + b.palette.size());
    const uint32_t size = offset + static_cast<uint32_t>(b.pixels.size());
    Bytes out = {'B', 'M'};
    put32(out, size);
    put32(out, 0);
    // Only the stored number changes; the pixels stay where they are, directly after the palette.
    put32(out, b.zeroOffset ? 0 : offset);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), b.palette.begin(), b.palette.end());
    out.insert(out.end(), b.pixels.begin(), b.pixels.end());
    return out;
}

// Test columns and comparisons use QByteArray, while the decoder takes the vector that bytesOf()
// gives back.
QByteArray qbytes(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

Bytes bytesOf(const QByteArray &q) { return Bytes(q.begin(), q.end()); }

// Palette entries B, G, R, 0 for colours given as R, G, B.
Bytes palette4(std::initializer_list<std::array<uint8_t, 3>> colours) {
    Bytes out;
    // The colour 10, 20, 30 is stored as 30, 20, 10, 0.
    for (const auto &c : colours) out.insert(out.end(), {c[2], c[1], c[0], 0});
    return out;
}

}  // namespace

class TstBmpCodec : public QObject {
    Q_OBJECT

private slots:
    void decodesPixels_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("rgba");
        // Takes the expected width from the fixture. The height is not passed on, because
        // decodesPixels works it out from the number of expected bytes.
        auto row = [](const char *name, const Bmp &b, const Bytes &rgba) {
            QTest::newRow(name) << qbytes(bmpFile(b)) << static_cast<int>(b.width) << qbytes(rgba);
        };
        const Bytes twoColours = palette4({{{10, 20, 30}}, {{40, 50, 60}}});

        // Palettes.
        row("1-bit, row padded",
            {.width = 3, .bitCount = 1, .palette = twoColours, .pixels = {0xA0, 0, 0, 0}},
            {40, 50, 60, 255, 10, 20, 30, 255, 40, 50, 60, 255});
        // 0x13 holds index 1 in its high half, which is the left pixel, and index 3 in its low
        // half, which is past the two colours.
        row("4-bit, index past colour count is black",
            {.width = 2,
             .bitCount = 4,
             .colorsUsed = 2,
             .palette = twoColours,
             .pixels = {0x13, 0, 0, 0}},
            {40, 50, 60, 255, 0, 0, 0, 255});
        // Index 200 would be valid among 256 colours, but only two entries lie before the pixel
        // data, so it turns black.
        row("8-bit, count 0 means 256 but only what is stored counts",
            {.width = 2, .bitCount = 8, .palette = twoColours, .pixels = {1, 200, 0, 0}},
            {40, 50, 60, 255, 0, 0, 0, 255});
        // The colour count is needed here, as no offset tells where the palette ends: 14 + 40 + 2
        // * 4 puts the row at byte 62.
        row("8-bit, rows right after the palette when the offset is 0",
            {.width = 1,
             .bitCount = 8,
             .colorsUsed = 2,
             .palette = twoColours,
             .pixels = {1, 0, 0, 0},
             .zeroOffset = true},
            {40, 50, 60, 255});
        // Entries are B, G, R without a fourth byte, so reading them in steps of four would shift
        // the second colour.
        row("12-byte header, 3-byte entries",
            {.headerSize = 12,
             .width = 2,
             .bitCount = 8,
             .palette = {30, 20, 10, 60, 50, 40},
             .pixels = {1, 0, 0, 0}},
            {40, 50, 60, 255, 10, 20, 30, 255});

        // Row order.
        row("bottom-up", {.width = 1, .height = 2, .pixels = {3, 2, 1, 0, 6, 5, 4, 0}},
            {4, 5, 6, 255, 1, 2, 3, 255});
        // The same bytes as in the case before, with the first stored row now at the top.
        row("top-down for a negative height",
            {.width = 1, .height = -2, .pixels = {3, 2, 1, 0, 6, 5, 4, 0}},
            {1, 2, 3, 255, 4, 5, 6, 255});

        // 16 bits: 5-5-5 by default, masks otherwise; narrow channels repeat
        // their bits (5-bit 10000 -> 132, 6-bit 000001 -> 4).
        row("16-bit 555 default",
            {.width = 3, .bitCount = 16, .pixels = {0x10, 0x42, 0x00, 0x7C, 0xFF, 0x7F, 0, 0}},
            {132, 132, 132, 255, 255, 0, 0, 255, 255, 255, 255, 255});
        // 0x0020 sets the lowest green bit, which widens to 4. 0xF800 fills the red channel and
        // gives 255.
        row("16-bit 565 masks after a 40-byte header",
            {.width = 2,
             .bitCount = 16,
             .compression = 3,
             .masks = {0xF800, 0x07E0, 0x001F},
             .pixels = {0x20, 0x00, 0x00, 0xF8}},
            {0, 4, 0, 255, 255, 0, 0, 255});
        // The pixel is 0x5321: alpha 5, red 3, green 2, blue 1. Repeating a 4-bit value multiplies
        // it by 17, which gives 85, 51, 34 and 17.
        row("16-bit 4444 with alpha mask in a v5 header",
            {.headerSize = 124,
             .width = 1,
             .bitCount = 16,
             .compression = 3,
             .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
             .pixels = {0x21, 0x53, 0, 0}},
            {51, 34, 17, 85});
        // The mask covers bits 24 to 31 and the pixel has only 16, so the image is opaque instead
        // of having alpha 0.
        row("16-bit, alpha mask outside the pixel's bits is none",
            {.headerSize = 124,
             .width = 1,
             .bitCount = 16,
             .compression = 3,
             .masks = {0xF800, 0x07E0, 0x001F, 0xFF000000},
             .pixels = {0x00, 0xF8, 0, 0}},
            {255, 0, 0, 255});

        // 32 bits: with a header shorter than 108 bytes the fourth byte is alpha.
        row("32-bit 40-byte header, fourth byte 0 is alpha 0",
            {.width = 2, .bitCount = 32, .pixels = {3, 2, 1, 0, 6, 5, 4, 0x80}},
            {1, 2, 3, 0, 4, 5, 6, 0x80});
        // The three masks leave the top byte free, so its value 9 is taken as alpha although no
        // alpha mask is given.
        row("32-bit bit fields, default alpha mask",
            {.width = 1,
             .bitCount = 32,
             .compression = 3,
             .masks = {0x00FF0000, 0x0000FF00, 0x000000FF},
             .pixels = {3, 2, 1, 9}},
            {1, 2, 3, 9});
        // Red occupies the top byte, where alpha would be by default. The lowest byte, 9, belongs
        // to no mask and is ignored.
        row("32-bit bit fields overlapping the alpha mask drop it",
            {.width = 1,
             .bitCount = 32,
             .compression = 3,
             .masks = {0xFF000000, 0x00FF0000, 0x0000FF00},
             .pixels = {9, 3, 2, 1}},
            {1, 2, 3, 255});
        // This header has its own alpha mask field, and 0 there means no alpha. The same pixel
        // bytes under a 40-byte header give alpha 0.
        row("32-bit v4 header without alpha mask is opaque",
            {.headerSize = 108,
             .width = 1,
             .bitCount = 32,
             .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0},
             .pixels = {3, 2, 1, 0}},
            {1, 2, 3, 255});
        // The pixel is 0x7FF80000. Green 0x200 loses its two lowest bits and becomes 128, while
        // the 2-bit alpha 01 is repeated to 01010101, which is 85.
        row("32-bit 10-10-10-2 keeps the top 8 bits of wide channels",
            {.headerSize = 124,
             .width = 1,
             .bitCount = 32,
             .compression = 3,
             .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
             .pixels = {0x00, 0x00, 0xF8, 0x7F}},  // R 0x3FF, G 0x200, B 0, A 1
            {255, 128, 0, 85});
        // The masks put red in the first byte, the reverse of the usual order. The alpha mask lies
        // above the 24 bits of the pixel, and the fourth byte is row padding.
        row("24-bit bit fields from a 56-byte header, no alpha",
            {.headerSize = 56,
             .width = 1,
             .bitCount = 24,
             .compression = 3,
             .masks = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF000000},
             .pixels = {1, 2, 3, 0}},
            {1, 2, 3, 255});

        // Run-length data. Pixels that end-of-line and end-of-bitmap skip
        // keep palette entry 0.
        const Bytes bw = palette4({{{0, 0, 0}}, {{255, 255, 255}}, {{9, 9, 9}}});
        // Row 0 gets two pixels of index 1, then 2 and 1 from the absolute run, whose third index
        // lies past the width of 4 and is dropped. A zero pads that run to an even length. Row 1
        // gets a single pixel before its end-of-line, and the top row is never reached.
        row("RLE8: runs, absolute run with padding, EOL, EOF",
            {.width = 4,
             .height = 3,
             .bitCount = 8,
             .compression = 1,
             .palette = bw,
             .pixels = {2, 1, 0, 3, 2, 1, 2, 0, /*row 0*/ 0, 0, /*row 1*/ 1, 2, 0, 0, 0, 1}},
            {0,   0,   0,   255, 0,   0,   0,   255,
             0,   0,   0,   255, 0,   0,   0,   255,  // top: skipped
             9,   9,   9,   255, 0,   0,   0,   255,
             0,   0,   0,   255, 0,   0,   0,   255,  // row 1
             255, 255, 255, 255, 255, 255, 255, 255,
             9,   9,   9,   255, 255, 255, 255, 255});
        // The run of three alternates 1, 2, 1. The absolute run holds 2, 0, 0, but only its first
        // index still fits into the row.
        row("RLE4: alternating nibbles, odd absolute run",
            {.width = 4,
             .height = 1,
             .bitCount = 4,
             .compression = 2,
             .palette = bw,
             .pixels = {3, 0x12, 0, 3, 0x20, 0, 0, 1}},  // run covers 3, absolute 1 more
            {255, 255, 255, 255, 9, 9, 9, 255, 255, 255, 255, 255, 9, 9, 9, 255});
        // The bit count decides how the data is read. As nibbles, the byte 2 would give index 0
        // and then index 2; as a whole byte it gives index 2 twice.
        row("RLE8 bits with the RLE4 value",
            {.width = 2,
             .height = 1,
             .bitCount = 8,
             .compression = 2,
             .palette = bw,
             .pixels = {2, 2, 0, 1}},
            {9, 9, 9, 255, 9, 9, 9, 255});
        // Counts are pixels and not bytes: the absolute run of 3 takes nine bytes, and a tenth
        // pads it to an even length.
        row("RLE with a 24-bit count decodes B, G, R runs",
            {.width = 5,
             .height = 1,
             .bitCount = 24,
             .compression = 4,
             .pixels = {2, 3, 2, 1, 0, 3, 6, 5, 4, 9, 8, 7, 12, 11, 10, 0, 0, 1}},
            {1, 2, 3, 255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255});
        // No end-of-bitmap code follows, which is accepted because both pixels are already there.
        // The case "RLE ends early" is the counterpart.
        row("RLE8 data ending right after the last pixel",
            {.width = 2,
             .height = 1,
             .bitCount = 8,
             .compression = 1,
             .palette = bw,
             .pixels = {2, 1}},
            {255, 255, 255, 255, 255, 255, 255, 255});
    }

    void decodesPixels() {
        QFETCH(QByteArray, file);
        QFETCH(int, width);
        QFETCH(QByteArray, rgba);
        const Raster r = decodeBmp(bytesOf(file));
        QCOMPARE(r.width, width);
        // Four bytes per pixel: 48 expected bytes at width 4 give height 3. The division rules out
        // a width of 0, which has its own test.
        QCOMPARE(r.height, static_cast<int>(rgba.size() / 4 / width));
        QCOMPARE(qbytes(r.pixels), rgba);
    }

    // The height is 5 and there is no pixel data, yet this is neither an error nor truncated.
    void zeroWidthIsAnEmptyImage() {
        const Raster r = decodeBmp(bmpFile({.width = 0, .height = 5}));
        QVERIFY(r.empty());
    }

    // The test-support writer and the decoder agree; a 32-bit file with a
    // 40-byte header carries its alpha, a 24-bit one is opaque.
    void roundTripsThroughWriter_data() {
        QTest::addColumn<bool>("rgb32");
        QTest::newRow("24-bit") << false;
        QTest::newRow("32-bit") << true;
    }

    // At 37 pixels a 24-bit row has 111 bytes, so the padding to 112 is exercised as well.
    void roundTripsThroughWriter() {
        QFETCH(bool, rgb32);
        Raster photo = testsupport::makePhotoLike(37, 21, 3);
        // Visits the alpha bytes only. In the 32-bit case they run 15, 35, 55 and so on, wrapping
        // at 256, so a lost or shifted alpha shows. The 24-bit case gets the 255 that the decoder
        // fills in.
        for (std::size_t i = 3; i < photo.pixels.size(); i += 4)
            photo.pixels[i] = rgb32 ? static_cast<uint8_t>(i * 5) : 255;
        const auto file = testsupport::makeBmp(
            photo, rgb32 ? testsupport::BmpFormat::Rgb32 : testsupport::BmpFormat::Rgb24);
        const Raster r = decodeBmp(file);
        QCOMPARE(r.width, photo.width);
        QCOMPARE(r.height, photo.height);
        QVERIFY(r.pixels == photo.pixels);
    }

    void fails_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        const QString wrong = "Wrong image format";
        const QString truncated = "Bitmap data is truncated";
        auto row = [](const char *name, const Bmp &b, const QString &message) {
            QTest::newRow(name) << qbytes(bmpFile(b)) << message;
        };
        // Has 58 bytes, 54 of headers and 4 of pixels; the damaged copies below start from it, so
        // each differs in one respect.
        const Bytes good = bmpFile({.pixels = {1, 2, 3, 0}});

        Bytes notBm = good;
        notBm[0] = 'P';
        QTest::newRow("no BM") << qbytes(notBm) << wrong;
        QTest::newRow("file header only")
            << qbytes(Bytes(good.begin(), good.begin() + 14)) << wrong;
        // Keeps the file header and the first 26 of the 40 info header bytes.
        QTest::newRow("info header cut short")
            << qbytes(Bytes(good.begin(), good.begin() + 40)) << wrong;
        row("header size 16", {.headerSize = 16}, wrong);
        row("negative width", {.width = -1}, wrong);

        row("compression 5", {.compression = 5}, "Bitmap with unknown compression (5)");
        // The value appears in the message as a signed number, hence -1.
        row("compression 0xFFFFFFFF", {.compression = 0xFFFFFFFF},
            "Bitmap with unknown compression (-1)");
        // Value 3 means bit fields only with other bit counts, as in the 16-bit, 24-bit and 32-bit
        // cases above.
        row("1-bit with value 3 is Huffman", {.bitCount = 1, .compression = 3},
            "Bitmap with unsupported compression (Huffman)");
        row("2 bits", {.bitCount = 2}, "Wrong bitmap bit count: 2");
        row("0 bits", {.bitCount = 0}, "Wrong bitmap bit count: 0");
        row("64 bits", {.bitCount = 64}, "Wrong bitmap bit count: 64");
        row("1-bit RLE", {.bitCount = 1, .compression = 1},
            "Bitmap with wrong combination of bit count (1) and compression (RLE)");
        row("8-bit bit fields", {.bitCount = 8, .compression = 3},
            "Bitmap with wrong combination of bit count (8) and compression (Bitfield)");
        row("16-bit RLE", {.bitCount = 16, .compression = 2},
            "Bitmap with wrong combination of bit count (16) and compression (RLE)");
        // Compression 4 is accepted as run-length data with 24 bits, as decodesPixels shows, but
        // not with 32.
        row("32-bit RLE", {.bitCount = 32, .compression = 4},
            "Bitmap with wrong combination of bit count (32) and compression (RLE)");

        // The bytes 0, 2 are the code that moves the position, and the two after them are its
        // distances.
        row("RLE position jump",
            {.width = 2, .bitCount = 8, .compression = 1, .pixels = {0, 2, 1, 0, 0, 1}},
            "RLE code #2 is not supported");
        // The first row is complete, but the second has two of its four pixels when the data
        // stops.
        row("RLE ends early",
            {.width = 4,
             .height = 2,
             .bitCount = 8,
             .compression = 1,
             .pixels = {4, 1, 0, 0, 2, 1}},
            truncated);
        // Announces eight indexes and stores two.
        row("RLE absolute run past the end",
            {.width = 8, .bitCount = 8, .compression = 1, .pixels = {0, 8, 1, 2}}, truncated);
        // A row takes 6 bytes and 2 of padding, so two rows need 16 bytes and only 9 are stored.
        row("rows cut short", {.width = 2, .height = 2, .pixels = {1, 2, 3, 4, 5, 6, 0, 0, 1}},
            truncated);
        // Huge sizes with a few bytes of data fail before any allocation.
        row("huge 32-bit claim",
            {.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bitCount = 32, .pixels = {1, 2, 3, 4}},
            truncated);
        Bytes farOffset = good;
        // Bytes 10 and 11 are the low half of the pixel-data offset, which becomes 65535 in a file
        // of 58 bytes.
        farOffset[10] = 0xFF;
        farOffset[11] = 0xFF;
        QTest::newRow("offset past the end") << qbytes(farOffset) << truncated;
    }

    void fails() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        try {
            decodeBmp(bytesOf(file));
            // Reached only if nothing was thrown. It records the failure and returns without
            // throwing, so the handler below does not see it.
            QFAIL("decoded");
        } catch (const ImageError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }
};

// Decoding works on plain bytes, so no GUI application is created and the test runs without a
// display.
QTEST_GUILESS_MAIN(TstBmpCodec)
#include "tst_bmp_codec.moc"
