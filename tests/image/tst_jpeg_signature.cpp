// Our own JPEG output told from its headers: files of our encoder at the
// quality asked for are recognised, at any size and picture; at another
// quality, with other settings (cjpeg's options), with other segments or
// other bytes around the picture, they are not; cut files never are, and
// nothing is read outside the file.

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "image/jpeg_codec.h"
#include "image/jpeg_signature.h"
#include "image/own_jpeg.h"
#include "jpeg_containers.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

using Bytes = std::vector<uint8_t>;

// What is done to the encoded file before it is checked.
enum class Edit {
    None,
    ExifSegment,         // an APP1 "Exif" segment after SOI
    Comment,             // a COM segment after SOI
    Density72,           // the JFIF segment says 72 dots per inch
    TrailingBytes,       // 16 bytes after EOI
    NoEoi,               // the last two bytes cut
    FirstScansOnly,      // the file ends after its fifth scan's data, with EOI
    ZeroHeight,          // the frame's height is 0
    CarriedAfterApp0,    // a photo's ICC, EXIF, XMP, IPTC and COM right after APP0
    OtherAfterApp0,      // an APP3 segment right after APP0
    CommentAfterTables,  // a COM segment between the tables and the frame
};

}  // namespace

Q_DECLARE_METATYPE(Edit)

namespace {

// Offset of the first FF `code` at or after `from`; the size when none.
std::size_t findMarker(const Bytes &file, uint8_t code, std::size_t from) {
    for (std::size_t i = from; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    return file.size();
}

void applyEdit(Bytes &file, Edit edit) {
    switch (edit) {
        case Edit::None:
            break;
        case Edit::ExifSegment: {
            const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0};
            file = testsupport::insertAfterSoi(file, testsupport::jpegSegment(0xE1, exif));
            break;
        }
        case Edit::Comment:
            file = testsupport::insertAfterSoi(file, testsupport::jpegSegment(0xFE, {'h', 'i'}));
            break;
        case Edit::Density72: {
            // APP0: FF E0, length, "JFIF\0", version (2), units, Xdensity, Ydensity.
            const std::size_t app0 = findMarker(file, 0xE0, 2);
            QVERIFY(app0 + 18 <= file.size());
            file[app0 + 11] = 1;
            file[app0 + 13] = 72;
            file[app0 + 15] = 72;
            break;
        }
        case Edit::TrailingBytes:
            file.resize(file.size() + 16, 0x20);
            break;
        case Edit::NoEoi:
            file.resize(file.size() - 2);
            break;
        case Edit::FirstScansOnly: {
            // FF DA never occurs inside coded data (an FF there is followed by 0).
            std::size_t sos = 0;
            for (int n = 0; n < 6; ++n) sos = findMarker(file, 0xDA, sos + 2);
            QVERIFY(sos < file.size());
            file.resize(sos);
            file.insert(file.end(), {0xFF, 0xD9});
            break;
        }
        case Edit::CarriedAfterApp0:
        case Edit::OtherAfterApp0: {
            using namespace testsupport;
            const ByteVector segments =
                edit == Edit::OtherAfterApp0
                    ? jpegSegment(0xE3, {1, 2, 3})
                    : concatBytes(
                          {jpegSegment(0xE2,
                                       textBytes(std::string_view("ICC_PROFILE\0\1\1abc", 15))),
                           jpegSegment(0xE1, textBytes(std::string_view("Exif\0\0II*\0", 10))),
                           xmpSegment("<x/>"),
                           jpegSegment(0xED, textBytes(std::string_view("Photoshop 3.0\0", 14))),
                           jpegSegment(0xFE, {'h', 'i'})});
            file.insert(file.begin() + 20, segments.begin(), segments.end());
            break;
        }
        case Edit::CommentAfterTables: {
            const std::size_t sof = std::min(findMarker(file, 0xC0, 2), findMarker(file, 0xC2, 2));
            const testsupport::ByteVector comment = testsupport::jpegSegment(0xFE, {'h', 'i'});
            file.insert(file.begin() + std::ptrdiff_t(sof), comment.begin(), comment.end());
            break;
        }
        case Edit::ZeroHeight: {
            const std::size_t sof = std::min(findMarker(file, 0xC0, 2), findMarker(file, 0xC2, 2));
            QVERIFY(sof + 9 <= file.size());
            file[sof + 5] = 0;
            file[sof + 6] = 0;
            break;
        }
    }
}

QByteArray ppm(const Raster &r) {
    QByteArray out = QByteArrayLiteral("P6\n") + QByteArray::number(r.width) + ' ' +
                     QByteArray::number(r.height) + "\n255\n";
    for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
        out.append(char(r.pixels[i])).append(char(r.pixels[i + 1])).append(char(r.pixels[i + 2]));
    }
    return out;
}

bool writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The sequence of jpeg_simple_progression for YCbCr, written out: a script
// file with these lines gives our encoder's own scans.
const char *const kOurScans =
    "0,1,2: 0-0, 0, 1;\n0: 1-5, 0, 2;\n2: 1-63, 0, 1;\n1: 1-63, 0, 1;\n"
    "0: 6-63, 0, 2;\n0: 1-63, 2, 1;\n0,1,2: 0-0, 1, 0;\n2: 1-63, 1, 0;\n"
    "1: 1-63, 1, 0;\n0: 1-63, 1, 0;\n";
// The same bands split elsewhere.
const char *const kOtherBands =
    "0,1,2: 0-0, 0, 1;\n0: 1-9, 0, 2;\n2: 1-63, 0, 1;\n1: 1-63, 0, 1;\n"
    "0: 10-63, 0, 2;\n0: 1-63, 2, 1;\n0,1,2: 0-0, 1, 0;\n2: 1-63, 1, 0;\n"
    "1: 1-63, 1, 0;\n0: 1-63, 1, 0;\n";
// Our scans with the two chroma AC scans in the other order.
const char *const kOtherOrder =
    "0,1,2: 0-0, 0, 1;\n0: 1-5, 0, 2;\n1: 1-63, 0, 1;\n2: 1-63, 0, 1;\n"
    "0: 6-63, 0, 2;\n0: 1-63, 2, 1;\n0,1,2: 0-0, 1, 0;\n2: 1-63, 1, 0;\n"
    "1: 1-63, 1, 0;\n0: 1-63, 1, 0;\n";

}  // namespace

class TestJpegSignature : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // The picture encoded by cjpeg with `args`; "%scans:NAME" names one of
    // the scan scripts above.
    Bytes cjpeg(const Raster &picture, QStringList args) {
        const QString exe = QStandardPaths::findExecutable("cjpeg");
        if (exe.isEmpty()) {
            qWarning("cjpeg not found (package libjpeg-turbo-progs)");
            return {};
        }
        const QString in = dir_.filePath("in.ppm"), out = dir_.filePath("out.jpg");
        if (!writeAll(in, ppm(picture))) return {};
        for (QString &a : args) {
            if (!a.startsWith("%scans:")) continue;
            const QString name = a.mid(7);
            const char *script = name == "ours"    ? kOurScans
                                 : name == "bands" ? kOtherBands
                                                   : kOtherOrder;
            a = dir_.filePath(name + ".scans");
            if (!writeAll(a, script)) return {};
        }
        QProcess p;
        p.start(exe, QStringList(args) << "-outfile" << out << in);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            qWarning("cjpeg failed: %s", p.readAllStandardError().constData());
            return {};
        }
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = f.readAll();
        return Bytes(bytes.begin(), bytes.end());
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void recognition_data() {
        QTest::addColumn<QStringList>("cjpegArgs");  // empty: our encoder
        QTest::addColumn<int>("quality");            // of our encoder
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("checkedAt");
        QTest::addColumn<bool>("recognised");

        const QStringList ours;
        const QSize photo(240, 160);
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        // Rates 25 and 40: qualities 75 and 60, each at its own and the other.
        for (const bool progressive : {false, true}) {
            const char *mode = progressive ? "progressive" : "baseline";
            for (const int q : {75, 60}) {
                for (const int at : {75, 60}) {
                    QTest::addRow("%s q%d checked at %d", mode, q, at)
                        << ours << q << progressive << photo << Edit::None << at << (q == at);
                }
            }
        }
        // The signature sets aside the frame's size and the picture; our
        // reference is a 16x16 grey picture.
        row("baseline 1x1") << ours << 75 << false << QSize(1, 1) << Edit::None << 75 << true;
        row("baseline 1001x667") << ours << 75 << false << QSize(1001, 667) << Edit::None << 75
                                 << true;
        row("progressive 1x1") << ours << 75 << true << QSize(1, 1) << Edit::None << 75 << true;
        row("progressive 33x17") << ours << 75 << true << QSize(33, 17) << Edit::None << 75 << true;
        row("progressive 1001x667")
            << ours << 60 << true << QSize(1001, 667) << Edit::None << 60 << true;
        // Rate 100 asks for quality 0, which the encoder writes as 1.
        row("quality 0 written as 1") << ours << 1 << false << photo << Edit::None << 0 << true;
        row("quality 100") << ours << 100 << true << photo << Edit::None << 100 << true;

        // The same headers from another writer are ours; other settings are not.
        row("cjpeg, same settings")
            << QStringList{"-quality", "75"} << 0 << false << photo << Edit::None << 75 << true;
        row("cjpeg progressive, same settings") << QStringList{"-quality", "75", "-progressive"}
                                                << 0 << true << photo << Edit::None << 75 << true;
        row("cjpeg, our scans as a script")
            << QStringList{"-quality", "75", "-scans", "%scans:ours"} << 0 << true << photo
            << Edit::None << 75 << true;
        // Our optimized coding's headers: the tables are the picture's.
        row("optimized Huffman tables") << QStringList{"-quality", "75", "-optimize"} << 0 << false
                                        << photo << Edit::None << 75 << true;
        row("4:4:4 sampling") << QStringList{"-quality", "75", "-sample", "1x1"} << 0 << false
                              << photo << Edit::None << 75 << false;
        row("4:2:2 sampling") << QStringList{"-quality", "75", "-sample", "2x1"} << 0 << false
                              << photo << Edit::None << 75 << false;
        row("progressive 4:4:4") << QStringList{"-quality", "75", "-progressive", "-sample", "1x1"}
                                 << 0 << true << photo << Edit::None << 75 << false;
        // Our one-component coding of a grey picture, tables set aside.
        row("grayscale") << QStringList{"-quality", "75", "-grayscale"} << 0 << false << photo
                         << Edit::None << 75 << true;
        row("grayscale, other quality") << QStringList{"-quality", "60", "-grayscale"} << 0 << false
                                        << photo << Edit::None << 75 << false;
        row("grayscale 2x2 sampling")
            << QStringList{"-quality", "75", "-grayscale", "-sample", "2x2"} << 0 << false << photo
            << Edit::None << 75 << false;
        row("progressive grayscale") << QStringList{"-quality", "75", "-grayscale", "-progressive"}
                                     << 0 << true << photo << Edit::None << 75 << true;
        row("restart interval") << QStringList{"-quality", "75", "-restart", "1"} << 0 << false
                                << photo << Edit::None << 75 << false;
        row("progressive with restart interval")
            << QStringList{"-quality", "75", "-progressive", "-restart", "1"} << 0 << true << photo
            << Edit::None << 75 << false;
        row("scan script, other bands") << QStringList{"-quality", "75", "-scans", "%scans:bands"}
                                        << 0 << true << photo << Edit::None << 75 << false;
        row("scan script, other order") << QStringList{"-quality", "75", "-scans", "%scans:order"}
                                        << 0 << true << photo << Edit::None << 75 << false;
        // cjpeg limits the tables to 8 bits only with -baseline, as we do.
        row("cjpeg q10 -baseline") << QStringList{"-quality", "10", "-baseline"} << 0 << false
                                   << photo << Edit::None << 10 << true;
        row("16-bit quantization tables")
            << QStringList{"-quality", "10"} << 0 << false << photo << Edit::None << 10 << false;
        row("arithmetic coding") << QStringList{"-quality", "75", "-arithmetic"} << 0 << false
                                 << photo << Edit::None << 75 << false;

        // Our bytes with something changed around the picture.
        row("EXIF segment before APP0")
            << ours << 75 << false << photo << Edit::ExifSegment << 75 << false;
        row("comment before APP0") << ours << 75 << true << photo << Edit::Comment << 75 << false;
        // A photo's own segments that a new file carries after its JFIF
        // header: still our output.
        row("baseline with carried segments")
            << ours << 75 << false << photo << Edit::CarriedAfterApp0 << 75 << true;
        row("progressive with carried segments")
            << ours << 75 << true << photo << Edit::CarriedAfterApp0 << 75 << true;
        row("carried segments, other quality")
            << ours << 75 << false << photo << Edit::CarriedAfterApp0 << 60 << false;
        row("APP3 after APP0") << ours << 75 << false << photo << Edit::OtherAfterApp0 << 75
                               << true;
        row("comment after the tables")
            << ours << 75 << false << photo << Edit::CommentAfterTables << 75 << false;
        row("JFIF density") << ours << 75 << false << photo << Edit::Density72 << 75 << false;
        row("bytes after EOI") << ours << 75 << false << photo << Edit::TrailingBytes << 75
                               << false;
        row("baseline without EOI") << ours << 75 << false << photo << Edit::NoEoi << 75 << false;
        row("progressive without EOI") << ours << 75 << true << photo << Edit::NoEoi << 75 << false;
        row("progressive, first five scans")
            << ours << 75 << true << photo << Edit::FirstScansOnly << 75 << false;
        row("frame height 0") << ours << 75 << false << photo << Edit::ZeroHeight << 75 << false;
    }

    void recognition() {
        QFETCH(QStringList, cjpegArgs);
        QFETCH(int, quality);
        QFETCH(bool, progressive);
        QFETCH(QSize, size);
        QFETCH(Edit, edit);
        QFETCH(int, checkedAt);
        QFETCH(bool, recognised);

        const Raster picture = testsupport::makePhotoLike(size.width(), size.height(), 5);
        Bytes file = cjpegArgs.isEmpty() ? encodeJpeg(picture, quality, progressive)
                                         : cjpeg(picture, cjpegArgs);
        QVERIFY(!file.empty());
        applyEdit(file, edit);
        if (QTest::currentTestFailed()) return;

        const auto frame = recogniseOwnJpeg(file, checkedAt);
        QCOMPARE(frame.has_value(), recognised);
        if (frame) {
            QCOMPARE(frame->width, size.width());
            QCOMPARE(frame->height, size.height());
            QCOMPARE(frame->progressive, progressive);
        }
    }

    // Every coding of ours is recognised at its quality, and only there;
    // only the standard tables are told as such (a lossless transcode would
    // still shrink that file).
    void ownCodings_data() {
        QTest::addColumn<bool>("optimize");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<int>("checkedAt");
        QTest::addColumn<bool>("recognised");
        QTest::addColumn<bool>("standardTables");
        for (const int at : {75, 60}) {
            const bool same = at == 75;
            QTest::addRow("standard, at %d", at) << false << false << false << at << same << same;
            QTest::addRow("optimized, at %d", at) << true << false << false << at << same << false;
            QTest::addRow("optimized grey, at %d", at)
                << true << false << true << at << same << false;
            QTest::addRow("progressive, at %d", at) << true << true << false << at << same << false;
            QTest::addRow("progressive grey, at %d", at)
                << true << true << true << at << same << false;
        }
    }
    void ownCodings() {
        QFETCH(bool, optimize);
        QFETCH(bool, progressive);
        QFETCH(bool, grey);
        QFETCH(int, checkedAt);
        QFETCH(bool, recognised);
        QFETCH(bool, standardTables);
        Raster picture = testsupport::makePhotoLike(203, 77, 8);
        if (grey) {
            for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
                picture.pixels[i + 1] = picture.pixels[i + 2] = picture.pixels[i];
        }
        JpegEncodeOptions options;
        options.optimize = optimize;
        options.progressive = progressive;
        options.greyAsOneComponent = true;
        const Bytes file = encodeJpeg(picture, 75, options);
        const auto own = recogniseOwnJpegCoding(file, checkedAt);
        QCOMPARE(own.has_value(), recognised);
        if (!own) return;
        QCOMPARE(own->standardTables, standardTables);
        QCOMPARE(own->frame.width, 203);
        QCOMPARE(own->frame.progressive, progressive);
        // The baseline signature with the tables set aside is the same for
        // standard and optimized tables.
        if (!progressive && !grey) {
            const auto aside =
                readJpegSignature(file, CarriedSegments::SetAside, HuffmanTables::SetAside);
            QVERIFY(aside.has_value());
            QVERIFY(hasJpegSignature(encodeJpeg(picture, 75, false), *aside,
                                     CarriedSegments::SetAside, HuffmanTables::SetAside));
            QVERIFY(!hasJpegSignature(encodeJpeg(picture, 75, false), *aside));
        }
    }

    // A job that strips metadata writes none: a file of ours that carries
    // some is not what it would write. A job that keeps it sets the
    // photo's segments aside.
    void metadataStripped_data() {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("recognised");
        QTest::newRow("baseline, nothing carried") << false << Edit::None << true;
        QTest::newRow("progressive, nothing carried") << true << Edit::None << true;
        QTest::newRow("baseline with carried segments") << false << Edit::CarriedAfterApp0 << false;
        QTest::newRow("progressive with carried segments")
            << true << Edit::CarriedAfterApp0 << false;
    }
    void metadataStripped() {
        QFETCH(bool, progressive);
        QFETCH(Edit, edit);
        QFETCH(bool, recognised);
        Bytes file = encodeJpeg(testsupport::makePhotoLike(240, 160, 5), 75, progressive);
        applyEdit(file, edit);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(recogniseOwnJpeg(file, 75, CarriedSegments::Counted).has_value(), recognised);
        QVERIFY(recogniseOwnJpeg(file, 75, CarriedSegments::SetAside));
    }

    // Every cut of a file is no complete stream: never recognised, and no
    // read outside it (the sanitizer build checks each prefix exactly).
    void cutFilesNeverMatch_data() {
        QTest::addColumn<bool>("progressive");
        QTest::newRow("baseline") << false;
        QTest::newRow("progressive") << true;
    }
    void cutFilesNeverMatch() {
        QFETCH(bool, progressive);
        const Bytes file = encodeJpeg(testsupport::makePhotoLike(40, 24, 2), 75, progressive);
        const auto signature = readJpegSignature(file);
        QVERIFY(signature);
        QVERIFY(hasJpegSignature(file, *signature));
        for (std::size_t n = 0; n < file.size(); ++n) {
            // A copy of exactly n bytes, so any read past it is caught.
            const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(n));
            QVERIFY2(!readJpegSignature(cut), qPrintable(QString::number(n)));
            QVERIFY2(!hasJpegSignature(cut, *signature), qPrintable(QString::number(n)));
            QVERIFY(!recogniseOwnJpeg(cut, 75));
        }
    }

    // The first use of a quality from several workers at once learns its
    // signature once, without a race (the thread sanitizer build checks).
    void firstUseFromSeveralThreads() {
        const Bytes file = encodeJpeg(testsupport::makePhotoLike(64, 48, 9), 33, true);
        std::atomic<int> recognised{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                if (recogniseOwnJpeg(file, 33)) ++recognised;
            });
        }
        for (std::thread &t : threads) t.join();
        QCOMPARE(recognised.load(), 4);
    }
};

QTEST_MAIN(TestJpegSignature)
#include "tst_jpeg_signature.moc"
