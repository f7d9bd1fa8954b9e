// JPEG decode and encode against libjpeg-turbo's own command-line tools:
// the encoder must write cjpeg's bytes, the decoder must deliver djpeg's
// pixels, plus grayscale, CMYK, damaged data and the JPEG image object.

#include <QtTest>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "image/image_error.h"
#include "image/image_objects.h"
#include "image/jpeg_codec.h"
#include "png_writer.h"
#include "synthetic_photo.h"

using namespace pixtrim;

Q_DECLARE_METATYPE(pixtrim::Raster)

namespace {

using Bytes = std::vector<uint8_t>;

QByteArray toQ(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}
Bytes fromQ(const QByteArray &q) { return Bytes(q.begin(), q.end()); }

// Offset of the first marker FF `code` at or after `from`; the size when none.
std::size_t findMarker(const Bytes &file, uint8_t code, std::size_t from) {
    for (std::size_t i = from; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    return file.size();
}

Bytes progressiveSmall() {
    return pixtrim::encodeJpeg(pixtrim::testsupport::makePhotoLike(16, 16, 4), 90, true);
}

int scanCount(const Bytes &file) {
    int n = 0;
    for (std::size_t i = findMarker(file, 0xDA, 2); i < file.size();
         i = findMarker(file, 0xDA, i + 2))
        ++n;
    return n;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Binary PPM (P6) of the raster's RGB, the input format of cjpeg.
QByteArray ppm(const Raster &r) {
    QByteArray out = QByteArrayLiteral("P6\n") + QByteArray::number(r.width) + ' ' +
                     QByteArray::number(r.height) + "\n255\n";
    for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
        out.append(char(r.pixels[i])).append(char(r.pixels[i + 1])).append(char(r.pixels[i + 2]));
    }
    return out;
}

// Reads djpeg's P6 or P5 output as an opaque raster.
std::optional<Raster> parsePnm(const QByteArray &data) {
    qsizetype pos = 0;
    auto token = [&]() -> QByteArray {
        while (pos < data.size() && QChar::isSpace(uchar(data[pos]))) ++pos;
        const qsizetype start = pos;
        while (pos < data.size() && !QChar::isSpace(uchar(data[pos]))) ++pos;
        return data.mid(start, pos - start);
    };
    const QByteArray magic = token();
    const int w = token().toInt(), h = token().toInt(), maxval = token().toInt();
    ++pos;  // the single whitespace before the samples
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (channels == 0 || maxval != 255 || data.size() - pos != qsizetype(w) * h * channels) {
        return std::nullopt;
    }
    Raster r = Raster::allocate(w, h);
    const auto *in = reinterpret_cast<const uint8_t *>(data.constData() + pos);
    for (qsizetype i = 0; i < qsizetype(w) * h; ++i, in += channels) {
        r.pixels[i * 4] = in[0];
        r.pixels[i * 4 + 1] = in[channels == 3 ? 1 : 0];
        r.pixels[i * 4 + 2] = in[channels == 3 ? 2 : 0];
        r.pixels[i * 4 + 3] = 255;
    }
    return r;
}

// Runs one of libjpeg-turbo's tools; returns its error output when it fails.
QString runTool(const QString &tool, const QStringList &args) {
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) return tool + " not found (package libjpeg-turbo-progs)";
    QProcess p;
    p.start(exe, args);
    if (!p.waitForFinished(60000)) return tool + " did not finish";
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return tool + " failed: " + QString::fromLocal8Bit(p.readAllStandardError());
    }
    return {};
}

// Encodes a side x side image whose every row is `row`, straight through
// libjpeg with the given input colour space; `configure` runs after
// jpeg_set_defaults.
Bytes encodeRows(const std::vector<JSAMPLE> &row, int side, int components, J_COLOR_SPACE space,
                 const std::function<void(jpeg_compress_struct &)> &configure) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = cinfo.image_height = JDIMENSION(side);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[1] = {const_cast<JSAMPLE *>(row.data())};
    while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Encodes flat CMYK pixels as libjpeg does for a CMYK file (Adobe marker,
// no inversion), optionally stored as YCCK.
Bytes encodeCmyk(const uint8_t cmyk[4], int side, bool ycck) {
    std::vector<JSAMPLE> row(std::size_t(side) * 4);
    for (int x = 0; x < side; ++x) std::copy_n(cmyk, 4, row.begin() + x * 4);
    return encodeRows(row, side, 4, JCS_CMYK, [ycck](jpeg_compress_struct &cinfo) {
        if (ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
        jpeg_set_quality(&cinfo, 100, TRUE);
    });
}

// A whole CMYK picture (4 bytes a pixel, as libjpeg takes them) encoded as
// CMYK or as YCCK, with the Adobe marker libjpeg writes for both.
Bytes encodeCmykPicture(const std::vector<JSAMPLE> &pixels, int width, int height, bool ycck) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row[1] = {
            const_cast<JSAMPLE *>(&pixels[std::size_t(cinfo.next_scanline) * width * 4])};
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// The CMYK bytes of a CMYK file as libjpeg delivers them.
std::vector<JSAMPLE> decodeCmykBytes(const Bytes &file, int &width, int &height) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    width = int(cinfo.output_width);
    height = int(cinfo.output_height);
    std::vector<JSAMPLE> pixels(std::size_t(width) * height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row[1] = {&pixels[std::size_t(cinfo.output_scanline) * width * 4]};
        jpeg_read_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

// A 2-component image: libjpeg stores it with an unknown colour space.
Bytes encodeTwoComponents(int side) {
    return encodeRows(std::vector<JSAMPLE>(std::size_t(side) * 2, 100), side, 2, JCS_UNKNOWN,
                      [](jpeg_compress_struct &) {});
}

QString errorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const ImageError &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no error)");
}

class RecordingSink : public ByteSink {
public:
    void write(std::span<const uint8_t> bytes) override {
        ++writes;
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    Bytes data;
    int writes = 0;
};

// Uniform noise: close to the most a JPEG can take per pixel, so the
// encoder's output outgrows its first buffer several times over.
Raster noiseRaster(int32_t width, int32_t height, uint32_t seed) {
    Raster r = Raster::allocate(width, height);
    for (uint8_t &v : r.pixels) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(seed >> 24);
    }
    return r;
}

// The rows of a raster, failing as a damaged decoder does once `goodRows`
// rows have been read.
class FailingRows final : public RowSource {
public:
    FailingRows(const Raster &raster, int32_t goodRows)
        : RowSource(raster.width, raster.height), raster_(raster), goodRows_(goodRows) {}
    void readRows(uint8_t *out, int32_t count) override {
        for (int32_t r = 0; r < count; ++r, ++next_) {
            if (next_ >= goodRows_) throw DecodeError("Corrupt JPEG data");
            std::copy_n(raster_.row(next_), rowBytes(), out + r * rowBytes());
        }
    }

private:
    const Raster &raster_;
    int32_t goodRows_;
    int32_t next_ = 0;
};

}  // namespace

class TestJpegCodec : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    Raster photo_;  // odd sides, so partial blocks and MCUs are exercised
    QString photoPpm_;
    QString scanScript_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    // The photo encoded by cjpeg with `args`.
    QByteArray cjpeg(const QStringList &args, const QString &ppm, const QString &name) {
        const QString out = path(name);
        const QString err = runTool("cjpeg", QStringList(args) << "-outfile" << out << ppm);
        if (!err.isEmpty()) qWarning("%s", qPrintable(err));
        return err.isEmpty() ? readAll(out) : QByteArray();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        photo_ = testsupport::makePhotoLike(197, 131, 7);
        photoPpm_ = path("photo.ppm");
        QVERIFY(writeAll(photoPpm_, ppm(photo_)));
        // One full sequential scan per component: a non-interleaved file.
        scanScript_ = path("noninterleaved.scans");
        QVERIFY(writeAll(scanScript_, "0;\n1;\n2;\n"));
    }

    // Our bytes equal cjpeg's for the same RGB input; quality 0 is written
    // as 1 and anything above 100 as 100.
    void encoderMatchesCjpeg_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("cjpegQuality");
        QTest::addColumn<bool>("progressive");
        for (bool progressive : {false, true}) {
            const char *mode = progressive ? "progressive" : "baseline";
            for (int q : {1, 10, 50, 75, 95, 100})
                QTest::addRow("%s q%d", mode, q) << q << q << progressive;
            QTest::addRow("%s q0 as q1", mode) << 0 << 1 << progressive;
            QTest::addRow("%s q255 as q100", mode) << 255 << 100 << progressive;
            QTest::addRow("%s q101 as q100", mode) << 101 << 100 << progressive;
        }
    }
    void encoderMatchesCjpeg() {
        QFETCH(int, quality);
        QFETCH(int, cjpegQuality);
        QFETCH(bool, progressive);
        QStringList args{"-quality", QString::number(cjpegQuality), "-baseline"};
        if (progressive) args << "-progressive";
        const QByteArray expected = cjpeg(args, photoPpm_, "expected.jpg");
        QVERIFY(!expected.isEmpty());
        const QByteArray ours = toQ(encodeJpeg(photo_, quality, progressive));
        QCOMPARE(ours.size(), expected.size());
        QVERIFY(ours == expected);
    }

    // Output far beyond the encoder's first buffer (2 bits a pixel) is still
    // cjpeg's, byte for byte, in a vector and through a sink alike; the sink
    // gets the whole file in one write.
    void encoderOutputOutgrowsFirstBuffer_data() {
        QTest::addColumn<bool>("progressive");
        QTest::newRow("baseline") << false;
        QTest::newRow("progressive") << true;
    }
    void encoderOutputOutgrowsFirstBuffer() {
        QFETCH(bool, progressive);
        const Raster noise = noiseRaster(613, 411, 5);
        const QString noisePpm = path("noise.ppm");
        QVERIFY(writeAll(noisePpm, ppm(noise)));
        QStringList args{"-quality", "100", "-baseline"};
        if (progressive) args << "-progressive";
        const QByteArray expected = cjpeg(args, noisePpm, "noise.jpg");
        QVERIFY(expected.size() > 2 * (613 * 411 / 4 + (1 << 16)));

        QVERIFY(toQ(encodeJpeg(noise, 100, progressive)) == expected);
        RecordingSink sink;
        encodeJpegRows(*rowsOf(&noise), 100, progressive, {}, sink);
        QCOMPARE(sink.writes, 1);
        QVERIFY(toQ(sink.data) == expected);

        // Carried segments count into the first buffer too: six comments
        // of the largest size come out whole, right after the JFIF header.
        const std::vector<uint8_t> comment(65533, 'c');
        const std::vector<MarkerSegment> carried(6, MarkerSegment{0xFE, comment});
        RecordingSink withSegments;
        encodeJpegRows(*rowsOf(&noise), 100, progressive, carried, withSegments);
        QCOMPARE(withSegments.writes, 1);
        QVERIFY(withSegments.data == encodeJpegRows(*rowsOf(&noise), 100, progressive, carried));
        const std::size_t segmentsSize = 6 * (65533 + 4);
        QCOMPARE(withSegments.data.size(), expected.size() + segmentsSize);
        QVERIFY(decodeJpeg(withSegments.data).raster.pixels ==
                decodeJpeg(fromQ(expected)).raster.pixels);
    }

    // A source found damaged half-way leaves the sink untouched: no part of
    // a file reaches it.
    void damagedSourceWritesNothing_data() {
        QTest::addColumn<int>("goodRows");
        QTest::newRow("first row") << 0;
        QTest::newRow("half-way") << 205;
        QTest::newRow("last row") << 410;
    }
    void damagedSourceWritesNothing() {
        QFETCH(int, goodRows);
        const Raster noise = noiseRaster(613, 411, 6);
        FailingRows rows(noise, goodRows);
        RecordingSink sink;
        bool damaged = false;
        try {
            encodeJpegRows(rows, 75, false, {}, sink);
        } catch (const DecodeError &) {
            damaged = true;
        }
        QVERIFY(damaged);
        QCOMPARE(sink.writes, 0);
    }

    // Alpha never reaches the file: a transparent pixel keeps its colour.
    void encoderIgnoresAlpha() {
        Raster translucent = photo_;
        for (std::size_t i = 3; i < translucent.pixels.size(); i += 4)
            translucent.pixels[i] = uint8_t(i * 7);
        QVERIFY(encodeJpeg(translucent, 80, false) == encodeJpeg(photo_, 80, false));
    }

    void encoderRejectsSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("0 x 0") << 0 << 0;
        QTest::newRow("0 x 5") << 0 << 5;
        QTest::newRow("5 x 0") << 5 << 0;
        QTest::newRow("65501 x 1") << 65501 << 1;
        QTest::newRow("1 x 65501") << 1 << 65501;
    }
    void encoderRejectsSize() {
        QFETCH(int, width);
        QFETCH(int, height);
        const Raster r = Raster::allocate(width, height);
        QCOMPARE(errorOf([&] { encodeJpeg(r, 75, false); }), QStringLiteral("JPEG error"));
        QCOMPARE(errorOf([&] { encodeJpeg(r, 75, true); }), QStringLiteral("JPEG error"));
    }

    void encoderAcceptsLargestSide() {
        const Raster r = Raster::allocate(65500, 1);
        const Bytes out = encodeJpeg(r, 75, false);
        const DecodedJpeg back = decodeJpeg(out);
        QCOMPARE(back.raster.width, 65500);
        QCOMPARE(back.raster.height, 1);
    }

    // Files made by cjpeg decode to djpeg's pixels, exactly; the progressive
    // flag is true whenever a scan does not hold every component.
    void decoderMatchesDjpeg_data() {
        QTest::addColumn<QStringList>("cjpegArgs");
        QTest::addColumn<QStringList>("djpegArgs");
        QTest::addColumn<bool>("progressive");
        const QStringList none;
        QTest::newRow("baseline 4:2:0") << QStringList{"-quality", "85"} << none << false;
        QTest::newRow("baseline 4:2:2") << QStringList{"-sample", "2x1"} << none << false;
        QTest::newRow("baseline 4:4:4")
            << QStringList{"-sample", "1x1", "-quality", "95"} << none << false;
        QTest::newRow("RGB colour space") << QStringList{"-rgb"} << none << false;
        QTest::newRow("restart markers") << QStringList{"-restart", "1"} << none << false;
        QTest::newRow("optimized Huffman") << QStringList{"-optimize"} << none << false;
        QTest::newRow("arithmetic coding") << QStringList{"-arithmetic"} << none << false;
        QTest::newRow("progressive") << QStringList{"-progressive"} << none << true;
        QTest::newRow("progressive arithmetic")
            << QStringList{"-progressive", "-arithmetic"} << none << true;
        QTest::newRow("sequential non-interleaved")
            << QStringList{"-scans", "SCRIPT"} << none << true;
        QTest::newRow("grayscale")
            << QStringList{"-grayscale"} << QStringList{"-colors", "236"} << false;
        QTest::newRow("grayscale progressive")
            << QStringList{"-grayscale", "-progressive"} << QStringList{"-colors", "236"} << true;
    }
    void decoderMatchesDjpeg() {
        QFETCH(QStringList, cjpegArgs);
        QFETCH(QStringList, djpegArgs);
        QFETCH(bool, progressive);
        cjpegArgs.replaceInStrings("SCRIPT", scanScript_);
        const QByteArray file = cjpeg(cjpegArgs, photoPpm_, "source.jpg");
        QVERIFY(!file.isEmpty());
        const QString pnm = path("djpeg.pnm");
        const QString err =
            runTool("djpeg", QStringList(djpegArgs) << "-pnm"
                                                    << "-outfile" << pnm << path("source.jpg"));
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const auto expected = parsePnm(readAll(pnm));
        QVERIFY(expected.has_value());

        const DecodedJpeg d = decodeJpeg(fromQ(file));
        QCOMPARE(d.progressive, progressive);
        QCOMPARE(d.raster.width, photo_.width);
        QCOMPARE(d.raster.height, photo_.height);
        QVERIFY(d.raster.pixels == expected->pixels);
    }

    // Grayscale goes through the 236-colour quantizer: equal channels, each
    // one of its levels j * 255 / 235 (rounded), and dithering uses many.
    void grayscaleUsesQuantizerLevels() {
        const QByteArray file = cjpeg({"-grayscale"}, photoPpm_, "gray.jpg");
        QVERIFY(!file.isEmpty());
        const DecodedJpeg d = decodeJpeg(fromQ(file));
        std::set<int> levels;
        for (int j = 0; j < 236; ++j) levels.insert((j * 255 + 117) / 235);
        std::set<int> seen;
        for (std::size_t i = 0; i < d.raster.pixels.size(); i += 4) {
            const uint8_t *p = &d.raster.pixels[i];
            QVERIFY(p[0] == p[1] && p[1] == p[2] && p[3] == 255);
            QVERIFY2(levels.count(p[0]) == 1, qPrintable(QString::number(p[0])));
            seen.insert(p[0]);
        }
        QVERIFY(seen.size() > 50);
    }

    // The dithering of grayscale files is libjpeg's to the bit, as djpeg
    // applies it: errors carried right and down in serpentine order across
    // rows, strips and picture edges, for values on and between the levels.
    void grayscaleDitherMatchesDjpeg_data() {
        QTest::addColumn<Raster>("picture");
        QTest::addColumn<QStringList>("cjpegArgs");
        const QStringList q100{"-grayscale", "-quality", "100"};
        const auto flat = [](int32_t w, int32_t h, uint8_t v) {
            Raster r = Raster::allocate(w, h);
            std::fill(r.pixels.begin(), r.pixels.end(), v);
            return r;
        };
        const auto checker = [](int32_t w, int32_t h) {
            Raster r = Raster::allocate(w, h);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    std::fill_n(r.row(y) + 4 * x, 4, uint8_t((x + y) % 2 ? 255 : 0));
            return r;
        };
        QTest::newRow("noise 613x411") << noiseRaster(613, 411, 8) << q100;
        QTest::newRow("noise at q1 300x200")
            << noiseRaster(300, 200, 12) << QStringList{"-grayscale", "-quality", "1"};
        QTest::newRow("checkerboard 0/255 31x29") << checker(31, 29) << q100;
        QTest::newRow("noise progressive 95x260")
            << noiseRaster(95, 260, 9) << (QStringList(q100) << "-progressive");
        QTest::newRow("photo 197x131") << photo_ << QStringList{"-grayscale"};
        QTest::newRow("between two levels 64x37") << flat(64, 37, 19) << q100;
        QTest::newRow("white 40x40") << flat(40, 40, 255) << q100;
        QTest::newRow("one column 1x300") << noiseRaster(1, 300, 10) << q100;
        QTest::newRow("one row 500x1") << noiseRaster(500, 1, 11) << q100;
    }
    void grayscaleDitherMatchesDjpeg() {
        QFETCH(Raster, picture);
        QFETCH(QStringList, cjpegArgs);
        const QString source = path("gray-source.ppm");
        QVERIFY(writeAll(source, ppm(picture)));
        const QByteArray file = cjpeg(cjpegArgs, source, "gray.jpg");
        QVERIFY(!file.isEmpty());
        const QString pnm = path("gray.pnm");
        const QString err =
            runTool("djpeg", {"-colors", "236", "-pnm", "-outfile", pnm, path("gray.jpg")});
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const auto expected = parsePnm(readAll(pnm));
        QVERIFY(expected.has_value());
        const DecodedJpeg d = decodeJpeg(fromQ(file));
        QCOMPARE(d.raster.width, picture.width);
        QCOMPARE(d.raster.height, picture.height);
        QVERIFY(d.raster.pixels == expected->pixels);
    }

    // CMYK and YCCK files store inverted CMYK: each colour is its byte
    // times the fourth byte over 255, rounded, on the bytes as libjpeg
    // delivers them.
    void cmykRule_data() {
        QTest::addColumn<QList<int>>("cmyk");
        QTest::addColumn<QList<int>>("rgb");
        QTest::newRow("red") << QList<int>{255, 0, 0, 255} << QList<int>{255, 0, 0};
        QTest::newRow("gray 128") << QList<int>{255, 255, 255, 128} << QList<int>{128, 128, 128};
        QTest::newRow("white") << QList<int>{255, 255, 255, 255} << QList<int>{255, 255, 255};
        QTest::newRow("black") << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0};
        QTest::newRow("dark brown") << QList<int>{200, 100, 50, 30} << QList<int>{24, 12, 6};
        QTest::newRow("light, half black")
            << QList<int>{250, 240, 230, 100} << QList<int>{98, 94, 90};
        QTest::newRow("k only") << QList<int>{0, 0, 0, 200} << QList<int>{0, 0, 0};
    }
    void cmykRule() {
        QFETCH(QList<int>, cmyk);
        QFETCH(QList<int>, rgb);
        const uint8_t pixel[4] = {uint8_t(cmyk[0]), uint8_t(cmyk[1]), uint8_t(cmyk[2]),
                                  uint8_t(cmyk[3])};
        for (bool ycck : {false, true}) {
            const DecodedJpeg d = decodeJpeg(encodeCmyk(pixel, 16, ycck));
            QCOMPARE(d.raster.width, 16);
            QVERIFY(!d.progressive);
            for (std::size_t i = 0; i < d.raster.pixels.size(); i += 4) {
                const uint8_t *p = &d.raster.pixels[i];
                for (int c = 0; c < 3; ++c) {
                    QVERIFY2(std::abs(p[c] - rgb[c]) <= 2,
                             qPrintable(QStringLiteral("%1 channel %2: %3")
                                            .arg(ycck ? "YCCK" : "CMYK")
                                            .arg(c)
                                            .arg(p[c])));
                }
                QCOMPARE(p[3], uint8_t(255));
            }
        }
    }

    // A photo ImageMagick turned into CMYK (Adobe's inverted CMYK), and the
    // same ink stored as YCCK, come out within 3 % RMSE of ImageMagick's
    // own rendering of the file in sRGB.
    void cmykLikeImageMagick_data() {
        QTest::addColumn<bool>("ycck");
        QTest::newRow("CMYK") << false;
        QTest::newRow("YCCK") << true;
    }
    void cmykLikeImageMagick() {
        QFETCH(bool, ycck);
        if (QStandardPaths::findExecutable("convert").isEmpty())
            QSKIP("convert not found (package imagemagick)");
        QTemporaryDir dir;
        const QString photoPath = dir.filePath("photo.ppm");
        const QString cmykPath = dir.filePath("cmyk.jpg");
        const QString refPath = dir.filePath("ref.ppm");
        QVERIFY(writeAll(photoPath, ppm(pixtrim::testsupport::makePhotoLike(160, 120, 6))));
        QString err =
            runTool("convert", {photoPath, "-colorspace", "CMYK", "-quality", "95", cmykPath});
        QVERIFY2(err.isEmpty(), qPrintable(err));
        Bytes file = fromQ(readAll(cmykPath));
        if (ycck) {
            int w = 0, h = 0;
            const std::vector<JSAMPLE> ink = decodeCmykBytes(file, w, h);
            file = encodeCmykPicture(ink, w, h, true);
            QVERIFY(writeAll(cmykPath, toQ(file)));
        }
        err = runTool("convert", {cmykPath, "-colorspace", "sRGB", "-depth", "8", refPath});
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const std::optional<Raster> ref = parsePnm(readAll(refPath));
        QVERIFY(ref);
        const DecodedJpeg ours = decodeJpeg(file);
        QCOMPARE(ours.raster.width, ref->width);
        QCOMPARE(ours.raster.height, ref->height);
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < ref->pixels.size(); i += 4) {
            for (int c = 0; c < 3; ++c, ++n) {
                const double d = double(ours.raster.pixels[i + c]) - ref->pixels[i + c];
                sum += d * d;
            }
        }
        const double rmsePercent = std::sqrt(sum / double(n)) / 255.0 * 100.0;
        qInfo("%s: %.2f %% RMSE against ImageMagick", ycck ? "YCCK" : "CMYK", rmsePercent);
        QVERIFY2(rmsePercent < 3.0, qPrintable(QString::number(rmsePercent)));
    }

    // A cut file decodes as far as libjpeg's recovery carries it; a file cut
    // before its first scan has no image and fails.
    void truncated_data() {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("baseline at 50%") << false << 50 << true;
        QTest::newRow("baseline at 90%") << false << 90 << true;
        QTest::newRow("progressive at 30%") << true << 30 << true;
        QTest::newRow("progressive at 70%") << true << 70 << true;
        QTest::newRow("header only") << false << 2 << false;
    }
    void truncated() {
        QFETCH(bool, progressive);
        QFETCH(int, percent);
        QFETCH(bool, decodes);
        Bytes file = encodeJpeg(photo_, 75, progressive);
        const std::size_t full = file.size();
        file.resize(full * percent / 100);
        if (!decodes) {
            QCOMPARE(errorOf([&] { decodeJpeg(file); }), QStringLiteral("JPEG error"));
            return;
        }
        const DecodedJpeg d = decodeJpeg(file);
        QCOMPARE(d.raster.width, photo_.width);
        QCOMPARE(d.raster.height, photo_.height);
        QCOMPARE(d.progressive, progressive);
        // and the result encodes normally
        QVERIFY(!encodeJpeg(d.raster, 75, d.progressive).empty());
    }

    void rejectsNonJpeg_data() {
        QTest::addColumn<QByteArray>("data");
        Bytes png = testsupport::makePng(photo_, testsupport::PngFormat::Rgb8);
        QTest::newRow("PNG data") << toQ(png);
        QTest::newRow("text") << QByteArray("hello, this is not a picture\n");
        QTest::newRow("one byte") << QByteArray("\xFF", 1);
        QTest::newRow("SOI only") << QByteArray("\xFF\xD8", 2);
        QTest::newRow("SOI then EOI") << QByteArray("\xFF\xD8\xFF\xD9", 4);
        // 2 components have no colour meaning: failed rather than guessed.
        QTest::newRow("two components") << toQ(encodeTwoComponents(16));
        Bytes bad = encodeJpeg(photo_, 75, false);
        // The SOF0 marker's precision byte: 8 -> 9 bits.
        for (std::size_t i = 2; i + 4 < bad.size(); ++i) {
            if (bad[i] == 0xFF && bad[i + 1] == 0xC0) {
                bad[i + 4] = 9;
                break;
            }
        }
        QTest::newRow("precision 9") << toQ(bad);
    }
    void rejectsNonJpeg() {
        QFETCH(QByteArray, data);
        QCOMPARE(errorOf([&] { decodeJpeg(fromQ(data)); }), QStringLiteral("JPEG error"));
    }

    void headerLimitForBoundedCallers() {
        const Bytes file = encodeJpeg(photo_, 75, false);
        const auto pixels = uint64_t(photo_.width) * uint64_t(photo_.height);
        QCOMPARE(decodeJpeg(file, pixels).raster.width, photo_.width);
        QCOMPARE(errorOf([&] { decodeJpeg(file, pixels - 1); }), QStringLiteral("JPEG error"));
    }

    // The job's decode (openJpegRows) takes no damaged decoding for the
    // picture: coded data found missing or damaged fails it, where
    // decodeJpeg fills in what libjpeg's recovery gives. A frame header
    // naming a far smaller picture than the file holds is such damage; a few
    // stray bytes before the end marker are common and harmless.
    void damagedCodedData_data() {
        QTest::addColumn<int>("side");     // the frame's patched width and height, 0: as is
        QTest::addColumn<int>("padding");  // stray bytes put before the end marker
        QTest::addColumn<int>("cutAt");    // percent of the file kept, 100: all
        QTest::addColumn<int>("strayAt");  // percent where two stray bytes FF 01 go in, 0: none
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<bool>("decodes");  // through openJpegRows
        QTest::newRow("frame says 8x8 of 320x240") << 8 << 0 << 100 << 0 << false << false;
        QTest::newRow("frame says 1x1 of 320x240") << 1 << 0 << 100 << 0 << false << false;
        QTest::newRow("3 stray bytes before the end marker") << 0 << 3 << 100 << 0 << false << true;
        QTest::newRow("4000 stray bytes before the end marker")
            << 0 << 4000 << 100 << 0 << false << true;
        QTest::newRow("5000 stray bytes before the end marker")
            << 0 << 5000 << 100 << 0 << false << false;
        QTest::newRow("cut at 60%") << 0 << 0 << 60 << 0 << false << false;
        QTest::newRow("progressive cut at 60%") << 0 << 0 << 60 << 0 << true << false;
        QTest::newRow("two stray bytes in the coded data") << 0 << 0 << 100 << 50 << false << false;
        QTest::newRow("intact") << 0 << 0 << 100 << 0 << false << true;
        QTest::newRow("intact progressive") << 0 << 0 << 100 << 0 << true << true;
    }
    void damagedCodedData() {
        QFETCH(int, side);
        QFETCH(int, padding);
        QFETCH(int, cutAt);
        QFETCH(int, strayAt);
        QFETCH(bool, progressive);
        QFETCH(bool, decodes);
        Bytes file = encodeJpeg(pixtrim::testsupport::makePhotoLike(320, 240, 9), 90, progressive);
        if (side > 0) {
            const std::size_t sof = findMarker(file, 0xC0, 2);
            QVERIFY(sof + 8 < file.size());
            file[sof + 5] = file[sof + 7] = static_cast<uint8_t>(side >> 8);
            file[sof + 6] = file[sof + 8] = static_cast<uint8_t>(side);
        }
        file.insert(file.end() - 2, static_cast<std::size_t>(padding), uint8_t{0x55});
        if (strayAt > 0) {
            const auto at = file.begin() + static_cast<std::ptrdiff_t>(file.size() * strayAt / 100);
            file.insert(at, {0xFF, 0x01});
        }
        file.resize(file.size() * static_cast<std::size_t>(cutAt) / 100);
        const QString error = errorOf([&] {
            JpegRowsOpened opened = openJpegRows(file);
            readWholePicture(*opened.rows);
        });
        QCOMPARE(error,
                 decodes ? QStringLiteral("(no error)") : QStringLiteral("Corrupt JPEG data"));
        // The lenient decode still gives the picture libjpeg recovers.
        if (side == 0) QCOMPARE(decodeJpeg(file).raster.width, 320);
    }

    // Every scan of a progressive file is another pass over the whole image:
    // more than 500 make it a damaged file, not minutes of work.
    void scanLimit_data() {
        QTest::addColumn<int>("extraScans");  // copies of the first scan added
        QTest::addColumn<bool>("decodes");
        QTest::newRow("500 scans in all") << 500 - scanCount(progressiveSmall()) << true;
        QTest::newRow("501 scans in all") << 501 - scanCount(progressiveSmall()) << false;
        QTest::newRow("10000 scans in all") << 10000 - scanCount(progressiveSmall()) << false;
    }
    void scanLimit() {
        QFETCH(int, extraScans);
        QFETCH(bool, decodes);
        Bytes file = progressiveSmall();
        // The first scan (the DC scan): from its SOS marker to the next marker.
        const std::size_t sos = findMarker(file, 0xDA, 2);
        std::size_t end = sos + 2;
        while (end + 1 < file.size() &&
               !(file[end] == 0xFF && file[end + 1] != 0 && (file[end + 1] & 0xF8) != 0xD0))
            ++end;
        const Bytes scan(file.begin() + sos, file.begin() + end);
        for (int i = 0; i < extraScans; ++i)
            file.insert(file.begin() + end, scan.begin(), scan.end());
        if (decodes) {
            QCOMPARE(decodeJpeg(file).raster.width, 16);
        } else {
            QCOMPARE(errorOf([&] { decodeJpeg(file); }), QStringLiteral("JPEG error"));
        }
    }

    // Fatal errors in one thread leave the others' decodes untouched.
    void concurrentDecodes() {
        const Bytes good = encodeJpeg(photo_, 75, true);
        const Bytes reference = decodeJpeg(good).raster.pixels;
        const Bytes bad(good.begin(), good.begin() + 100);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 10; ++i) {
                    try {
                        if (decodeJpeg(good).raster.pixels != reference) ++failures;
                    } catch (...) {
                        ++failures;
                    }
                    try {
                        decodeJpeg(bad);
                        ++failures;
                    } catch (const ImageError &) {
                    }
                }
            });
        }
        for (auto &t : threads) t.join();
        QCOMPARE(failures.load(), 0);
    }

    void emptyFileLoadsAsNothing() {
        const QString empty = path("empty.jpg");
        QVERIFY(writeAll(empty, QByteArray()));
        JpegImage image;
        image.loadFromFile(empty.toStdString());
        QCOMPARE(image.width(), 0);
        QCOMPARE(image.height(), 0);
        QVERIFY(!image.progressive());
    }

    // The object keeps the source's progressive flag through a copy to the
    // bitmap and back, and saves exactly the encoder's bytes in one piece.
    void imageObjectRoundTrip() {
        const QString source = path("round.jpg");
        QVERIFY(writeAll(source, toQ(encodeJpeg(photo_, 90, true))));
        JpegImage jpeg;
        jpeg.loadFromFile(source.toStdString());
        QVERIFY(jpeg.progressive());
        QCOMPARE(jpeg.width(), photo_.width);
        BitmapImage bitmap;
        bitmap.assign(jpeg);
        jpeg.setQuality(60);
        jpeg.assign(bitmap);
        QVERIFY(jpeg.progressive());
        QCOMPARE(jpeg.quality(), uint8_t(60));

        RecordingSink sink;
        jpeg.saveToStream(sink);
        QCOMPARE(sink.writes, 1);
        QVERIFY(sink.data == encodeJpeg(jpeg.raster(), 60, true));
        QVERIFY(decodeJpeg(sink.data).progressive);
    }

    void failedSaveWritesNothing() {
        JpegImage empty;
        RecordingSink sink;
        QCOMPARE(errorOf([&] { empty.saveToStream(sink); }), QStringLiteral("JPEG error"));
        QCOMPARE(sink.writes, 0);
        QVERIFY(sink.data.empty());
    }
};

QTEST_GUILESS_MAIN(TestJpegCodec)
#include "tst_jpeg_codec.moc"
