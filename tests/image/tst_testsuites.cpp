// PngSuite and BMP Suite: every file decodes or fails with a message, never
// crashes; files that show the same picture in different encodings give the
// same pixels; known faulty files fail with their message.

#include <QDir>
#include <QtTest>

#include <string>

#include "image/bmp_codec.h"
#include "image/file_bytes.h"
#include "image/image_error.h"
#include "image/png_codec.h"
#include "image/raster.h"

using namespace pixtrim;

namespace {

const QString kTestData = QStringLiteral(PIXTRIM_TESTDATA_DIR);

QString suitePath(const QString &relative) { return kTestData + QLatin1Char('/') + relative; }

Raster decodeFile(const QString &path) {
    const auto bytes = readWholeFile(path.toStdString());
    return path.endsWith(QLatin1String(".png")) ? decodePng(bytes) : decodeBmp(bytes);
}

enum class Outcome { Decodes, Fails, Either };

}  // namespace

class TstTestsuites : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The suites live beside the project, not in it; a checkout without
        // them says so instead of failing (PIXTRIM_TESTDATA_DIR names them).
        if (!QDir(suitePath("pngsuite")).exists() || !QDir(suitePath("bmpsuite")).exists())
            QSKIP(qPrintable("PngSuite and BMP Suite not found in " + kTestData +
                             "; configure with -DPIXTRIM_TESTDATA_DIR=<folder>"));
    }

    void everyFileDecodesOrFails_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("outcome");
        // PngSuite: files starting with "x" are corrupt, all others valid.
        const QDir png(suitePath("pngsuite"));
        for (const QString &name : png.entryList({"*.png"}, QDir::Files, QDir::Name)) {
            const auto outcome = name.startsWith('x') ? Outcome::Fails : Outcome::Decodes;
            QTest::newRow(qPrintable("png/" + name))
                << png.filePath(name) << static_cast<int>(outcome);
        }
        // BMP Suite: g/ good, q/ questionable, b/ bad, x/ not a bitmap.
        const std::pair<const char *, Outcome> folders[] = {{"g", Outcome::Decodes},
                                                            {"q", Outcome::Either},
                                                            {"b", Outcome::Either},
                                                            {"x", Outcome::Fails}};
        for (const auto &[folder, outcome] : folders) {
            const QDir dir(suitePath(QStringLiteral("bmpsuite/") + folder));
            QVERIFY(dir.exists());
            for (const QString &name : dir.entryList({"*.bmp"}, QDir::Files, QDir::Name))
                QTest::newRow(qPrintable(QString("bmp/%1/%2").arg(folder, name)))
                    << dir.filePath(name) << static_cast<int>(outcome);
        }
    }

    void everyFileDecodesOrFails() {
        QFETCH(QString, path);
        QFETCH(int, outcome);
        try {
            const Raster raster = decodeFile(path);
            QVERIFY2(static_cast<Outcome>(outcome) != Outcome::Fails, "decoded a corrupt file");
            QVERIFY(raster.width > 0 && raster.height > 0);
            QCOMPARE(raster.pixels.size(),
                     static_cast<std::size_t>(raster.width) * raster.height * 4);
        } catch (const ImageError &e) {
            QVERIFY2(static_cast<Outcome>(outcome) != Outcome::Decodes, e.what());
            QVERIFY(std::string(e.what()).size() > 0);
        }
    }

    void samePictureSamePixels_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        auto pair = [](const QString &a, const QString &b) {
            QTest::newRow(qPrintable(a + " = " + b)) << a << b;
        };
        // Interlaced and not interlaced, every colour type and depth.
        for (const char *type : {"0g01", "0g02", "0g04", "0g08", "0g16", "2c08", "2c16", "3p01",
                                 "3p02", "3p04", "3p08", "4a08", "4a16", "6a08", "6a16"})
            pair(QString("pngsuite/basi%1.png").arg(type),
                 QString("pngsuite/basn%1.png").arg(type));
        for (int size : {1, 2, 3, 4, 5, 6, 7, 8, 9, 32, 33, 34, 35, 36, 37, 38, 39, 40}) {
            const QString depth = size <= 4 ? "01" : size <= 9 ? "02" : "04";
            pair(QString("pngsuite/s%1i3p%2.png").arg(size, 2, 10, QChar('0')).arg(depth),
                 QString("pngsuite/s%1n3p%2.png").arg(size, 2, 10, QChar('0')).arg(depth));
        }
        // IDAT split differently, zlib levels, ancillary chunks ignored
        // (background, gamma, text, time), palette and RGB of one picture.
        pair("pngsuite/oi9n2c16.png", "pngsuite/basn2c16.png");
        pair("pngsuite/oi4n0g16.png", "pngsuite/basn0g16.png");
        pair("pngsuite/z00n2c08.png", "pngsuite/z09n2c08.png");
        pair("pngsuite/bgai4a16.png", "pngsuite/basn4a16.png");
        pair("pngsuite/bgyn6a16.png", "pngsuite/basn6a16.png");
        pair("pngsuite/cm9n0g04.png", "pngsuite/ct1n0g04.png");
        pair("pngsuite/cs5n3p08.png", "pngsuite/cs5n2c08.png");
        pair("pngsuite/cs8n3p08.png", "pngsuite/cs8n2c08.png");
        // tRNS: palette alpha, and an 8-bit against a 16-bit RGB colour key.
        pair("pngsuite/tp1n3p08.png", "pngsuite/tbbn3p08.png");
        pair("pngsuite/tbrn2c08.png", "pngsuite/tbbn2c16.png");

        // BMP: palette picture in every header form and run-length coding,
        // including the 24-bit run-length file.
        for (const char *other :
             {"g/pal8rle.bmp", "g/pal8os2.bmp", "g/pal8topdown.bmp", "g/pal8v4.bmp", "g/pal8v5.bmp",
              "g/pal8-0.bmp", "q/pal8os2-sz.bmp", "q/pal8oversizepal.bmp", "q/pal8offs.bmp",
              "q/rgb24rle24.bmp", "b/rletopdown.bmp"})
            pair("bmpsuite/g/pal8.bmp", QString("bmpsuite/") + other);
        pair("bmpsuite/g/pal4.bmp", "bmpsuite/g/pal4rle.bmp");
        pair("bmpsuite/g/pal1.bmp", "bmpsuite/g/pal1wb.bmp");
        // True colour: 24-bit, bit fields and the 555 default.
        for (const char *other : {"g/rgb24pal.bmp", "g/rgb32bf.bmp", "q/rgb32-xbgr.bmp",
                                  "q/rgb32h52.bmp", "q/rgb24largepal.bmp"})
            pair("bmpsuite/g/rgb24.bmp", QString("bmpsuite/") + other);
        pair("bmpsuite/g/rgb16.bmp", "bmpsuite/g/rgb16bfdef.bmp");
        pair("bmpsuite/g/rgb16-565.bmp", "bmpsuite/g/rgb16-565pal.bmp");
        pair("bmpsuite/g/rgb32.bmp", "bmpsuite/g/rgb32bfdef.bmp");
    }

    void samePictureSamePixels() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        const Raster ra = decodeFile(suitePath(a));
        const Raster rb = decodeFile(suitePath(b));
        QCOMPARE(ra.width, rb.width);
        QCOMPARE(ra.height, rb.height);
        QVERIFY(ra.pixels == rb.pixels);
    }

    // A 32-bit bitmap with a 40-byte header has the alpha mask 0xFF000000:
    // rgb32.bmp stores 0 there, so it is transparent everywhere and keeps the
    // colours of the same picture in 24 bits.
    void rgb32WithZeroFourthByteIsTransparent() {
        const Raster rgb32 = decodeFile(suitePath("bmpsuite/g/rgb32.bmp"));
        const Raster rgb24 = decodeFile(suitePath("bmpsuite/g/rgb24.bmp"));
        QCOMPARE(rgb32.width, rgb24.width);
        QCOMPARE(rgb32.height, rgb24.height);
        for (std::size_t i = 0; i < rgb32.pixels.size(); i += 4) {
            QCOMPARE(rgb32.pixels[i + 3], uint8_t{0});
            QVERIFY(std::equal(&rgb32.pixels[i], &rgb32.pixels[i + 3], &rgb24.pixels[i]));
        }
    }

    // tbrn2c08 keys out one 8-bit RGB colour: exactly those pixels get alpha
    // 0 and keep their colour, every other pixel is opaque.
    void rgbColourKeyGivesAlphaZero() {
        const auto bytes = readWholeFile(suitePath("pngsuite/tbrn2c08.png").toStdString());
        const std::string text(bytes.begin(), bytes.end());
        const auto at = text.find("tRNS");
        QVERIFY(at != std::string::npos);
        const uint8_t key[3] = {bytes[at + 5], bytes[at + 7], bytes[at + 9]};  // 16-bit fields
        const Raster r = decodePng(bytes);
        int keyed = 0;
        for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
            const bool isKey = std::equal(key, key + 3, &r.pixels[i]);
            QCOMPARE(r.pixels[i + 3], uint8_t(isKey ? 0 : 255));
            keyed += isKey;
        }
        QVERIFY(keyed > 0);
    }

    void knownFaultsGiveTheirMessage_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad signature") << "pngsuite/xs1n0g01.png"
                                       << "Wrong image format";
        QTest::newRow("added CR") << "pngsuite/xcrn0g04.png"
                                  << "Wrong image format";
        QTest::newRow("IHDR CRC") << "pngsuite/xhdn0g08.png"
                                  << "IHDR: CRC error";
        QTest::newRow("IDAT CRC") << "pngsuite/xcsn0g01.png"
                                  << "IDAT: CRC error";
        QTest::newRow("colour type 1") << "pngsuite/xc1n0g08.png"
                                       << "Invalid IHDR data";
        QTest::newRow("not BM") << "bmpsuite/x/ba-bm.bmp"
                                << "Wrong image format";
        QTest::newRow("Huffman") << "bmpsuite/q/pal1huffmsb.bmp"
                                 << "Bitmap with unsupported compression (Huffman)";
        QTest::newRow("PNG inside") << "bmpsuite/q/rgb24png.bmp"
                                    << "Bitmap with unknown compression (5)";
        QTest::newRow("2 bits") << "bmpsuite/q/pal2.bmp"
                                << "Wrong bitmap bit count: 2";
        QTest::newRow("64 bits") << "bmpsuite/q/rgba64.bmp"
                                 << "Wrong bitmap bit count: 64";
        QTest::newRow("RLE delta") << "bmpsuite/q/pal8rletrns.bmp"
                                   << "RLE code #2 is not supported";
        QTest::newRow("short file") << "bmpsuite/b/shortfile.bmp"
                                    << "Bitmap data is truncated";
        QTest::newRow("really big") << "bmpsuite/b/reallybig.bmp"
                                    << "Bitmap data is truncated";
    }

    void knownFaultsGiveTheirMessage() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        try {
            decodeFile(suitePath(path));
            QFAIL("decoded");
        } catch (const ImageError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }
};

QTEST_GUILESS_MAIN(TstTestsuites)
#include "tst_testsuites.moc"
