#pragma once
// The inner loops of the half-size downscale, in one plain version and in
// vector versions for x86-64 (SSE2 always, AVX2 where the processor has it).
// Every version performs the same IEEE float32 operations on every value in
// the same order, so all of them give the same bits; the vector ones only do
// several of them at once. The files that hold them are built without fused
// multiply-add and without fast-math.

#include <cstddef>
#include <cstdint>

#include "image/downscale.h"

namespace pixtrim::downscale_detail {

// A source row in float. An opaque row holds red, green and blue, three
// values per pixel (its alpha 255 is taken from the tap weight, see
// verticalOpaque); any other row holds red, green, blue and alpha.
struct FloatRow {
    float *values = nullptr;
    bool opaque = false;
};

// Destination column taps in one block: taps first[i] .. first[i + 1] - 1 of
// destination column i, each a column of the vertical sums and a weight.
struct ColumnTaps {
    const std::size_t *first;
    const std::size_t *column;
    const float *weight;
};

// The vertical taps of one destination row whose tap rows are all opaque:
// the rows in tap order and p = 255 times each row weight.
struct RowTaps {
    const float *const *rows;
    const float *p;
    std::size_t count;
};

// Destination rows are computed a few at a time: the column taps are the
// same for every row, so one walk over them serves the whole batch. The
// vertical sums of a batch are interleaved per source column: column x of
// batch row r holds red, green, blue and alpha at sums[(batch * x + r) * 4].
constexpr int kMaxBatch = 4;

struct Kernels {
    // Converts `pixels` RGBA8 pixels to floats in the form of FloatRow;
    // returns whether every alpha was 255.
    bool (*toFloatRow)(const uint8_t *rgba, float *out, std::size_t pixels);
    // For each of `batch` destination rows r, pixel x < pixels and colour c:
    // the sum over k in order of rows[k][3 * x + c] * p[k] of dest[r],
    // starting from 0, stored interleaved (see kMaxBatch). The alpha sum of
    // opaque rows, the sum over k of 1 * p[k], is the sum of p[k] itself, the
    // same for every pixel; it is stored beside each pixel's colour sums.
    void (*verticalOpaque)(const RowTaps *dest, int batch, float *out, std::size_t pixels);
    // The horizontal sums over the column taps and the final division,
    // clamping and rounding of every destination pixel of `batch` rows, row r
    // written to dst[r].
    void (*horizontal)(const float *sums, int batch, const ColumnTaps &taps, int32_t newWidth,
                       uint8_t *const *dst);
};

const Kernels &kernelsFor(DownscaleIsa isa);
DownscaleIsa bestIsa();

// The per-pixel steps every version shares, for rows that are not opaque.
// out[stride * x .. stride * x + 3] over `count` columns, with p = alpha *
// weight per pixel.
void verticalGeneral(const FloatRow *rows, const float *weights, std::size_t taps, float *out,
                     std::size_t count, std::size_t stride);

// The alpha sum of an opaque destination row: the sum of p[k] in order.
float opaqueAlphaSum(const RowTaps &taps);

// Plain versions, used on every processor and for the edges of vector loops.
bool toFloatRowPlain(const uint8_t *rgba, float *out, std::size_t pixels);
void verticalOpaquePlain(const RowTaps *dest, int batch, float *out, std::size_t pixels);
void horizontalPlain(const float *sums, int batch, const ColumnTaps &taps, int32_t newWidth,
                     uint8_t *const *dst);
// The vertical sums of opaque source pixel x for one destination row: its
// colour sums, then `alpha` (that row's opaqueAlphaSum), into out[0..3].
void verticalOpaquePixelPlain(const RowTaps &taps, std::size_t x, float alpha, float *out);
// One destination pixel from its four sums (red, green, blue, alpha).
void storePixelPlain(const float sum[4], uint8_t *dst);

// Vector versions; nullptr where this build or processor has none.
const Kernels *sse2Kernels();
const Kernels *avx2Kernels();

}  // namespace pixtrim::downscale_detail
