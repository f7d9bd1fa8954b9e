// PNG decoding: the pixels each colour type and depth gives (bit widening,
// high byte of 16-bit samples, tRNS, no gamma), the signature/IHDR check and
// libpng's own messages for later damage. Fixtures are built chunk by chunk.

#include <zlib.h>

#include <QtTest>

#include <string>
#include <vector>

#include "image/image_error.h"
#include "image/png_codec.h"
#include "png_writer.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the most significant byte first, the order PNG uses for every integer: 13 becomes 0, 0,
// 0, 13.
void put32(Bytes &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length field counts the data alone, while the CRC covers type and data. `type` must have
// four characters, because the CRC reads exactly four bytes of it.
Bytes chunk(const std::string &type, const Bytes &data) {
    Bytes out;
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type.data()), 4);
    // An empty vector may return a null pointer, for which crc32() gives back its start value and
    // forgets the type's CRC. IEND has no data and relies on this check.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    put32(out, static_cast<uint32_t>(crc));
    return out;
}

// An aggregate, so a test lists just the leading fields: {2, 1, 1, 0} is 2 x 1 pixels, 1-bit gray,
// with the rest at zero. Nothing is validated here, which lets the failure rows build headers that
// break the format.
struct Ihdr {
    uint32_t width = 1, height = 1;
    uint8_t depth = 8, colorType = 0, compression = 0, filter = 0, interlace = 0;
};

// Gives the 13 bytes of IHDR data in file order: two 4-byte sizes and five single bytes.
Bytes ihdrData(const Ihdr &h) {
    Bytes d;
    put32(d, h.width);
    put32(d, h.height);
    d.insert(d.end(), {h.depth, h.colorType, h.compression, h.filter, h.interlace});
    return d;
}

Bytes zlibCompress(const Bytes &raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    // `size` goes in as the room available, the worst case from compressBound(), and comes out as
    // the length written, to which the buffer is then cut.
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

const Bytes kSignature = {137, 80, 78, 71, 13, 10, 26, 10};

// A whole file: signature, IHDR, `before` chunks, one IDAT holding `raw`
// (scanlines with their filter bytes), IEND.
Bytes pngFile(const Ihdr &h, const Bytes &raw, const std::vector<Bytes> &before = {}) {
    Bytes out = kSignature;
    auto append = [&out](const Bytes &b) { out.insert(out.end(), b.begin(), b.end()); };
    append(chunk("IHDR", ihdrData(h)));
    // These chunks land between IHDR and IDAT in the given order, so a palette has to be listed
    // before its tRNS.
    for (const Bytes &c : before) append(c);
    append(chunk("IDAT", zlibCompress(raw)));
    append(chunk("IEND", {}));
    return out;
}

// The length is passed explicitly because the fixtures contain zero bytes.
QByteArray qbytes(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

Bytes bytesOf(const QByteArray &q) { return Bytes(q.begin(), q.end()); }

}  // namespace

// Each `_data` slot fills a table, and Qt Test runs the slot of the same name once per row.
// Decoded pixels are compared exactly as RGBA bytes, and failures by the full text of the
// ImageError, so a changed message breaks a row just as a changed pixel does.
class TstPngCodec : public QObject {
    Q_OBJECT

private slots:
    void decodesPixels_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("rgba");

        // `raw` needs a filter byte in front of every scanline. The height gets no column, since
        // the test derives it from the length of `rgba`.
        auto row = [](const char *name, const Ihdr &h, const Bytes &raw, const Bytes &rgba,
                      const std::vector<Bytes> &before = {}) {
            QTest::newRow(name) << qbytes(pngFile(h, raw, before)) << static_cast<int>(h.width)
                                << qbytes(rgba);
        };
        // Low-bit gray samples widen by repeating their bits.
        row("gray 1-bit", {2, 1, 1, 0}, {0, 0x80}, {255, 255, 255, 255, 0, 0, 0, 255});
        // 0x1B is 00 01 10 11 in bits, the samples 0 to 3. Repeating two bits four times
        // multiplies by 85, giving 0, 85, 170 and 255.
        row("gray 2-bit", {4, 1, 2, 0}, {0, 0x1B},
            {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255});
        // The samples are 5 and 15; repeating four bits multiplies by 17, giving 85 and 255.
        row("gray 4-bit", {2, 1, 4, 0}, {0, 0x5F}, {85, 85, 85, 255, 255, 255, 255, 255});
        // 16-bit samples keep their high byte, no rounding.
        row("gray 16-bit", {2, 1, 16, 0}, {0, 0x12, 0xFF, 0x80, 0xFF},
            {0x12, 0x12, 0x12, 255, 0x80, 0x80, 0x80, 255});
        // Rounding to the nearest 8-bit value would turn 0x12FF into 0x13, so the expected 0x12
        // tells the two conversions apart.
        row("RGB 16-bit", {1, 1, 16, 2}, {0, 0x12, 0xFF, 0x80, 0xFF, 0xFF, 0xFF},
            {0x12, 0x80, 0xFF, 255});
        row("RGBA 16-bit", {1, 1, 16, 6}, {0, 0x12, 0xFF, 0x80, 0xFF, 0x01, 0x00, 0x80, 0xFF},
            {0x12, 0x80, 0x01, 0x80});
        row("gray alpha 8-bit", {1, 1, 8, 4}, {0, 100, 50}, {100, 100, 100, 50});
        // Premultiplied colour would come out as 0, 0, 0 here.
        row("RGBA 8-bit keeps colour under alpha 0", {1, 1, 8, 6}, {0, 12, 34, 56, 0},
            {12, 34, 56, 0});
        // tRNS on gray and RGB: the listed colour, compared at the file's
        // depth, gets alpha 0 and keeps its colour.
        row("gray 8-bit tRNS", {2, 1, 8, 0}, {0, 0x40, 0x41},
            {0x40, 0x40, 0x40, 0, 0x41, 0x41, 0x41, 255}, {chunk("tRNS", {0, 0x40})});
        // The key 5 is compared with the samples 5 and 6 before they widen to 85 and 102. A
        // comparison after widening would find no match.
        row("gray 4-bit tRNS", {2, 1, 4, 0}, {0, 0x56}, {85, 85, 85, 0, 102, 102, 102, 255},
            {chunk("tRNS", {0, 5})});
        // Each key component takes two bytes even at depth 8. The second pixel differs by 1 in
        // blue alone and has to stay opaque.
        row("RGB 8-bit tRNS", {2, 1, 8, 2}, {0, 12, 34, 56, 12, 34, 57},
            {12, 34, 56, 0, 12, 34, 57, 255}, {chunk("tRNS", {0, 12, 0, 34, 0, 56})});
        // The red samples 0x1234 and 0x1235 share the high byte 0x12. Comparing after the low
        // bytes are dropped would make both pixels transparent.
        row("RGB 16-bit tRNS compares all 16 bits", {2, 1, 16, 2},
            {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x35, 0x56, 0x78, 0x9A, 0xBC},
            {0x12, 0x56, 0x9A, 0, 0x12, 0x56, 0x9A, 255},
            {chunk("tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})});
        // Palette: colours, tRNS alpha for the first entries, others opaque.
        row("palette 8-bit tRNS", {3, 1, 8, 3}, {0, 0, 1, 2},
            {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255},
            {chunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}), chunk("tRNS", {0, 128})});
        // 0x40 is 01 00 in its top four bits: index 1, then index 0. Indexes are used as they are
        // and not widened as gray samples would be.
        row("palette 2-bit", {2, 1, 2, 3}, {0, 0x40}, {4, 5, 6, 255, 1, 2, 3, 255},
            {chunk("PLTE", {1, 2, 3, 4, 5, 6})});
        // No gamma correction; an intact ancillary chunk is simply passed over.
        row("gAMA ignored, tEXt skipped", {1, 1, 8, 0}, {0, 100}, {100, 100, 100, 255},
            {chunk("gAMA", {0, 0, 0x1F, 0x40}), chunk("tEXt", {'a', 0, 'b'})});
        // Row one uses filter 1 (Sub), which adds the left neighbour: 10, then 5 + 10 = 15. Row
        // two uses filter 2 (Up), which adds the pixel above: 1 + 10 = 11 and 1 + 15 = 16.
        row("rows filtered (Sub, Up)", {2, 2, 8, 0}, {1, 10, 5, 2, 1, 1},
            {10, 10, 10, 255, 15, 15, 15, 255, 11, 11, 11, 255, 16, 16, 16, 255});
    }

    void decodesPixels() {
        QFETCH(QByteArray, file);
        QFETCH(int, width);
        QFETCH(QByteArray, rgba);
        const Raster r = decodePng(bytesOf(file));
        QCOMPARE(r.width, width);
        // Four bytes a pixel: the filtered picture's 16 bytes at width 2 give height 2.
        QCOMPARE(r.height, static_cast<int>(rgba.size() / 4 / width));
        QCOMPARE(qbytes(r.pixels), rgba);
    }

    // The test-support writer and the decoder agree on a photo-like picture.
    void roundTripsThroughWriter_data() {
        QTest::addColumn<bool>("withAlpha");
        QTest::newRow("RGBA8") << true;
        QTest::newRow("RGB8") << false;
    }

    void roundTripsThroughWriter() {
        QFETCH(bool, withAlpha);
        Raster photo = testsupport::makePhotoLike(37, 21, 7);
        // Starts at the first alpha byte and steps by whole pixels. The RGBA row gets varying
        // alpha, 21, 49, 77 and so on, wrapping at 256; the RGB row needs 255 because its file
        // stores no alpha and decodes as opaque.
        for (std::size_t i = 3; i < photo.pixels.size(); i += 4)
            photo.pixels[i] = withAlpha ? static_cast<uint8_t>(i * 7) : 255;
        const auto file = testsupport::makePng(
            photo, withAlpha ? testsupport::PngFormat::Rgba8 : testsupport::PngFormat::Rgb8);
        const Raster r = decodePng(file);
        QCOMPARE(r.width, photo.width);
        QCOMPARE(r.height, photo.height);
        QVERIFY(r.pixels == photo.pixels);
    }

    void fails_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        const QString wrong = "Wrong image format";
        const Bytes good = pngFile({1, 1, 8, 0}, {0, 7});
        // The image data stays the same whatever the header says, so the header is what a row
        // varies.
        auto withIhdr = [](const Ihdr &h) { return qbytes(pngFile(h, {0, 7})); };

        // The length 11 is needed because the literal holds a zero byte in its middle, where a
        // plain string conversion would stop.
        QTest::newRow("JPEG data") << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) << wrong;
        QTest::newRow("signature only") << qbytes(kSignature) << wrong;
        // The signature takes 8 bytes and the IHDR chunk 25, so 30 bytes hold all the header
        // fields but just one of the four CRC bytes.
        QTest::newRow("IHDR cut short") << qbytes(Bytes(good.begin(), good.begin() + 30)) << wrong;
        Bytes firstGama = kSignature;
        const Bytes gama = chunk("gAMA", {0, 0, 0x1F, 0x40});
        firstGama.insert(firstGama.end(), gama.begin(), gama.end());
        // Skips the 8-byte signature of `good`; a complete IHDR still follows the gAMA chunk, only
        // too late.
        firstGama.insert(firstGama.end(), good.begin() + 8, good.end());
        QTest::newRow("first chunk not IHDR") << qbytes(firstGama) << wrong;
        Bytes longIhdr = kSignature;
        Bytes ihdr14 = ihdrData({1, 1, 8, 0});
        // Added before chunk() runs, so the length field and the CRC both match the 14 bytes and
        // the length itself is the only fault.
        ihdr14.push_back(0);
        const Bytes c = chunk("IHDR", ihdr14);
        longIhdr.insert(longIhdr.end(), c.begin(), c.end());
        QTest::newRow("IHDR length 14") << qbytes(longIhdr) << wrong;
        QTest::newRow("width 0") << withIhdr({0, 1, 8, 0}) << wrong;
        QTest::newRow("height 0") << withIhdr({1, 0, 8, 0}) << wrong;
        QTest::newRow("compression 1") << withIhdr({1, 1, 8, 0, 1, 0, 0}) << wrong;
        QTest::newRow("filter 1") << withIhdr({1, 1, 8, 0, 0, 1, 0}) << wrong;
        QTest::newRow("interlace 2") << withIhdr({1, 1, 8, 0, 0, 0, 2}) << wrong;

        // Past the check, libpng's own messages.
        QTest::newRow("colour type 5") << withIhdr({1, 1, 8, 5}) << "Invalid IHDR data";
        Bytes badCrc = good;
        // An empty IEND takes 12 bytes: length, type and CRC. One byte further back is the last
        // byte of IDAT's CRC.
        badCrc[badCrc.size() - 12 - 1] ^= 0x55;  // IDAT's CRC, just before IEND
        QTest::newRow("IDAT CRC") << qbytes(badCrc) << "IDAT: CRC error";
        // Every CRC mismatch is damage, also in chunks libpng could drop.
        auto withBadCrc = [](Bytes c) {
            // A chunk ends with its CRC, so its last byte can be flipped without touching the
            // data. The chunk is taken by value.
            c.back() ^= 0x01;
            return c;
        };
        QTest::newRow("tEXt CRC")
            << qbytes(pngFile({1, 1, 8, 0}, {0, 7}, {withBadCrc(chunk("tEXt", {'a', 0, 'b'}))}))
            << "tEXt: CRC error";
        QTest::newRow("tRNS CRC") << qbytes(pngFile({1, 1, 8, 0}, {0, 7},
                                                    {withBadCrc(chunk("tRNS", {0, 7}))}))
                                  << "tRNS: CRC error";
        // A lower-case first letter marks a chunk as ancillary, one that a decoder may skip when
        // it does not know it.
        QTest::newRow("unknown ancillary chunk CRC")
            << qbytes(pngFile({1, 1, 8, 0}, {0, 7}, {withBadCrc(chunk("abCd", {1, 2}))}))
            << "abCd: CRC error";
        // Cuts the 12 bytes of IEND and IDAT's 4-byte CRC; the compressed data itself is still
        // complete.
        QTest::newRow("ends inside IDAT")
            << qbytes(Bytes(good.begin(), good.end() - 16)) << "Read Error";
        // The upper-case first letter makes the chunk critical. Its CRC is right, so the unknown
        // type is what must be refused.
        QTest::newRow("unknown critical chunk")
            << qbytes(pngFile({1, 1, 8, 0}, {0, 7}, {chunk("ABCD", {1})}))
            << "ABCD: unhandled critical chunk";
        QTest::newRow("second IHDR")
            << qbytes(pngFile({1, 1, 8, 0}, {0, 7}, {chunk("IHDR", ihdrData({1, 1, 8, 0}))}))
            << "IHDR: out of place";
        // 771 bytes divide evenly by 3, so the entry count, above the 256 that 8-bit indexes can
        // reach, is the fault.
        QTest::newRow("palette of 257 entries")
            << qbytes(pngFile({1, 1, 8, 3}, {0, 0}, {chunk("PLTE", Bytes(257 * 3, 1))}))
            << "PLTE: invalid";
        QTest::newRow("tRNS longer than the palette")
            << qbytes(pngFile({1, 1, 8, 3}, {0, 0},
                              {chunk("PLTE", Bytes(2 * 3, 1)), chunk("tRNS", Bytes(3, 0))}))
            << "tRNS: invalid";
        // 0x78 0x9C is a valid zlib header. The low three bits of the following 0xFF announce a
        // final block of type 3, which deflate reserves. The chunk's CRC is correct, so the error
        // has to come from inflating.
        Bytes broken = kSignature;
        for (const Bytes &part : {chunk("IHDR", ihdrData({1, 1, 8, 0})),
                                  chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF}), chunk("IEND", {})})
            broken.insert(broken.end(), part.begin(), part.end());
        QTest::newRow("broken deflate data") << qbytes(broken) << "IDAT: invalid block type";
        QTest::newRow("no IDAT") << qbytes([] {
            Bytes b = kSignature;
            for (const Bytes &part : {chunk("IHDR", ihdrData({1, 1, 8, 0})), chunk("IEND", {})})
                b.insert(b.end(), part.begin(), part.end());
            return b;
        }()) << "IEND: out of place";
        // A few bytes that claim a million by a million pixels fail before
        // the raster is allocated.
        QTest::newRow("huge size, no data")
            << qbytes(pngFile({1000000, 1000000, 8, 6}, {0, 1, 2, 3, 4}))
            << "Not enough image data";
    }

    void fails() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        // QFAIL records the failure and leaves the function when decoding succeeds. Only
        // ImageError is caught, so another exception type does not pass as the expected failure.
        try {
            decodePng(bytesOf(file));
            QFAIL("decoded");
        } catch (const ImageError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }
};

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstPngCodec)
#include "tst_png_codec.moc"
