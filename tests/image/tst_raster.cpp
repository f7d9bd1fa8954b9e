// The raster's buffer reuse: a worker gets the memory of its previous photo
// back, always zero-filled, and a moved-from raster holds no image.

#include <QTest>

#include <algorithm>
#include <thread>

#include "image/raster.h"

using namespace pixtrim;

// Buffer identity is observed through data pointers: an equal address means the memory was reused
// or moved, not copied.
class TestRaster : public QObject {
    Q_OBJECT

private slots:
    void reusesReleasedBufferZeroFilled_data() {
        QTest::addColumn<int>("firstWidth");
        QTest::addColumn<int>("secondWidth");
        QTest::addColumn<bool>("reused");
        // Height 1000, 4 bytes a pixel: 1000 columns are 4 MB.
        QTest::newRow("same size") << 1000 << 1000 << true;
        // A quarter of 1000 columns is 250, so 300 lies above the limit and the 200 of the next
        // row below it.
        QTest::newRow("smaller, within a quarter") << 1000 << 300 << true;
        QTest::newRow("far smaller: not worth its size") << 1000 << 200 << false;
        // One more column needs 4000 bytes beyond the released buffer.
        QTest::newRow("larger: does not fit") << 1000 << 1001 << false;
    }

    void reusesReleasedBufferZeroFilled() {
        QFETCH(int, firstWidth);
        QFETCH(int, secondWidth);
        QFETCH(bool, reused);
        // The thread only stores its findings here. They are compared after join(), since the
        // QTest macros return from the function they stand in.
        bool sameBuffer = false, zeroFilled = false;
        std::size_t size = 0;
        // A thread of its own: no spare from another test is around.
        std::thread([&] {
            const uint8_t *firstData = nullptr;
            {
                // The inner scope destroys `first`, releasing its buffer before `second` asks for
                // one.
                Raster first = Raster::allocate(firstWidth, 1000);
                // Non-zero bytes make leftovers visible if a reused buffer is not cleared.
                std::fill(first.pixels.begin(), first.pixels.end(), uint8_t{0xAB});
                firstData = first.pixels.data();
            }
            const Raster second = Raster::allocate(secondWidth, 1000);
            // `firstData` may dangle by now; it is compared, never read through.
            sameBuffer = second.pixels.data() == firstData;
            size = second.pixels.size();
            zeroFilled = std::all_of(second.pixels.begin(), second.pixels.end(),
                                     [](uint8_t b) { return b == 0; });
        }).join();
        QCOMPARE(sameBuffer, reused);
        // The size follows the new image even in a larger reused buffer: 300 columns give
        // 1,200,000 bytes.
        QCOMPARE(size, std::size_t(secondWidth) * 1000 * 4);
        QVERIFY(zeroFilled);
    }

    void movedFromRasterIsEmpty() {
        Raster a = Raster::allocate(600, 500);
        const uint8_t *data = a.pixels.data();
        Raster b(std::move(a));
        QCOMPARE(b.pixels.data(), data);
        QCOMPARE(a.width, 0);
        QCOMPARE(a.height, 0);
        QVERIFY(a.pixels.empty());
        // `c` already owns pixels, so the move assignment has to replace an existing image.
        Raster c = Raster::allocate(2, 2);
        c = std::move(b);
        QCOMPARE(c.width, 600);
        QCOMPARE(c.height, 500);
        QCOMPARE(c.pixels.data(), data);
        QVERIFY(b.empty());
        QVERIFY(b.pixels.empty());
    }

    void rejectsNegativeSizes() {
        QVERIFY_THROWS_EXCEPTION(std::exception, Raster::allocate(-1, 5));
        QVERIFY_THROWS_EXCEPTION(std::exception, Raster::allocate(5, -1));
    }
};

QTEST_GUILESS_MAIN(TestRaster)
#include "tst_raster.moc"
