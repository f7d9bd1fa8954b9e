// The half-size downscale: fixed numeric results, the tap lists of a real
// photo width, the all-alpha-0 rule, rounding, size errors, the fast
// resampler against a plain per-pixel evaluation of the same sums, and every
// vector version of the inner loops against the plain one, bit for bit.

#include <QString>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "image/downscale.h"
#include "image/image_error.h"
#include "image/raster.h"
#include "image/row_source.h"

using namespace pixtrim;

Q_DECLARE_METATYPE(pixtrim::Raster)
Q_DECLARE_METATYPE(pixtrim::DownscaleIsa)

namespace {

using Rgba = std::array<uint8_t, 4>;

Raster makeRaster(int32_t w, int32_t h, const std::function<Rgba(int32_t, int32_t)> &pixel) {
    Raster r = Raster::allocate(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Rgba c = pixel(x, y);
            std::copy(c.begin(), c.end(), r.row(y) + 4 * x);
        }
    return r;
}

// Small deterministic generator for pixel noise.
struct Lcg {
    uint32_t s;
    uint8_t next() {
        s = s * 1664525u + 1013904223u;
        return static_cast<uint8_t>(s >> 24);
    }
};

Raster noise(int32_t w, int32_t h, uint32_t seed, int alphaMode) {
    Lcg g{seed};
    return makeRaster(w, h, [&](int32_t, int32_t) {
        const uint8_t r = g.next(), gr = g.next(), b = g.next(), a = g.next();
        switch (alphaMode) {
            case 0:
                return Rgba{r, gr, b, 255};
            case 1:
                return Rgba{r, gr, b, a};
            default:
                return Rgba{r, gr, b, static_cast<uint8_t>(a < 200 ? 0 : a)};  // sparse
        }
    });
}

// Opaque noise with a band of transparent rows and two rows whose only
// non-opaque pixel sits at the right end or in the middle (where the vector
// loops see it, not their tails): destination rows switch between the
// opaque and the general vertical sums.
Raster mixedRows(int32_t w, int32_t h, uint32_t seed) {
    Raster r = noise(w, h, seed, 0);
    Lcg g{seed ^ 0x5a5a5a5au};
    for (int32_t y = h / 3; y < h / 3 + 3 && y < h; ++y)
        for (int32_t x = 0; x < w; ++x) r.row(y)[4 * x + 3] = g.next();
    r.row(h - 2)[4 * (w - 1) + 3] = 254;
    if (h >= 3) r.row(h - 3)[4 * (w / 2) + 3] = 254;
    return r;
}

const DownscaleIsa kAllIsas[] = {DownscaleIsa::Plain, DownscaleIsa::Sse2, DownscaleIsa::Avx2};

const char *isaName(DownscaleIsa isa) {
    switch (isa) {
        case DownscaleIsa::Plain:
            return "plain";
        case DownscaleIsa::Sse2:
            return "sse2";
        case DownscaleIsa::Avx2:
            return "avx2";
    }
    return "?";
}

// Where two rasters differ first, or an empty text.
QString firstDifference(const Raster &a, const Raster &b) {
    if (a.width != b.width || a.height != b.height)
        return QStringLiteral("size %1x%2 vs %3x%4")
            .arg(a.width)
            .arg(a.height)
            .arg(b.width)
            .arg(b.height);
    for (std::size_t k = 0; k < a.pixels.size(); ++k)
        if (a.pixels[k] != b.pixels[k]) {
            const auto px = static_cast<int>(k / 4);
            return QStringLiteral("pixel (%1, %2) channel %3: %4 vs %5")
                .arg(px % a.width)
                .arg(px / a.width)
                .arg(k % 4)
                .arg(a.pixels[k])
                .arg(b.pixels[k]);
        }
    return {};
}

QString describe(const Raster &r) {
    QString s = QStringLiteral("%1x%2:").arg(r.width).arg(r.height);
    for (std::size_t k = 0; k < r.pixels.size(); k += 4)
        s += QStringLiteral(" (%1,%2,%3,%4)")
                 .arg(r.pixels[k])
                 .arg(r.pixels[k + 1])
                 .arg(r.pixels[k + 2])
                 .arg(r.pixels[k + 3]);
    return s;
}

// The resampling sums written out per destination pixel, straight from the
// definition: vertical sums per source column in row-tap order, then the
// column taps in order, all in float.
Raster referenceShrink(const Raster &src, int32_t nw, int32_t nh) {
    const TapList cols = buildShrinkTaps(src.width, nw);
    const TapList rows = buildShrinkTaps(src.height, nh);
    bool allZero = true;
    for (std::size_t k = 3; k < src.pixels.size(); k += 4) allZero = allZero && src.pixels[k] == 0;
    Raster out = Raster::allocate(nw, nh);
    for (int32_t y = 0; y < nh; ++y) {
        for (int32_t x = 0; x < nw; ++x) {
            float A = 0, R = 0, G = 0, B = 0;
            for (const Tap &c : cols[x]) {
                float a = 0, r = 0, g = 0, b = 0;
                for (const Tap &t : rows[y]) {
                    const uint8_t *p = src.row(t.index) + 4 * c.index;
                    const float pw = static_cast<float>(allZero ? 255 : p[3]) * t.weight;
                    a += pw;
                    r += static_cast<float>(p[0]) * pw;
                    g += static_cast<float>(p[1]) * pw;
                    b += static_cast<float>(p[2]) * pw;
                }
                A += a * c.weight;
                R += r * c.weight;
                G += g * c.weight;
                B += b * c.weight;
            }
            uint8_t *d = out.row(y) + 4 * x;
            if (A < 0.5f) continue;  // stays 0, 0, 0, 0
            auto chan = [A](float v) {
                return static_cast<uint8_t>(std::clamp(std::nearbyint(v / A), 0.0f, 255.0f));
            };
            d[0] = chan(R);
            d[1] = chan(G);
            d[2] = chan(B);
            d[3] = A > 255.0f ? 255 : static_cast<uint8_t>(std::nearbyint(A));
        }
    }
    return out;
}

}  // namespace

class TstDownscale : public QObject {
    Q_OBJECT

private slots:
    void halvesToKnownPixels_data();
    void halvesToKnownPixels();
    void uniformColourStays_data();
    void uniformColourStays();
    void singleSourceLineIgnoresTheOthers_data();
    void singleSourceLineIgnoresTheOthers();
    void allAlphaZeroHalvesAsOpaque();
    void halfwayQuotientRoundsToEven();
    void matchesPlainEvaluation_data();
    void matchesPlainEvaluation();
    void kernelValues_data();
    void kernelValues();
    void tapsOfA4000PixelRow();
    void sideOfOnePixelFails_data();
    void sideOfOnePixelFails();
    void vectorLoopsMatchPlain_data();
    void vectorLoopsMatchPlain();
    void streamedRowsMatchWholeHalving_data();
    void streamedRowsMatchWholeHalving();
};

void TstDownscale::halvesToKnownPixels_data() {
    QTest::addColumn<Raster>("source");
    QTest::addColumn<Raster>("expected");

    // A destination length of 1 takes the single row n div 2 (here row 1).
    const uint8_t grays[] = {0, 0, 255, 255};
    QTest::newRow("4x2 gray step") << makeRaster(4, 2, [&](int32_t x, int32_t y) {
        const uint8_t v = y == 0 ? 77 : grays[x];
        return Rgba{v, v, v, 255};
    }) << makeRaster(2, 1, [](int32_t x, int32_t) {
        const uint8_t v = x == 0 ? 29 : 226;
        return Rgba{v, v, v, 255};
    });

    // 3 x 2 has single taps both ways: the centre of the second row, exactly,
    // colour and partial alpha alike.
    QTest::newRow("3x2 centre of row 1") << makeRaster(3, 2, [](int32_t x, int32_t y) {
        return x == 1 && y == 1 ? Rgba{13, 250, 99, 37} : Rgba{255, 0, 255, 255};
    }) << makeRaster(1, 1, [](int32_t, int32_t) {
        return Rgba{13, 250, 99, 37};
    });

    // Fully transparent blue lends no colour; alpha is the weighted sum.
    QTest::newRow("4x4 red beside transparent blue") << makeRaster(4, 4, [](int32_t x, int32_t) {
        return x < 2 ? Rgba{200, 0, 0, 255} : Rgba{0, 0, 255, 0};
    }) << makeRaster(2, 2, [](int32_t x, int32_t) {
        return x == 0 ? Rgba{200, 0, 0, 226} : Rgba{200, 0, 0, 29};
    });

    // Weighted alpha below 0.5 turns black and transparent.
    QTest::newRow("6x4 one red column") << makeRaster(6, 4, [](int32_t x, int32_t) {
        return x == 0 ? Rgba{200, 0, 0, 255} : Rgba{0, 255, 0, 0};
    }) << makeRaster(3, 2, [](int32_t x, int32_t) {
        const Rgba px[] = {{200, 0, 0, 173}, {200, 0, 0, 1}, {0, 0, 0, 0}};
        return px[x];
    });
}

void TstDownscale::halvesToKnownPixels() {
    QFETCH(Raster, source);
    QFETCH(Raster, expected);
    QCOMPARE(describe(halveImage(source)), describe(expected));
    for (const DownscaleIsa isa : kAllIsas) {
        if (!downscaleIsaAvailable(isa)) continue;
        const QString got = describe(halveImage(source, isa));
        if (got != describe(expected))
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(isaName(isa), got)));
    }
}

void TstDownscale::uniformColourStays_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("4x4") << 4 << 4;
    QTest::newRow("7x5 odd") << 7 << 5;
    QTest::newRow("64x3") << 64 << 3;
    QTest::newRow("101x37") << 101 << 37;
}

void TstDownscale::uniformColourStays() {
    QFETCH(int, width);
    QFETCH(int, height);
    const Rgba colour{10, 200, 77, 255};
    const Raster got =
        halveImage(makeRaster(width, height, [&](int32_t, int32_t) { return colour; }));
    QCOMPARE(got.width, width / 2);
    QCOMPARE(got.height, height / 2);
    for (std::size_t k = 0; k < got.pixels.size(); k += 4) {
        QCOMPARE(got.pixels[k], colour[0]);
        QCOMPARE(got.pixels[k + 1], colour[1]);
        QCOMPARE(got.pixels[k + 2], colour[2]);
    }
}

// A source side of 3 (or 2) maps to one destination line that takes the
// middle (or second) line alone: changing every other line changes nothing.
void TstDownscale::singleSourceLineIgnoresTheOthers_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("3 wide") << 3 << 9;
    QTest::newRow("2 high") << 10 << 2;
    QTest::newRow("3x3") << 3 << 3;
}

void TstDownscale::singleSourceLineIgnoresTheOthers() {
    QFETCH(int, width);
    QFETCH(int, height);
    const Raster a = noise(width, height, 7, 1);
    Raster b = noise(width, height, 99, 1);
    // Copy the kept line(s) of a into b: the middle column when 3 wide, the
    // second row when 2 high.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const bool kept =
                (width == 3 && x == 1) || (height == 2 && y == 1) || (width != 3 && height != 2);
            if (kept) std::copy_n(a.row(y) + 4 * x, 4, b.row(y) + 4 * x);
        }
    QCOMPARE(describe(halveImage(b)), describe(halveImage(a)));
}

void TstDownscale::allAlphaZeroHalvesAsOpaque() {
    const Raster opaque = noise(9, 7, 3, 0);
    Raster clear = opaque;
    for (std::size_t k = 3; k < clear.pixels.size(); k += 4) clear.pixels[k] = 0;
    const Raster got = halveImage(clear);
    QCOMPARE(describe(got), describe(halveImage(opaque)));
    // A single visible pixel switches the rule off: the rest lends no colour.
    clear.pixels[3] = 255;
    const Raster partly = halveImage(clear);
    QCOMPARE(partly.pixels[3 + 4 * (partly.width - 1)], uint8_t{0});
}

// 7 -> 3 columns: destination column 1 sits on source column 3 and gives
// columns 2 and 4 bit-identical weights. Red 0 and 1 there, every other
// column transparent, average exactly 0.5, which rounds to the even 0.
void TstDownscale::halfwayQuotientRoundsToEven() {
    const Raster src = makeRaster(7, 2, [](int32_t x, int32_t) {
        if (x == 2) return Rgba{0, 1, 40, 255};
        if (x == 4) return Rgba{1, 0, 40, 255};
        return Rgba{90, 90, 90, 0};
    });
    const Raster got = halveImage(src);
    QCOMPARE(got.width, 3);
    const uint8_t *centre = got.row(0) + 4;
    QCOMPARE(centre[0], uint8_t{0});
    QCOMPARE(centre[1], uint8_t{0});
    QCOMPARE(centre[2], uint8_t{40});
}

void TstDownscale::matchesPlainEvaluation_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("alphaMode");
    QTest::newRow("opaque 40x30") << 40 << 30 << 0;
    QTest::newRow("alpha 33x17") << 33 << 17 << 1;
    QTest::newRow("sparse alpha 25x41") << 25 << 41 << 2;
    QTest::newRow("opaque 4x5") << 4 << 5 << 0;
    QTest::newRow("alpha 2x12") << 2 << 12 << 1;
    QTest::newRow("opaque 123x9") << 123 << 9 << 0;
}

void TstDownscale::matchesPlainEvaluation() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, alphaMode);
    const Raster src = noise(width, height, static_cast<uint32_t>(width * 31 + height), alphaMode);
    const QString expected = describe(referenceShrink(src, width / 2, height / 2));
    QCOMPARE(describe(halveImage(src)), expected);
    QCOMPARE(describe(halveImage(src, DownscaleIsa::Plain)), expected);
}

void TstDownscale::kernelValues_data() {
    QTest::addColumn<float>("t");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0.0f << "0.8888889";
    QTest::newRow("0.5") << 0.5f << "0.5347222";
    QTest::newRow("-0.5 symmetric") << -0.5f << "0.5347222";
    QTest::newRow("1") << 1.0f << "0.0555556";
    QTest::newRow("1.5 negative lobe") << 1.5f << "-0.0347222";
    QTest::newRow("2") << 2.0f << "0.0000000";
    QTest::newRow("3") << 3.0f << "0.0000000";
}

void TstDownscale::kernelValues() {
    QFETCH(float, t);
    QFETCH(QString, expected);
    QCOMPARE(QString::number(mitchellKernel(t), 'f', 7), expected);
}

void TstDownscale::tapsOfA4000PixelRow() {
    const TapList taps = buildShrinkTaps(4000, 2000);
    QCOMPARE(taps.size(), std::size_t{2000});
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const std::size_t want = (i == 0 || i == 1999) ? 9 : (i <= 3 ? 7 : 8);
        if (taps[i].size() != want)
            QFAIL(qPrintable(QStringLiteral("column %1 has %2 taps").arg(i).arg(taps[i].size())));
    }

    const auto &first = taps[0];
    const int32_t firstIndex[] = {0, 0, 0, 0, 0, 1, 2, 3, 4};
    for (std::size_t k = 0; k < first.size(); ++k) QCOMPARE(first[k].index, firstIndex[k]);
    QCOMPARE(QString::number(first[4].weight, 'f', 7), QStringLiteral("0.4443333"));

    const auto &mid = taps[1000];
    for (std::size_t k = 0; k < mid.size(); ++k) QCOMPARE(mid[k].index, int32_t(1997 + k));
    QCOMPARE(QString::number(mid[3].weight, 'f', 7), QStringLiteral("0.3909380"));
    QCOMPARE(QString::number(mid[4].weight, 'f', 7), QStringLiteral("0.3910333"));
    for (std::size_t k = 0; k < mid.size(); ++k)
        if (k != 3 && k != 4) QVERIFY(mid[k].weight < mid[3].weight);
}

void TstDownscale::sideOfOnePixelFails_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1 wide") << 1 << 50;
    QTest::newRow("1 high") << 50 << 1;
    QTest::newRow("1x1") << 1 << 1;
    QTest::newRow("empty") << 0 << 0;
}

void TstDownscale::sideOfOnePixelFails() {
    QFETCH(int, width);
    QFETCH(int, height);
    const Raster src = Raster::allocate(width, height);
    try {
        halveImage(src);
        QFAIL("halving succeeded");
    } catch (const ImageError &e) {
        QVERIFY(!QString::fromUtf8(e.what()).isEmpty());
    }
}

// Each vector version against the plain loops on thousands of random rows of
// odd and even widths (so every loop's tail runs), opaque and transparent
// pixels, and rows that switch between the two.
void TstDownscale::vectorLoopsMatchPlain_data() {
    QTest::addColumn<DownscaleIsa>("isa");
    QTest::addColumn<Raster>("source");
    for (const DownscaleIsa isa : {DownscaleIsa::Sse2, DownscaleIsa::Avx2}) {
        if (!downscaleIsaAvailable(isa)) {
            qInfo("%s: not on this processor or build", isaName(isa));
            continue;
        }
        const auto row = [isa](const char *name) -> QTestData & {
            return QTest::addRow("%s %s", isaName(isa), name) << isa;
        };
        row("opaque 1999x3001") << noise(1999, 3001, 11, 0);
        row("opaque 4000x40") << noise(4000, 40, 12, 0);
        row("alpha 517x401") << noise(517, 401, 13, 1);
        row("sparse alpha 333x65") << noise(333, 65, 14, 2);
        row("mixed rows 611x77") << mixedRows(611, 77, 15);
        row("opaque 5x3") << noise(5, 3, 16, 0);
        row("opaque 35x2") << noise(35, 2, 17, 0);
        row("alpha 3x70") << noise(3, 70, 18, 1);
        row("opaque 2x2") << noise(2, 2, 19, 0);
        // Destination rows are computed in small batches: heights whose
        // halves leave every remainder, narrow widths for every vector tail,
        // and a last batch holding both opaque and transparent rows.
        row("opaque 9x11") << noise(9, 11, 20, 0);
        row("opaque 17x13") << noise(17, 13, 21, 0);
        row("opaque 22x15") << noise(22, 15, 22, 0);
        row("opaque 31x17") << noise(31, 17, 23, 0);
        row("alpha 19x14") << noise(19, 14, 24, 1);
        row("mixed rows 203x15") << mixedRows(203, 15, 25);
        row("mixed rows 64x30") << mixedRows(64, 30, 26);
    }
}

void TstDownscale::vectorLoopsMatchPlain() {
    QFETCH(DownscaleIsa, isa);
    QFETCH(Raster, source);
    const QString diff =
        firstDifference(halveImage(source, isa), halveImage(source, DownscaleIsa::Plain));
    if (!diff.isEmpty()) QFAIL(qPrintable(diff));
}

// The streamed halving read in chunks of every size, so batches of
// destination rows are cut by the caller's reads, against the whole halving.
// A raster's rows as a decoder hands them out: copied into the caller's
// buffer, never lent, so the halving reads them through its own row buffer.
class CopiedRows final : public RowSource {
public:
    explicit CopiedRows(const Raster &raster)
        : RowSource(raster.width, raster.height), raster_(raster) {}
    void readRows(uint8_t *out, int32_t count) override {
        QVERIFY(next_ + count <= height());
        std::memcpy(out, raster_.row(next_), rowBytes() * static_cast<std::size_t>(count));
        next_ += count;
    }

private:
    const Raster &raster_;
    int32_t next_ = 0;
};

// The streamed halving, on every version of the inner loops, from a source
// that lends its rows and from one that copies them, read by the caller in
// chunks that cut the batches of destination rows anywhere.
void TstDownscale::streamedRowsMatchWholeHalving_data() {
    QTest::addColumn<DownscaleIsa>("isa");
    QTest::addColumn<bool>("lent");
    QTest::addColumn<Raster>("source");
    QTest::addColumn<int>("chunk");
    const Raster opaque = noise(301, 123, 31, 0);
    const Raster mixed = mixedRows(157, 95, 32);
    for (const DownscaleIsa isa : kAllIsas) {
        if (!downscaleIsaAvailable(isa)) continue;
        for (const bool lent : {true, false}) {
            const char *how = lent ? "lent" : "copied";
            for (const int chunk : {1, 2, 3, 5, 7, 61}) {
                QTest::addRow("%s %s opaque 301x123 by %d", isaName(isa), how, chunk)
                    << isa << lent << opaque << chunk;
                QTest::addRow("%s %s mixed rows 157x95 by %d", isaName(isa), how, chunk)
                    << isa << lent << mixed << chunk;
            }
        }
    }
}

void TstDownscale::streamedRowsMatchWholeHalving() {
    QFETCH(DownscaleIsa, isa);
    QFETCH(bool, lent);
    QFETCH(Raster, source);
    QFETCH(int, chunk);
    std::unique_ptr<RowSource> rows = lent ? rowsOf(&source) : std::make_unique<CopiedRows>(source);
    const std::unique_ptr<RowSource> half = halveRows(rows, isa);
    Raster got = Raster::allocate(half->width(), half->height());
    for (int32_t y = 0; y < got.height; y += chunk)
        half->readRows(got.row(y), std::min(chunk, got.height - y));
    half->finish();
    const QString diff = firstDifference(got, halveImage(source, DownscaleIsa::Plain));
    if (!diff.isEmpty()) QFAIL(qPrintable(diff));
}

QTEST_GUILESS_MAIN(TstDownscale)
#include "tst_downscale.moc"
