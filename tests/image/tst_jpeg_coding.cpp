// The encoder's other codings and the lossless transcode: optimized tables,
// progressive scans and one grey component decode to exactly the pixels of
// the standard coding, on a table of sources; the transcode keeps every DCT
// coefficient and writes jpegtran's bytes.

#include <QtTest>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "image/downscale.h"
#include "image/image_error.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_transcode.h"
#include "jpeg_containers.h"
#include "jpeg_inspect.h"
#include "photo_metadata.h"
#include "synthetic_photo.h"

using namespace pixtrim;
using namespace pixtrim::testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

enum class Source {
    Colour420,
    Colour444,
    Grey,         // a one-component file
    GreyRgb,      // a grey picture stored as three components
    Progressive,  // a progressive colour file
    Cmyk,
    Restart,     // restart markers every MCU row
    Arithmetic,  // arithmetic coding (the transcode writes Huffman)
    Oriented6,   // 4:2:0 with EXIF orientation 6: decoded turned upright
};

}  // namespace

Q_DECLARE_METATYPE(Source)

namespace {

// libjpeg's plain compressor over `pixels` (`components` bytes a pixel).
Bytes compress(const std::vector<JSAMPLE> &pixels, int width, int height, int components,
               J_COLOR_SPACE space, const std::function<void(jpeg_compress_struct &)> &setup) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    setup(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row[1] = {
            const_cast<JSAMPLE *>(&pixels[std::size_t(cinfo.next_scanline) * width * components])};
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

Bytes sourceFile(Source source) {
    constexpr int w = 203, h = 141;  // not a multiple of the MCU either way
    const Raster photo = makePhotoLike(w, h, 3);
    std::vector<JSAMPLE> rgb, grey, cmyk;
    for (std::size_t i = 0; i < photo.pixels.size(); i += 4) {
        const uint8_t *p = &photo.pixels[i];
        rgb.insert(rgb.end(), {p[0], p[1], p[2]});
        const auto g = JSAMPLE((p[0] * 3 + p[1] * 5 + p[2] * 2) / 10);
        grey.push_back(g);
        cmyk.insert(cmyk.end(), {JSAMPLE(255 - p[0]), JSAMPLE(255 - p[1]), JSAMPLE(255 - p[2]),
                                 JSAMPLE(200 + p[0] % 50)});
    }
    std::vector<JSAMPLE> greyRgb;
    for (const JSAMPLE g : grey) greyRgb.insert(greyRgb.end(), {g, g, g});
    auto none = [](jpeg_compress_struct &) {};
    switch (source) {
        case Source::Colour420:
            return compress(rgb, w, h, 3, JCS_RGB, none);
        case Source::Colour444:
            return compress(rgb, w, h, 3, JCS_RGB, [](jpeg_compress_struct &c) {
                c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
            });
        case Source::Grey:
            return compress(grey, w, h, 1, JCS_GRAYSCALE, none);
        case Source::GreyRgb:
            return compress(greyRgb, w, h, 3, JCS_RGB, none);
        case Source::Progressive:
            return compress(rgb, w, h, 3, JCS_RGB,
                            [](jpeg_compress_struct &c) { jpeg_simple_progression(&c); });
        case Source::Cmyk:
            return compress(cmyk, w, h, 4, JCS_CMYK, none);
        case Source::Restart:
            return compress(rgb, w, h, 3, JCS_RGB,
                            [](jpeg_compress_struct &c) { c.restart_in_rows = 1; });
        case Source::Arithmetic:
            return compress(rgb, w, h, 3, JCS_RGB,
                            [](jpeg_compress_struct &c) { c.arith_code = TRUE; });
        case Source::Oriented6: {
            const TiffWriter tiff(false);
            const Bytes exif = tiff.exifPayload({tiff.shortValue(0x0112, 6)}, {}, {}, {});
            return insertAfterApp0(compress(rgb, w, h, 3, JCS_RGB, none), jpegSegment(0xE1, exif));
        }
    }
    return {};
}

class VectorSink final : public ByteSink {
public:
    void write(std::span<const uint8_t> bytes) override {
        ++writes;
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    Bytes out;
    int writes = 0;
};

Bytes transcode(const Bytes &file, bool progressive,
                const std::vector<MarkerSegment> &carried = {}) {
    VectorSink sink;
    transcodeJpeg(file, progressive, carried, sink);
    return sink.out;
}

// The job's road for a JPEG: its rows (turned upright where EXIF asks),
// halved when asked, into the encoder; the standard coding keeps a
// progressive source progressive.
Bytes reencode(const Bytes &file, bool halve, JpegEncodeOptions options) {
    JpegRowsOpened opened = openJpegRows(file);
    std::unique_ptr<RowSource> rows = std::move(opened.rows);
    if (halve) rows = halveRows(rows);
    options.progressive = options.progressive || opened.progressive;
    return encodeJpegRows(*rows, 75, options);
}

QString runTool(const QString &tool, const QStringList &args) {
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) return tool + " not found (package libjpeg-turbo-progs)";
    QProcess p;
    p.start(exe, args);
    if (!p.waitForFinished(60000)) return tool + " did not finish";
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return tool + " failed: " + QString::fromLocal8Bit(p.readAllStandardError());
    return {};
}

}  // namespace

class TestJpegCoding : public QObject {
    Q_OBJECT

private slots:
    // Optimized tables, progressive scans and a grey picture's one
    // component: exactly the standard coding's decoded pixels, for the fancy
    // and the merged upsampling alike, also after halving.
    void sameDecodedPixels_data() {
        QTest::addColumn<Source>("source");
        QTest::addColumn<bool>("halve");
        QTest::addColumn<bool>("progressive");
        const struct {
            const char *name;
            Source source;
        } sources[] = {{"colour 4:2:0", Source::Colour420},
                       {"colour 4:4:4", Source::Colour444},
                       {"grey", Source::Grey},
                       {"grey as RGB", Source::GreyRgb},
                       {"progressive source", Source::Progressive},
                       {"CMYK", Source::Cmyk},
                       {"turned by EXIF", Source::Oriented6}};
        for (const auto &s : sources) {
            for (const bool progressive : {false, true}) {
                const char *mode = progressive ? "progressive" : "optimized";
                QTest::addRow("%s, %s", s.name, mode) << s.source << false << progressive;
                QTest::addRow("%s, %s, halved", s.name, mode) << s.source << true << progressive;
            }
        }
    }
    void sameDecodedPixels() {
        QFETCH(Source, source);
        QFETCH(bool, halve);
        QFETCH(bool, progressive);
        const Bytes file = sourceFile(source);
        const Bytes standard = reencode(file, halve, {});
        JpegEncodeOptions options;
        options.optimize = true;
        options.progressive = progressive;
        options.greyAsOneComponent = true;
        const Bytes coded = reencode(file, halve, options);
        // A progressive source's standard coding is progressive already.
        QVERIFY(coded.size() <= standard.size());
        const bool grey = source == Source::Grey || source == Source::GreyRgb;
        const bool progressiveOut = progressive || source == Source::Progressive;
        QCOMPARE(componentsOf(coded), (grey ? 1 : 3) * (progressiveOut ? -1 : 1));
        for (const bool fancy : {true, false}) {
            const Raster expected = plainDecode(standard, fancy);
            const Raster actual = plainDecode(coded, fancy);
            QCOMPARE(actual.width, expected.width);
            QCOMPARE(actual.height, expected.height);
            QVERIFY2(actual.pixels == expected.pixels, fancy ? "fancy upsampling" : "merged");
        }
        // Our own decoder reads a three-component file to the same pixels.
        if (!grey) QVERIFY(decodeJpeg(coded).raster.pixels == decodeJpeg(standard).raster.pixels);
    }

    // One colour pixel anywhere, the last row's last included, keeps the
    // three components; so does the standard coding for a grey picture.
    void greyOnlyWhenGreyEverywhere_data() {
        QTest::addColumn<int>("colourAt");  // pixel index, -1 for none
        QTest::addColumn<bool>("greyOption");
        QTest::addColumn<int>("components");
        QTest::newRow("grey") << -1 << true << 1;
        QTest::newRow("grey, option off") << -1 << false << 3;
        QTest::newRow("colour in the first pixel") << 0 << true << 3;
        QTest::newRow("colour in the last pixel") << 40 * 37 - 1 << true << 3;
        QTest::newRow("colour in row 17") << 40 * 17 + 5 << true << 3;
    }
    void greyOnlyWhenGreyEverywhere() {
        QFETCH(int, colourAt);
        QFETCH(bool, greyOption);
        QFETCH(int, components);
        Raster r = makePhotoLike(40, 37, 9);
        for (std::size_t i = 0; i < r.pixels.size(); i += 4)
            r.pixels[i + 1] = r.pixels[i + 2] = r.pixels[i];
        if (colourAt >= 0) r.pixels[std::size_t(colourAt) * 4 + 2] ^= 1;
        JpegEncodeOptions options;
        options.optimize = true;
        options.greyAsOneComponent = greyOption;
        QCOMPARE(componentsOf(encodeJpeg(r, 80, options)), components);
    }

    // The default options write the standard coding byte for byte.
    void defaultOptionsAreTheStandardCoding() {
        const Raster r = makePhotoLike(97, 65, 2);
        for (const bool progressive : {false, true}) {
            JpegEncodeOptions options;
            options.progressive = progressive;
            QVERIFY(encodeJpeg(r, 75, options) == encodeJpeg(r, 75, progressive));
        }
    }

    // The standard coding's size, measured from the optimized file, is the
    // size of the file the default options write: for a grey picture the
    // three-component one; with carried segments; progressive where asked
    // (a progressive source's standard coding); not measured below the
    // threshold.
    void standardSizeMeasured_data() {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<bool>("withSegments");
        QTest::addColumn<bool>("standardProgressive");
        QTest::newRow("colour") << false << false << false << false;
        QTest::newRow("colour, progressive") << false << true << false << false;
        QTest::newRow("colour with segments") << false << false << true << false;
        QTest::newRow("grey") << true << false << false << false;
        QTest::newRow("grey with segments") << true << false << true << false;
        QTest::newRow("colour, progressive standard") << false << true << true << true;
        QTest::newRow("grey, progressive standard") << true << true << false << true;
    }
    void standardSizeMeasured() {
        QFETCH(bool, grey);
        QFETCH(bool, progressive);
        QFETCH(bool, withSegments);
        QFETCH(bool, standardProgressive);
        Raster r = makePhotoLike(211, 147, 12);
        if (grey) {
            for (std::size_t i = 0; i < r.pixels.size(); i += 4)
                r.pixels[i + 1] = r.pixels[i + 2] = r.pixels[i];
        }
        std::vector<MarkerSegment> carried;
        if (withSegments) carried = {{0xFE, {'a', 'b', 'c'}}, {0xE1, std::vector<uint8_t>(300, 7)}};
        const std::size_t standard =
            encodeJpegRows(*rowsOf(&r), 75, standardProgressive, carried).size();
        JpegEncodeOptions options;
        options.optimize = true;
        options.progressive = progressive;
        options.greyAsOneComponent = true;
        options.measureStandardFrom = 0;
        options.standardProgressive = standardProgressive;
        VectorSink sink;
        const JpegEncodeReport report = encodeJpegRows(*rowsOf(&r), 75, options, carried, sink);
        QVERIFY(report.standardSize.has_value());
        QCOMPARE(*report.standardSize, standard);
        QVERIFY(sink.out == encodeJpegRows(*rowsOf(&r), 75,
                                           JpegEncodeOptions{options.progressive, true, true},
                                           carried));
        options.measureStandardFrom = sink.out.size() + 1;
        VectorSink again;
        QVERIFY(!encodeJpegRows(*rowsOf(&r), 75, options, carried, again).standardSize);
    }

    // Every coefficient, table and sampling factor kept, baseline or
    // progressive; the bytes are jpegtran's for the same coding.
    void transcodeKeepsCoefficients_data() {
        QTest::addColumn<Source>("source");
        QTest::addColumn<bool>("progressive");
        for (const bool progressive : {false, true}) {
            const char *mode = progressive ? "progressive" : "optimized";
            const struct {
                const char *name;
                Source source;
            } sources[] = {{"colour 4:2:0", Source::Colour420},
                           {"colour 4:4:4", Source::Colour444},
                           {"grey", Source::Grey},
                           {"progressive source", Source::Progressive},
                           {"CMYK", Source::Cmyk},
                           {"restart markers", Source::Restart},
                           {"arithmetic coding", Source::Arithmetic}};
            for (const auto &s : sources)
                QTest::addRow("%s, %s", s.name, mode) << s.source << progressive;
        }
    }
    void transcodeKeepsCoefficients() {
        QFETCH(Source, source);
        QFETCH(bool, progressive);
        const Bytes file = sourceFile(source);
        const Bytes out = transcode(file, progressive);
        QVERIFY(storedOf(out) == storedOf(file));
        QCOMPARE(componentsOf(out) < 0, progressive);
        QVERIFY(plainDecode(out).pixels == plainDecode(file).pixels);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString in = dir.filePath("in.jpg"), expectedPath = dir.filePath("expected.jpg");
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(file.data()), qsizetype(file.size()));
        f.close();
        const QString err =
            runTool("jpegtran", {"-copy", "none", progressive ? "-progressive" : "-optimize",
                                 "-outfile", expectedPath, in});
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QFile e(expectedPath);
        QVERIFY(e.open(QIODevice::ReadOnly));
        const QByteArray expected = e.readAll();
        QCOMPARE(out.size(), std::size_t(expected.size()));
        QVERIFY(out == Bytes(expected.begin(), expected.end()));
    }

    // Our standard output transcoded is byte for byte our optimized output
    // of the same picture: the same coefficients, the same tables.
    void transcodeOfOwnOutputIsOptimizedOutput() {
        const Raster r = makePhotoLike(160, 120, 4);
        JpegEncodeOptions options;
        options.optimize = true;
        QVERIFY(transcode(encodeJpeg(r, 75, false), false) == encodeJpeg(r, 75, options));
        options.progressive = true;
        QVERIFY(transcode(encodeJpeg(r, 75, false), true) == encodeJpeg(r, 75, options));
    }

    // The carried segments follow the JFIF header, as the encoder writes
    // them; an EXIF orientation is the caller's to keep.
    void transcodeWritesCarriedSegments() {
        const Bytes file = sourceFile(Source::Colour420);
        const std::vector<MarkerSegment> carried{{0xFE, {'h', 'i'}}, {0xED, {1, 2, 3}}};
        const Bytes out = transcode(file, false, carried);
        // SOI, APP0 (JFIF, 16 bytes), then the two segments.
        QCOMPARE(int(out[2 + 18 + 1]), 0xFE);
        const Bytes expectedStart{0xFF, 0xFE, 0, 4, 'h', 'i', 0xFF, 0xED, 0, 5, 1, 2, 3};
        QVERIFY(std::equal(expectedStart.begin(), expectedStart.end(), out.begin() + 20));
        QVERIFY(storedOf(out) == storedOf(file));
        const std::vector<MarkerSegment> tooLong{{0xFE, std::vector<uint8_t>(65534, 'x')}};
        VectorSink sink;
        QVERIFY_THROWS_EXCEPTION(ImageError, transcodeJpeg(file, false, tooLong, sink));
        QCOMPARE(sink.writes, 0);
    }

    // Damage in the coded data is DecodeError, as in the strict decoder;
    // nothing is written.
    void transcodeRefusesDamage_data() {
        QTest::addColumn<int>("cutAt");  // percent of the file kept
        QTest::addColumn<bool>("progressive");
        QTest::newRow("baseline cut at 60%") << 60 << false;
        QTest::newRow("progressive cut at 60%") << 60 << true;
        QTest::newRow("baseline cut at 99%") << 99 << false;
    }
    void transcodeRefusesDamage() {
        QFETCH(int, cutAt);
        QFETCH(bool, progressive);
        Bytes file = sourceFile(progressive ? Source::Progressive : Source::Colour420);
        file.resize(file.size() * std::size_t(cutAt) / 100);
        VectorSink sink;
        QVERIFY_THROWS_EXCEPTION(DecodeError, transcodeJpeg(file, false, {}, sink));
        QCOMPARE(sink.writes, 0);
    }

    void transcodeRefusesNonJpeg() {
        VectorSink sink;
        const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
        QVERIFY_THROWS_EXCEPTION(ImageError, transcodeMemoryNeed(png));
        QVERIFY_THROWS_EXCEPTION(ImageError, transcodeJpeg(png, false, {}, sink));
        QCOMPARE(sink.writes, 0);
    }
};

QTEST_GUILESS_MAIN(TestJpegCoding)
#include "tst_jpeg_coding.moc"
