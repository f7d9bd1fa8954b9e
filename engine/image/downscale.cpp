#include "image/downscale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "image/image_error.h"
#include "image/row_source.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every float operation below is part of the result: the steps are written in
// the order and precision that define the output pixels. This file is built
// with -ffp-contract=off so that no multiply-add is fused. Loops may be
// reordered only where each sum still receives its terms in the same order.

namespace pixtrim {
namespace {

// Kernel radius of the Mitchell cubic, widened by the shrink factor per axis.
constexpr float kRadius = 2.0f;

// Tap lists in one contiguous block: the taps of destination index i are
// index[first[i]] .. index[first[i + 1] - 1] with their weights.
struct FlatTaps {
    std::vector<std::size_t> first;
    std::vector<int32_t> index;
    std::vector<float> weight;
    int32_t minIndex = 0;
    int32_t maxIndex = 0;

    std::size_t begin(int32_t i) const { return first[static_cast<std::size_t>(i)]; }
    std::size_t end(int32_t i) const { return first[static_cast<std::size_t>(i) + 1]; }
};

// Calls emit(destinationIndex, sourceIndex, weight) for every tap, in order.
template <typename Emit>
void forEachShrinkTap(int32_t n, int32_t m, Emit &&emit) {
    const float r = static_cast<float>(static_cast<double>(m - 1) / static_cast<double>(n - 1));
    if (r == 0.0f) {
        emit(0, n / 2, 1.0f);
        return;
    }
    const float inv = 1.0f / r;
    const float s = kRadius * inv;
    for (int32_t i = 0; i < m; ++i) {
        const float u = static_cast<float>(i) * inv;
        const auto lo = static_cast<int64_t>(std::floor(u - s));
        const auto hi = static_cast<int64_t>(std::ceil(u + s));
        bool any = false;
        for (int64_t j = lo; j <= hi; ++j) {
            const float t = (u - static_cast<float>(j)) * r;
            const float w = mitchellKernel(t) * r;
            if (w != 0.0f) {
                emit(i, static_cast<int32_t>(std::clamp<int64_t>(j, 0, n - 1)), w);
                any = true;
            }
        }
        // Unreachable in practice (the tap nearest u always has a weight), but
        // kept in bounds all the same.
        if (!any) emit(i, std::clamp(static_cast<int32_t>(std::floor(u)), 0, n - 1), 1.0f);
    }
}

FlatTaps buildFlatTaps(int32_t n, int32_t m) {
    FlatTaps taps;
    taps.first.assign(static_cast<std::size_t>(m) + 1, 0);
    // A tap list holds at most ceil(u + s) - floor(u - s) + 1 <= 2s + 3 taps.
    taps.index.reserve(static_cast<std::size_t>(m) * 12);
    taps.weight.reserve(static_cast<std::size_t>(m) * 12);
    forEachShrinkTap(n, m, [&](int32_t i, int32_t index, float weight) {
        taps.index.push_back(index);
        taps.weight.push_back(weight);
        taps.first[static_cast<std::size_t>(i) + 1] = taps.index.size();
    });
    // The source range that any tap reaches: normally the first tap of index 0
    // up to the last tap of index m - 1, taken over all taps to stay in bounds.
    const auto [lo, hi] = std::minmax_element(taps.index.begin(), taps.index.end());
    taps.minIndex = *lo;
    taps.maxIndex = *hi;
    return taps;
}

bool allAlphaZero(const Raster &image) {
    const std::size_t count = image.pixels.size();
    for (std::size_t k = 3; k < count; k += 4) {
        if (image.pixels[k] != 0) return false;
    }
    return true;
}

// The per-pixel steps on four float lanes in the pixel's channel order (red,
// green, blue, alpha). Each lane does exactly the scalar IEEE operations of
// the definition; SSE2 only does four of them at once. The plain version
// serves other processors and gives the same bits.
#if defined(__SSE2__)
struct Lanes {
    __m128 v;
};

inline Lanes zeroLanes() { return {_mm_setzero_ps()}; }

// acc + (red, green, blue, 1) * p with p = alpha * w; 1 * p is exactly p.
inline Lanes addSourcePixel(Lanes acc, const uint8_t *px, float w) {
    uint32_t packed;
    std::memcpy(&packed, px, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ints = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(packed)), zero), zero);
    const __m128 rgba = _mm_cvtepi32_ps(ints);
    const __m128 p =
        _mm_mul_ps(_mm_shuffle_ps(rgba, rgba, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_ps(w));
    const __m128 rgb1 = _mm_or_ps(_mm_and_ps(rgba, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))),
                                  _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
    return {_mm_add_ps(acc.v, _mm_mul_ps(rgb1, p))};
}

inline Lanes addWeighted(Lanes acc, Lanes v, float w) {
    return {_mm_add_ps(acc.v, _mm_mul_ps(v.v, _mm_set1_ps(w)))};
}

inline float alphaOf(Lanes v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Colour = clamp(round(sum / alpha), 0, 255), ties to even (the default
// rounding mode). Quotients are limited to [-1, 256] first, which changes no
// result but keeps the conversion in range.
inline void storeColour(uint8_t *dst, Lanes sum, float a) {
    __m128 q = _mm_div_ps(sum.v, _mm_set1_ps(a));
    q = _mm_min_ps(_mm_max_ps(q, _mm_set1_ps(-1.0f)), _mm_set1_ps(256.0f));
    const __m128i ints = _mm_cvtps_epi32(q);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), ints);
    const auto packed = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(dst, &packed, 3);  // little-endian: red, green, blue
}
#else
struct Lanes {
    float v[4];
};

inline Lanes zeroLanes() { return Lanes{{0.0f, 0.0f, 0.0f, 0.0f}}; }

inline Lanes addSourcePixel(Lanes acc, const uint8_t *px, float w) {
    const float p = static_cast<float>(px[3]) * w;
    for (int c = 0; c < 3; ++c) acc.v[c] += static_cast<float>(px[c]) * p;
    acc.v[3] += p;
    return acc;
}

inline Lanes addWeighted(Lanes acc, Lanes v, float w) {
    for (int c = 0; c < 4; ++c) acc.v[c] += v.v[c] * w;
    return acc;
}

inline float alphaOf(Lanes v) { return v.v[3]; }

inline void storeColour(uint8_t *dst, Lanes sum, float a) {
    for (int c = 0; c < 3; ++c)
        dst[c] = static_cast<uint8_t>(std::clamp(std::nearbyint(sum.v[c] / a), 0.0f, 255.0f));
}
#endif

// The shrink as a stream of rows. Each destination row needs the source rows
// of its vertical taps, which move down the picture with it: the source rows
// pass through a ring just large enough for the widest tap list, and a
// destination row is computed as soon as its last tap row has arrived.
class ShrinkRows final : public RowSource {
public:
    // Everything that can fail is done here, before the source is taken.
    static std::unique_ptr<RowSource> make(std::unique_ptr<RowSource> &source, int32_t newWidth,
                                           int32_t newHeight) {
        Plan plan(source->width(), source->height(), newWidth, newHeight);
        return std::unique_ptr<RowSource>(new ShrinkRows(std::move(source), std::move(plan)));
    }

    void readRows(uint8_t *out, int32_t count) override {
        for (int32_t r = 0; r < count; ++r) computeRow(next_++, out + r * rowBytes());
    }

    // The source rows below the last tap are read too, so damage in them is
    // found as it would be without the shrink.
    void finish() override {
        while (sourceRowsRead_ < source_->height()) pullSourceRow();
        source_->finish();
    }

    bool mayBeTransparent() const override { return source_->mayBeTransparent(); }

private:
    struct Plan {
        FlatTaps cols;
        FlatTaps rows;
        int32_t ringRows = 1;
        std::unique_ptr<uint8_t[]> ring;
        std::vector<Lanes> sums;
        std::vector<std::size_t> colOffset;

        Plan(int32_t width, int32_t height, int32_t newWidth, int32_t newHeight)
            : cols(buildFlatTaps(width, newWidth)), rows(buildFlatTaps(height, newHeight)) {
            // Tap indices grow within a list and from one list to the next.
            for (int32_t y = 0; y < newHeight; ++y) {
                const int32_t lo = rows.index[rows.begin(y)];
                const int32_t hi = rows.index[rows.end(y) - 1];
                ringRows = std::max(ringRows, hi - lo + 1);
            }
            ring = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(ringRows) *
                                                             static_cast<std::size_t>(width) * 4);
            // Vertical sums for every source column that a column tap reaches.
            sums.resize(static_cast<std::size_t>(cols.maxIndex - cols.minIndex) + 1);
            colOffset.resize(cols.index.size());
            for (std::size_t k = 0; k < cols.index.size(); ++k)
                colOffset[k] = static_cast<std::size_t>(cols.index[k] - cols.minIndex);
        }
    };

    ShrinkRows(std::unique_ptr<RowSource> source, Plan plan)
        : RowSource(static_cast<int32_t>(plan.cols.first.size()) - 1,
                    static_cast<int32_t>(plan.rows.first.size()) - 1),
          source_(std::move(source)),
          plan_(std::move(plan)) {}

    uint8_t *ringRow(int32_t sourceRow) {
        return plan_.ring.get() +
               static_cast<std::size_t>(sourceRow % plan_.ringRows) * source_->rowBytes();
    }

    void pullSourceRow() {
        source_->readRows(ringRow(sourceRowsRead_), 1);
        ++sourceRowsRead_;
    }

    void computeRow(int32_t y, uint8_t *dst) {
        const FlatTaps &rows = plan_.rows;
        const FlatTaps &cols = plan_.cols;
        while (sourceRowsRead_ <= rows.index[rows.end(y) - 1]) pullSourceRow();

        // red, green and blue weighted by p = alpha * row weight, and p itself.
        const std::size_t x0 = static_cast<std::size_t>(cols.minIndex) * 4;
        tapRows_.clear();
        tapWeights_.clear();
        for (std::size_t k = rows.begin(y); k < rows.end(y); ++k) {
            tapRows_.push_back(ringRow(rows.index[k]) + x0);
            tapWeights_.push_back(rows.weight[k]);
        }
        const std::size_t tapCount = tapRows_.size();
        std::vector<Lanes> &sums = plan_.sums;
        for (std::size_t x = 0; x < sums.size(); ++x) {
            Lanes acc = zeroLanes();
            for (std::size_t k = 0; k < tapCount; ++k)
                acc = addSourcePixel(acc, tapRows_[k] + 4 * x, tapWeights_[k]);
            sums[x] = acc;
        }

        const int32_t newWidth = width();
        for (int32_t xd = 0; xd < newWidth; ++xd, dst += 4) {
            Lanes sum = zeroLanes();
            for (std::size_t k = cols.begin(xd); k < cols.end(xd); ++k)
                sum = addWeighted(sum, sums[plan_.colOffset[k]], cols.weight[k]);
            const float a = alphaOf(sum);
            if (a < 0.5f) {
                dst[0] = dst[1] = dst[2] = dst[3] = 0;
                continue;
            }
            storeColour(dst, sum, a);
            dst[3] = a > 255.0f ? 255 : static_cast<uint8_t>(std::nearbyint(a));
        }
    }

    std::unique_ptr<RowSource> source_;
    Plan plan_;
    int32_t next_ = 0;            // the next destination row
    int32_t sourceRowsRead_ = 0;  // source rows taken into the ring so far
    std::vector<const uint8_t *> tapRows_;
    std::vector<float> tapWeights_;
};

void checkShrinkSize(int32_t width, int32_t height, int32_t newWidth, int32_t newHeight) {
    if (newWidth < 1 || newHeight < 1 || newWidth >= width || newHeight >= height)
        throw ImageError("Invalid resample size");
}

void checkHalvable(int32_t width, int32_t height) {
    if (width < 2 || height < 2)
        throw ImageError("Image too small to halve: " + std::to_string(width) + "x" +
                         std::to_string(height));
}

Raster resample(const Raster &source, int32_t newWidth, int32_t newHeight) {
    std::unique_ptr<RowSource> rows = rowsOf(&source);
    return readWholePicture(*ShrinkRows::make(rows, newWidth, newHeight));
}

}  // namespace

float mitchellKernel(float t) {
    const float a = std::fabs(t);
    if (a >= 2.0f) return 0.0f;
    const auto a2 = static_cast<float>(static_cast<double>(a) * static_cast<double>(a));
    const float a3 = a2 * a;
    float poly;
    if (a < 1.0f) {
        poly = (21.0f * a3 - 36.0f * a2) + 16.0f;
    } else {
        poly = ((36.0f * a2 + (-7.0f * a3)) - 60.0f * a) + 32.0f;
    }
    return static_cast<float>(static_cast<double>(poly) * (1.0 / 18.0));
}

TapList buildShrinkTaps(int32_t n, int32_t m) {
    if (m < 1 || m >= n) throw ImageError("Invalid resample size");
    TapList list(static_cast<std::size_t>(m));
    forEachShrinkTap(n, m, [&](int32_t i, int32_t index, float weight) {
        list[static_cast<std::size_t>(i)].push_back({index, weight});
    });
    return list;
}

Raster shrinkMitchell(const Raster &source, int32_t newWidth, int32_t newHeight) {
    checkShrinkSize(source.width, source.height, newWidth, newHeight);
    try {
        if (!allAlphaZero(source)) return resample(source, newWidth, newHeight);
        // A picture whose alpha is 0 everywhere is taken as opaque.
        Raster opaque = source;
        for (std::size_t k = 3; k < opaque.pixels.size(); k += 4) opaque.pixels[k] = 255;
        return resample(opaque, newWidth, newHeight);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
}

Raster halveImage(const Raster &source) {
    checkHalvable(source.width, source.height);
    return shrinkMitchell(source, source.width / 2, source.height / 2);
}

std::unique_ptr<RowSource> halveRows(std::unique_ptr<RowSource> &source) {
    checkHalvable(source->width(), source->height());
    try {
        return ShrinkRows::make(source, source->width() / 2, source->height() / 2);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
}

}  // namespace pixtrim
