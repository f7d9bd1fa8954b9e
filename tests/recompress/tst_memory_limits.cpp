// Pictures that cannot fit: a job reserves its picture's memory from the
// process's budget before it allocates, waits while other jobs hold it, and
// leaves a picture that needs more than the whole budget unchanged with a
// report. The crafted files are a few bytes each and claim billions of
// pixels; the tool runs under an address-space limit, as on a small machine.

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "recompress/memory_budget.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes &b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes &b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An 8-bit run-length BMP of `side` x `side` pixels whose data is one
// end-of-bitmap code: about a kilobyte.
Bytes runLengthBmp(uint32_t side) {
    const std::size_t paletteAt = 14 + 40, dataAt = paletteAt + 256 * 4;
    Bytes b(dataAt + 2, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, static_cast<uint32_t>(dataAt));
    put32(b, 14, 40);
    put32(b, 18, side);
    put32(b, 22, side);
    put16(b, 26, 1);
    put16(b, 28, 8);
    put32(b, 30, 1);  // RLE8
    put32(b, 34, 2);
    b[dataAt + 1] = 1;  // 00 01: end of bitmap
    return b;
}

// A small JPEG whose frame header is patched to claim `side` x `side`.
Bytes patchedJpeg(uint16_t side, bool progressive) {
    Bytes jpeg = encodeJpeg(testsupport::makePhotoLike(64, 64, 1), 90, progressive);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = jpeg[i + 7] = static_cast<uint8_t>(side >> 8);
            jpeg[i + 6] = jpeg[i + 8] = static_cast<uint8_t>(side);
            break;
        }
    }
    return jpeg;
}

struct ToolRun {
    int exitCode = -1;
    QStringList lines;
};

// pixtrim-imgtool recompress FILE 25 OPTIONS... under an address-space limit.
ToolRun recompressUnderLimit(const QString &file, const QStringList &options, int limitKiB) {
    const QString tool = QStringLiteral(PIXTRIM_TOOLS_DIR) + "/pixtrim-imgtool";
    QProcess p;
    QStringList args{"-c", "ulimit -v \"$1\" && shift && exec \"$@\"",
                     "sh", QString::number(limitKiB),
                     tool, "recompress",
                     file, "25"};
    args += options;
    p.start("/bin/sh", args);
    ToolRun run;
    if (!p.waitForFinished(120000)) return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

}  // namespace

class TestMemoryLimits : public QObject {
    Q_OBJECT

private slots:
    void reservationWaitsForItsTurn();
    void craftedFilesUnderLimit_data();
    void craftedFilesUnderLimit();
};

// A reservation that does not fit waits until another is given back.
void TestMemoryLimits::reservationWaitsForItsTurn() {
    MemoryBudget budget(100);
    auto first = budget.reserve(60);
    std::atomic<bool> taken{false};
    std::thread second([&] {
        auto r = budget.reserve(50);
        taken = true;
    });
    QTest::qWait(100);
    QVERIFY(!taken);
    QCOMPARE(budget.inUse(), uint64_t{60});
    first = {};
    QTRY_VERIFY(taken.load());
    second.join();
    QCOMPARE(budget.inUse(), uint64_t{0});
}

void TestMemoryLimits::craftedFilesUnderLimit_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("output");  // SRC: the file's size

    auto bytes = [](const Bytes &b) {
        return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
    };
    const QStringList refused{"E0: Image too large: %1", "outcome: unchanged SRC -> SRC"};
    auto refusedAt = [&](const char *size) {
        return QStringList{refused[0].arg(size), refused[1]};
    };
    const QStringList none, halve{"--halve"}, optimize{"--optimize"};
    QTest::newRow("RLE bitmap claiming 60000x60000")
        << "huge.bmp" << bytes(runLengthBmp(60000)) << none << refusedAt("60000x60000");
    QTest::newRow("JPEG claiming 65500x65500")
        << "huge.jpg" << bytes(patchedJpeg(65500, false)) << none << refusedAt("65500x65500");
    QTest::newRow("progressive JPEG claiming 65500x65500, halved")
        << "huge.jpg" << bytes(patchedJpeg(65500, true)) << halve << refusedAt("65500x65500");
    // Streamed through the standard coding it would fit; optimized coding
    // holds the whole picture's coefficients, twice over while it may be
    // grey, which the budget (512 MiB) has no room for.
    QTest::newRow("JPEG claiming 10000x10000, optimized")
        << "huge.jpg" << bytes(patchedJpeg(10000, false)) << optimize << refusedAt("10000x10000");
    // The limit does not stand in the way of an ordinary photo.
    QTest::newRow("ordinary photo")
        << "photo.jpg" << bytes(encodeJpeg(testsupport::makePhotoLike(1200, 900, 2), 95, false))
        << halve << QStringList{"outcome: replaced SRC -> NEW"};
    QTest::newRow("ordinary photo, optimized")
        << "photo.jpg" << bytes(encodeJpeg(testsupport::makePhotoLike(1200, 900, 2), 95, false))
        << optimize << QStringList{"outcome: replaced SRC -> NEW"};
}

void TestMemoryLimits::craftedFilesUnderLimit() {
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, options);
    QFETCH(QStringList, output);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's shadow memory does not start under an address-space limit");
#endif

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QVERIFY(testsupport::tryWriteBytesFile(path.toStdString(), Bytes(file.begin(), file.end())));

    // 1 GiB of address space: the budget is half of it.
    const ToolRun run = recompressUnderLimit(path, options, 1024 * 1024);
    QCOMPARE(run.exitCode, 0);
    const bool replaced = output.last().startsWith("outcome: replaced");
    QString last = run.lines.value(run.lines.size() - 1);
    if (replaced) last.replace(QRegularExpression(" \\d+$"), " NEW");
    QStringList actual = run.lines;
    if (!actual.isEmpty()) actual.last() = last.replace(QString::number(file.size()), "SRC");
    QCOMPARE(actual, output);

    // Nothing else appeared beside it, and a refused file is untouched.
    const QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(entries, QStringList{name});
    if (!replaced) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), file);
    }
}

QTEST_GUILESS_MAIN(TestMemoryLimits)
#include "tst_memory_limits.moc"
