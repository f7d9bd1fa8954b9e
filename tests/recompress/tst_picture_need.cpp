// The memory a job reserves for a picture against what it allocates: every
// operator new of the job is counted while it runs (the codecs' own mallocs
// are not, so the check errs on the lenient side only for them).

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "png_writer.h"
#include "recompress/compress_job.h"
#include "recompress/picture_need.h"
#include "synthetic_photo.h"

namespace {

// Replaces the global allocation functions of the test program with counting ones and holds the
// highest live total of a dry-run job against the bytes pictureNeed() reserved for it. The
// operators below funnel into countedAlloc() and countedFree(), which share these three atomics
// and move the totals only while g_counting is set. The test takes the estimate, zeroes the
// totals, raises the flag, runs DoCompress() and lowers the flag before it reads the peak. Atomics
// keep the totals right if the job allocates on several threads.
std::atomic<bool> g_counting{false};
// Signed, because a block allocated before counting began and freed during it subtracts bytes that
// were never added.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

// Every block carries its size in front, so that a delete knows what it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Mallocs n + kHeader bytes, stores n at the front and returns the address behind it. With a
// kHeader of 16, a request for 100 bytes takes 116 and returns block + 16. The offset equals the
// strictest fundamental alignment, so the returned pointer stays as aligned as malloc's own.
void *countedAlloc(std::size_t n) noexcept {
    auto *block = static_cast<unsigned char *>(std::malloc(n + kHeader));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t *>(block) = n;
    if (g_counting.load(std::memory_order_relaxed)) {
        // fetch_add returns the total before the addition, so n is added once more to get the
        // total including this block.
        const int64_t now = g_live.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
        int64_t peak = g_peak.load();
        // A failed exchange loads the current peak into `peak`, so the loop compares again and
        // ends once a total at least as high is recorded.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return block + kHeader;
}

void countedFree(void *p) noexcept {
    if (p == nullptr) return;
    auto *block = static_cast<unsigned char *>(p) - kHeader;
    // Only the subtraction depends on the flag. The step back over the header is taken for every
    // block, counted or not.
    if (g_counting.load(std::memory_order_relaxed)) {
        g_live.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t *>(block)));
    }
    std::free(block);
}

}  // namespace

// A request for zero bytes still mallocs the header, so null here means that malloc failed.
void *operator new(std::size_t n) {
    if (void *p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) {
    if (void *p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return countedAlloc(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return countedAlloc(n); }
// The deletes must be replaced together with the news: a plain free() would get an address kHeader
// bytes past the start of the block.
void operator delete(void *p) noexcept { countedFree(p); }
void operator delete[](void *p) noexcept { countedFree(p); }
void operator delete(void *p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void *p, std::size_t) noexcept { countedFree(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { countedFree(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { countedFree(p); }

using namespace pixtrim;

namespace {

class QuietSink : public JobReportSink {
public:
    void reportError(const std::string &message) override {
        errors << QString::fromStdString(message);
    }
    void reportFinished(int32_t) override {}
    QStringList errors;
};

}  // namespace

class TestPictureNeed : public QObject {
    Q_OBJECT
private slots:
    // A dry run (decoding, halving, encoding into memory) of a file of each
    // kind and shape; the halving at a limit of 2 pixels.
    void estimateCoversTheJob_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("makeSmall");
        auto jpeg = [](int w, int h, bool progressive) {
            const auto b = encodeJpeg(testsupport::makePhotoLike(w, h, 3), 80, progressive);
            return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
        };
        auto png = [](int w, int h) {
            const auto b = testsupport::makePng(testsupport::makePhotoLike(w, h, 4),
                                                testsupport::PngFormat::Rgba8);
            return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
        };
        QTest::newRow("photo") << "photo.jpg" << jpeg(640, 480, false) << false;
        QTest::newRow("photo, halved") << "photo.jpg" << jpeg(640, 480, false) << true;
        QTest::newRow("progressive photo, halved") << "photo.jpg" << jpeg(640, 480, true) << true;
        // Tap tables of a halving grow with the sides: for a picture of
        // extreme proportions they outweigh its rows.
        QTest::newRow("tall and narrow, halved") << "tall.jpg" << jpeg(16, 40000, false) << true;
        QTest::newRow("wide and short, halved") << "wide.jpg" << jpeg(40000, 16, false) << true;
        QTest::newRow("tall and narrow PNG with alpha, halved whole")
            << "tall.png" << png(16, 30000) << true;
    }

    void estimateCoversTheJob() {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(bool, makeSmall);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = (dir.path() + "/" + name).toStdString();
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(file.constData()),
                                             std::size_t(file.size()));
        testsupport::writeBytesFile(path, bytes);
        const int32_t maxPixel = 2;
        // Estimated before counting starts, so the estimate's own allocations stay out of the
        // peak.
        const PictureNeed need = pictureNeed(loaderFor(path), bytes, makeSmall, maxPixel);

        std::atomic<int32_t> step{0};
        const std::atomic<int32_t> limit{maxPixel};
        bool pending = false;
        QuietSink sink;
        JobOutcome outcome;
        CompressJob job{path, 25, makeSmall};
        job.mode = JobMode::DryRun;
        g_live = 0;
        g_peak = 0;
        g_counting = true;
        DoCompress(job, JobCells{step, limit, pending, &outcome}, sink);
        // Lowered before the checks, whose strings would otherwise be counted as the job's.
        g_counting = false;

        QVERIFY2(sink.errors.isEmpty(), qPrintable(sink.errors.join("; ")));
        // A job that skipped the halving would need less memory and could pass the comparison
        // below without testing the halving's share.
        QCOMPARE(outcome.halved, makeSmall);
        const auto peak = static_cast<uint64_t>(g_peak.load());
        QVERIFY2(peak <= need.bytes,
                 qPrintable(
                     QString("allocated %1 bytes at most, reserved %2").arg(peak).arg(need.bytes)));
    }
};

QTEST_GUILESS_MAIN(TestPictureNeed)
#include "tst_picture_need.moc"
