// The downscale's inner loops on x86-64 vectors: SSE2, which every x86-64
// processor has, and AVX2, chosen at run time. Each lane does the scalar
// IEEE operations of the plain version in the same order: separate multiply
// and add (this file is built with -ffp-contract=off, and AVX2 here does not
// include FMA), division by the alpha sum, and conversion with the default
// rounding (to nearest, ties to even).
//
// AVX2 is left out of Windows builds: there GCC cannot keep the stack
// aligned for spilled 32-byte registers in functions given a wider target.

#include "image/downscale_kernels.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define PIXTRIM_DOWNSCALE_SSE2 1
#include <emmintrin.h>
#if !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define PIXTRIM_DOWNSCALE_AVX2 1
#include <immintrin.h>
#endif
#endif

#include <cstring>
#include <type_traits>
#include <utility>

namespace pixtrim::downscale_detail {

#if defined(PIXTRIM_DOWNSCALE_SSE2)
namespace {

// Calls f(std::integral_constant<int, B>()) with B = batch, 1 <= batch <=
// kMaxBatch, so that each batch size has its own loops.
template <typename F>
inline void withBatch(int batch, F &&f) {
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (void)((batch == I + 1 ? (f(std::integral_constant<int, I + 1>()), true) : false) || ...);
    }
    (std::make_integer_sequence<int, kMaxBatch>());
}

// ---- SSE2 --------------------------------------------------------------------

// Four pixels' bytes as four pixels of floats.
inline void fourPixelsSse2(const uint8_t *rgba, __m128 px[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgba));
    const __m128i lo16 = _mm_unpacklo_epi8(bytes, zero);
    const __m128i hi16 = _mm_unpackhi_epi8(bytes, zero);
    px[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo16, zero));
    px[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo16, zero));
    px[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi16, zero));
    px[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi16, zero));
}

// As toFloatRowAvx2: converted as opaque while the alphas are gathered.
bool toFloatRowSse2(const uint8_t *rgba, float *out, std::size_t pixels) {
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    __m128i all = alphaMask;
    std::size_t x = 0;
    __m128 px[4];
    // Red, green and blue of four pixels into three registers.
    for (; x + 4 <= pixels; x += 4) {
        all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgba + 4 * x)));
        fourPixelsSse2(rgba + 4 * x, px);
        const __m128 b0r1 = _mm_shuffle_ps(px[0], px[1], _MM_SHUFFLE(0, 0, 2, 2));
        const __m128 b2r3 = _mm_shuffle_ps(px[2], px[3], _MM_SHUFFLE(0, 0, 2, 2));
        float *o = out + 3 * x;
        _mm_storeu_ps(o, _mm_shuffle_ps(px[0], b0r1, _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(o + 4, _mm_shuffle_ps(px[1], px[2], _MM_SHUFFLE(1, 0, 2, 1)));
        _mm_storeu_ps(o + 8, _mm_shuffle_ps(b2r3, px[3], _MM_SHUFFLE(2, 1, 2, 0)));
    }
    bool opaque =
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alphaMask), alphaMask)) == 0xFFFF;
    for (std::size_t t = x; t < pixels; ++t) opaque = opaque && rgba[4 * t + 3] == 255;
    if (opaque) {
        for (; x < pixels; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                out[3 * x + c] = static_cast<float>(rgba[4 * x + c]);
        return true;
    }
    for (x = 0; x + 4 <= pixels; x += 4) {
        fourPixelsSse2(rgba + 4 * x, px);
        for (int i = 0; i < 4; ++i) _mm_storeu_ps(out + 4 * x + 4 * i, px[i]);
    }
    for (; x < pixels; ++x)
        for (std::size_t c = 0; c < 4; ++c) out[4 * x + c] = static_cast<float>(rgba[4 * x + c]);
    return false;
}

// Four pixels' colour sums c0..c2 (red, green, blue of each, one after the
// other) with the alpha sum beside each, at o, o + step, o + 2 step, o + 3 step.
inline void storeFourPixelsSse2(__m128 c0, __m128 c1, __m128 c2, __m128 alpha, float *o,
                                std::size_t step) {
    const __m128 v2a = _mm_shuffle_ps(c0, alpha, _MM_SHUFFLE(0, 0, 2, 2));   // v2 v2 a a
    const __m128 v3v4 = _mm_shuffle_ps(c0, c1, _MM_SHUFFLE(0, 0, 3, 3));     // v3 v3 v4 v4
    const __m128 v5a = _mm_shuffle_ps(c1, alpha, _MM_SHUFFLE(0, 0, 1, 1));   // v5 v5 a a
    const __m128 v6v8 = _mm_shuffle_ps(c1, c2, _MM_SHUFFLE(0, 0, 3, 2));     // v6 v7 v8 v8
    const __m128 v8a = _mm_shuffle_ps(c2, alpha, _MM_SHUFFLE(0, 0, 0, 0));   // v8 v8 a a
    const __m128 v11a = _mm_shuffle_ps(c2, alpha, _MM_SHUFFLE(0, 0, 3, 3));  // v11 v11 a a
    _mm_storeu_ps(o, _mm_shuffle_ps(c0, v2a, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(o + step, _mm_shuffle_ps(v3v4, v5a, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(o + 2 * step, _mm_shuffle_ps(v6v8, v8a, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(o + 3 * step, _mm_shuffle_ps(c2, v11a, _MM_SHUFFLE(2, 0, 2, 1)));
}

template <int B>
void verticalOpaqueSse2(const RowTaps *dest, float *out, std::size_t pixels) {
    float alpha[B];
    for (int r = 0; r < B; ++r) alpha[r] = opaqueAlphaSum(dest[r]);
    const std::size_t count = 3 * pixels;
    std::size_t j = 0;
    // Eight pixels of every batch row at a time: the tap rows of the batch
    // overlap, so most of them are read from the first-level cache.
    for (; j + 24 <= count; j += 24) {
        float *o = out + B * 4 * (j / 3);
        for (int r = 0; r < B; ++r) {
            const RowTaps &t = dest[r];
            __m128 a[6];
            for (int q = 0; q < 6; ++q) a[q] = _mm_setzero_ps();
            for (std::size_t k = 0; k < t.count; ++k) {
                const __m128 w = _mm_set1_ps(t.p[k]);
                const float *v = t.rows[k] + j;
                for (int q = 0; q < 6; ++q)
                    a[q] = _mm_add_ps(a[q], _mm_mul_ps(_mm_loadu_ps(v + 4 * q), w));
            }
            const __m128 al = _mm_set1_ps(alpha[r]);
            storeFourPixelsSse2(a[0], a[1], a[2], al, o + 4 * r, 4 * B);
            storeFourPixelsSse2(a[3], a[4], a[5], al, o + 4 * r + 16 * B, 4 * B);
        }
    }
    for (; j + 12 <= count; j += 12) {
        float *o = out + B * 4 * (j / 3);
        for (int r = 0; r < B; ++r) {
            const RowTaps &t = dest[r];
            __m128 a[3];
            for (int q = 0; q < 3; ++q) a[q] = _mm_setzero_ps();
            for (std::size_t k = 0; k < t.count; ++k) {
                const __m128 w = _mm_set1_ps(t.p[k]);
                for (int q = 0; q < 3; ++q)
                    a[q] = _mm_add_ps(a[q], _mm_mul_ps(_mm_loadu_ps(t.rows[k] + j + 4 * q), w));
            }
            storeFourPixelsSse2(a[0], a[1], a[2], _mm_set1_ps(alpha[r]), o + 4 * r, 4 * B);
        }
    }
    for (std::size_t x = j / 3; x < pixels; ++x)
        for (int r = 0; r < B; ++r)
            verticalOpaquePixelPlain(dest[r], x, alpha[r], out + (B * x + r) * 4);
}

void verticalOpaqueBatchSse2(const RowTaps *dest, int batch, float *out, std::size_t pixels) {
    withBatch(batch, [&](auto b) { verticalOpaqueSse2<b()>(dest, out, pixels); });
}

// One destination pixel from its sums (red, green, blue, alpha): colour =
// clamp(round(sum / alpha), 0, 255), alpha = 255 above 255 else round(alpha),
// all zero when alpha < 0.5. The quotients are limited to [-1, 256] before
// the conversion, which changes no result but keeps it in range.
inline __m128i finishedIntsSse2(__m128 sum) {
    const __m128 a = _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 q = _mm_div_ps(sum, a);
    q = _mm_min_ps(_mm_max_ps(q, _mm_set1_ps(-1.0f)), _mm_set1_ps(256.0f));
    const __m128 rgbMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 alpha = _mm_min_ps(sum, _mm_set1_ps(255.0f));
    q = _mm_or_ps(_mm_and_ps(rgbMask, q), _mm_andnot_ps(rgbMask, alpha));
    const __m128i visible = _mm_castps_si128(_mm_cmpge_ps(a, _mm_set1_ps(0.5f)));
    return _mm_and_si128(_mm_cvtps_epi32(q), visible);
}

inline uint32_t finishPixelSse2(__m128 sum) {
    const __m128i ints = finishedIntsSse2(sum);
    const __m128i words = _mm_packs_epi32(ints, ints);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Two neighbouring destination pixels of one row, stored together at dst.
inline void finishTwoPixelsSse2(__m128 left, __m128 right, uint8_t *dst) {
    const __m128i words = _mm_packs_epi32(finishedIntsSse2(left), finishedIntsSse2(right));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(words, words));
}

// Every row of the batch with one walk over the column taps: the same
// weight multiplies the sums of each row.
template <int B>
inline void addColumnTapSse2(__m128 *sum, const float *v, float weight) {
    const __m128 w = _mm_set1_ps(weight);
    for (int r = 0; r < B; ++r) sum[r] = _mm_add_ps(sum[r], _mm_mul_ps(_mm_loadu_ps(v + 4 * r), w));
}

// Every row of the batch with one walk over the column taps: the same
// weight multiplies the sums of each row. Two destination columns are summed
// side by side (tap k of one beside tap k of the other), which keeps more
// independent adds in flight; each takes its own taps in its own order.
template <int B>
void horizontalSse2(const float *sums, const ColumnTaps &taps, int32_t newWidth,
                    uint8_t *const *dst) {
    const auto width = static_cast<std::size_t>(newWidth);
    std::size_t i = 0;
    for (; i + 2 <= width; i += 2) {
        __m128 s0[B], s1[B];
        for (int r = 0; r < B; ++r) s0[r] = s1[r] = _mm_setzero_ps();
        const std::size_t b0 = taps.first[i], b1 = taps.first[i + 1], e1 = taps.first[i + 2];
        const std::size_t n0 = b1 - b0, n1 = e1 - b1;
        const std::size_t both = n0 < n1 ? n0 : n1;
        for (std::size_t k = 0; k < both; ++k) {
            addColumnTapSse2<B>(s0, sums + 4 * B * taps.column[b0 + k], taps.weight[b0 + k]);
            addColumnTapSse2<B>(s1, sums + 4 * B * taps.column[b1 + k], taps.weight[b1 + k]);
        }
        for (std::size_t k = both; k < n0; ++k)
            addColumnTapSse2<B>(s0, sums + 4 * B * taps.column[b0 + k], taps.weight[b0 + k]);
        for (std::size_t k = both; k < n1; ++k)
            addColumnTapSse2<B>(s1, sums + 4 * B * taps.column[b1 + k], taps.weight[b1 + k]);
        for (int r = 0; r < B; ++r) finishTwoPixelsSse2(s0[r], s1[r], dst[r] + 4 * i);
    }
    for (; i < width; ++i) {
        __m128 s0[B];
        for (int r = 0; r < B; ++r) s0[r] = _mm_setzero_ps();
        for (std::size_t k = taps.first[i]; k < taps.first[i + 1]; ++k)
            addColumnTapSse2<B>(s0, sums + 4 * B * taps.column[k], taps.weight[k]);
        for (int r = 0; r < B; ++r) {
            const uint32_t px = finishPixelSse2(s0[r]);
            std::memcpy(dst[r] + 4 * i, &px, 4);
        }
    }
}

void horizontalBatchSse2(const float *sums, int batch, const ColumnTaps &taps, int32_t newWidth,
                         uint8_t *const *dst) {
    withBatch(batch, [&](auto b) { horizontalSse2<b()>(sums, taps, newWidth, dst); });
}

const Kernels kSse2{toFloatRowSse2, verticalOpaqueBatchSse2, horizontalBatchSse2};

// ---- AVX2 --------------------------------------------------------------------
#if defined(PIXTRIM_DOWNSCALE_AVX2)
#define PIXTRIM_AVX2 __attribute__((target("avx2")))

PIXTRIM_AVX2 inline void storeFloatsAvx2(__m128i eightBytes, float *out) {
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eightBytes)));
}

// Converted as an opaque row while the alphas are gathered in the same
// pass; converted again with alpha in the rare case that one is below 255.
PIXTRIM_AVX2 bool toFloatRowAvx2(const uint8_t *rgba, float *out, std::size_t pixels) {
    // Eight pixels: the alpha bytes dropped within each half, the 24 colour
    // bytes moved together, then converted eight at a time.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    __m256i all = alphaMask;
    std::size_t x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rgba + 4 * x));
        all = _mm256_and_si256(all, bytes);
        const __m256i rgb = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, pack), join);
        const __m128i lo = _mm256_castsi256_si128(rgb);
        float *o = out + 3 * x;
        storeFloatsAvx2(lo, o);
        storeFloatsAvx2(_mm_srli_si128(lo, 8), o + 8);
        storeFloatsAvx2(_mm256_extracti128_si256(rgb, 1), o + 16);
    }
    bool opaque =
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(all, alphaMask), alphaMask)) == -1;
    for (std::size_t t = x; t < pixels; ++t) opaque = opaque && rgba[4 * t + 3] == 255;
    if (opaque) {
        for (; x < pixels; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                out[3 * x + c] = static_cast<float>(rgba[4 * x + c]);
        return true;
    }
    for (x = 0; x + 2 <= pixels; x += 2)
        storeFloatsAvx2(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(rgba + 4 * x)),
                        out + 4 * x);
    for (; x < pixels; ++x)
        for (std::size_t c = 0; c < 4; ++c) out[4 * x + c] = static_cast<float>(rgba[4 * x + c]);
    return false;
}

// Eight pixels' colour sums a0..a2 (red, green, blue of each, one after the
// other) with the alpha sum beside each, at o + i * step for pixel i.
PIXTRIM_AVX2 inline void storeEightPixelsAvx2(__m256 a0, __m256 a1, __m256 a2, __m128 alpha,
                                              float *o, std::size_t step) {
    const __m128i lo0 = _mm_castps_si128(_mm256_castps256_ps128(a0));    // v0 .. v3
    const __m128i hi0 = _mm_castps_si128(_mm256_extractf128_ps(a0, 1));  // v4 .. v7
    const __m128i lo1 = _mm_castps_si128(_mm256_castps256_ps128(a1));    // v8 .. v11
    const __m128i hi1 = _mm_castps_si128(_mm256_extractf128_ps(a1, 1));  // v12 .. v15
    const __m128i lo2 = _mm_castps_si128(_mm256_castps256_ps128(a2));    // v16 .. v19
    const __m128i hi2 = _mm_castps_si128(_mm256_extractf128_ps(a2, 1));  // v20 .. v23
    const __m128i px[8] = {lo0,
                           _mm_alignr_epi8(hi0, lo0, 12),
                           _mm_alignr_epi8(lo1, hi0, 8),
                           _mm_alignr_epi8(hi1, lo1, 4),
                           hi1,
                           _mm_alignr_epi8(lo2, hi1, 12),
                           _mm_alignr_epi8(hi2, lo2, 8),
                           _mm_srli_si128(hi2, 4)};
    for (int i = 0; i < 8; ++i)
        _mm_storeu_ps(o + static_cast<std::size_t>(i) * step,
                      _mm_blend_ps(_mm_castsi128_ps(px[i]), alpha, 0x8));
}

// As verticalOpaqueSse2, sixteen pixels of a batch row at a time.
template <int B>
PIXTRIM_AVX2 void verticalOpaqueAvx2(const RowTaps *dest, float *out, std::size_t pixels) {
    float alpha[B];
    for (int r = 0; r < B; ++r) alpha[r] = opaqueAlphaSum(dest[r]);
    const std::size_t count = 3 * pixels;
    std::size_t j = 0;
    for (; j + 48 <= count; j += 48) {
        float *o = out + B * 4 * (j / 3);
        for (int r = 0; r < B; ++r) {
            const RowTaps &t = dest[r];
            __m256 a[6];
            for (int q = 0; q < 6; ++q) a[q] = _mm256_setzero_ps();
            for (std::size_t k = 0; k < t.count; ++k) {
                const __m256 w = _mm256_set1_ps(t.p[k]);
                const float *v = t.rows[k] + j;
                for (int q = 0; q < 6; ++q)
                    a[q] = _mm256_add_ps(a[q], _mm256_mul_ps(_mm256_loadu_ps(v + 8 * q), w));
            }
            const __m128 al = _mm_set1_ps(alpha[r]);
            storeEightPixelsAvx2(a[0], a[1], a[2], al, o + 4 * r, 4 * B);
            storeEightPixelsAvx2(a[3], a[4], a[5], al, o + 4 * r + 32 * B, 4 * B);
        }
    }
    for (; j + 24 <= count; j += 24) {
        float *o = out + B * 4 * (j / 3);
        for (int r = 0; r < B; ++r) {
            const RowTaps &t = dest[r];
            __m256 a[3];
            for (int q = 0; q < 3; ++q) a[q] = _mm256_setzero_ps();
            for (std::size_t k = 0; k < t.count; ++k) {
                const __m256 w = _mm256_set1_ps(t.p[k]);
                for (int q = 0; q < 3; ++q)
                    a[q] = _mm256_add_ps(a[q],
                                         _mm256_mul_ps(_mm256_loadu_ps(t.rows[k] + j + 8 * q), w));
            }
            storeEightPixelsAvx2(a[0], a[1], a[2], _mm_set1_ps(alpha[r]), o + 4 * r, 4 * B);
        }
    }
    for (std::size_t x = j / 3; x < pixels; ++x)
        for (int r = 0; r < B; ++r)
            verticalOpaquePixelPlain(dest[r], x, alpha[r], out + (B * x + r) * 4);
}

PIXTRIM_AVX2 void verticalOpaqueBatchAvx2(const RowTaps *dest, int batch, float *out,
                                          std::size_t pixels) {
    withBatch(batch, [&](auto b) { verticalOpaqueAvx2<b()>(dest, out, pixels); });
}

// Two destination pixels, one per 128-bit half, as finishPixelSse2 does one,
// stored at `first` and `second`.
PIXTRIM_AVX2 inline void finishTwoRowsAvx2(__m256 sum, uint8_t *first, uint8_t *second);

// The rounded, clamped 32-bit results of two destination pixels, one per
// 128-bit half (see finishPixelSse2).
PIXTRIM_AVX2 inline __m256i finishedIntsAvx2(__m256 sum) {
    const __m256 a = _mm256_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3));
    __m256 q = _mm256_div_ps(sum, a);
    q = _mm256_min_ps(_mm256_max_ps(q, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(256.0f));
    const __m256 alpha = _mm256_min_ps(sum, _mm256_set1_ps(255.0f));
    q = _mm256_blend_ps(q, alpha, 0x88);
    const __m256i visible = _mm256_castps_si256(_mm256_cmp_ps(a, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    return _mm256_and_si256(_mm256_cvtps_epi32(q), visible);
}

PIXTRIM_AVX2 inline void finishTwoRowsAvx2(__m256 sum, uint8_t *first, uint8_t *second) {
    const __m256i ints = finishedIntsAvx2(sum);
    const __m256i words = _mm256_packs_epi32(ints, ints);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const auto lo = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0));
    const auto hi = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
    std::memcpy(first, &lo, 4);
    std::memcpy(second, &hi, 4);
}

// Pairs of neighbouring destination pixels with the same number of taps go
// through one 256-bit register, each half with its own taps in its own
// order; a pixel without such a partner goes alone, as in SSE2.
PIXTRIM_AVX2 void horizontalOneRowAvx2(const float *sums, const ColumnTaps &taps, int32_t newWidth,
                                       uint8_t *dst) {
    int32_t xd = 0;
    while (xd < newWidth) {
        const auto i = static_cast<std::size_t>(xd);
        const std::size_t b0 = taps.first[i];
        const std::size_t n0 = taps.first[i + 1] - b0;
        if (xd + 1 < newWidth && taps.first[i + 2] - taps.first[i + 1] == n0) {
            const std::size_t b1 = taps.first[i + 1];
            __m256 sum = _mm256_setzero_ps();
            for (std::size_t k = 0; k < n0; ++k) {
                const __m256 v = _mm256_insertf128_ps(
                    _mm256_castps128_ps256(_mm_loadu_ps(sums + 4 * taps.column[b0 + k])),
                    _mm_loadu_ps(sums + 4 * taps.column[b1 + k]), 1);
                const __m256 w =
                    _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(taps.weight[b0 + k])),
                                         _mm_set1_ps(taps.weight[b1 + k]), 1);
                sum = _mm256_add_ps(sum, _mm256_mul_ps(v, w));
            }
            finishTwoRowsAvx2(sum, dst, dst + 4);
            xd += 2;
            dst += 8;
            continue;
        }
        __m128 sum = _mm_setzero_ps();
        for (std::size_t k = b0; k < b0 + n0; ++k)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(sums + 4 * taps.column[k]),
                                             _mm_set1_ps(taps.weight[k])));
        const uint32_t px = finishPixelSse2(sum);
        std::memcpy(dst, &px, 4);
        xd += 1;
        dst += 4;
    }
}

// Adds one column tap's term to the sums of every batch row: two rows per
// 256-bit register, an odd last row in a 128-bit one.
template <int B>
struct BatchSumsAvx2 {
    __m256 pair[B / 2 > 0 ? B / 2 : 1];
    __m128 odd;

    PIXTRIM_AVX2 void clear() {
        for (int q = 0; q < B / 2; ++q) pair[q] = _mm256_setzero_ps();
        odd = _mm_setzero_ps();
    }
    PIXTRIM_AVX2 void add(const float *v, float weight) {
        const __m256 w = _mm256_set1_ps(weight);
        for (int q = 0; q < B / 2; ++q)
            pair[q] = _mm256_add_ps(pair[q], _mm256_mul_ps(_mm256_loadu_ps(v + 8 * q), w));
        if constexpr (B % 2 == 1)
            odd = _mm_add_ps(odd,
                             _mm_mul_ps(_mm_loadu_ps(v + 8 * (B / 2)), _mm256_castps256_ps128(w)));
    }
    // Rows 2q and 2q + 1 of this column (x) and of the next (`right`, x + 1)
    // in one pack: each row's two pixels are neighbours in its row.
    PIXTRIM_AVX2 void finishWith(const BatchSumsAvx2 &right, uint8_t *const *dst,
                                 std::size_t x) const {
        int q = 0;
        for (; q + 2 <= B / 2; q += 2) {
            const __m256i rows01 =
                _mm256_packs_epi32(finishedIntsAvx2(pair[q]), finishedIntsAvx2(right.pair[q]));
            const __m256i rows23 = _mm256_packs_epi32(finishedIntsAvx2(pair[q + 1]),
                                                      finishedIntsAvx2(right.pair[q + 1]));
            // Low half: row 2q, then row 2q + 2; high half: rows 2q + 1, 2q + 3.
            const __m256i bytes = _mm256_packus_epi16(rows01, rows23);
            const __m128i lo = _mm256_castsi256_si128(bytes);
            const __m128i hi = _mm256_extracti128_si256(bytes, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst[2 * q] + 4 * x), lo);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst[2 * q + 1] + 4 * x), hi);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst[2 * q + 2] + 4 * x),
                             _mm_unpackhi_epi64(lo, lo));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst[2 * q + 3] + 4 * x),
                             _mm_unpackhi_epi64(hi, hi));
        }
        for (; q < B / 2; ++q) {
            finishTwoRowsAvx2(pair[q], dst[2 * q] + 4 * x, dst[2 * q + 1] + 4 * x);
            finishTwoRowsAvx2(right.pair[q], dst[2 * q] + 4 * x + 4, dst[2 * q + 1] + 4 * x + 4);
        }
        if constexpr (B % 2 == 1) {
            const uint32_t px[2] = {finishPixelSse2(odd), finishPixelSse2(right.odd)};
            std::memcpy(dst[B - 1] + 4 * x, px, 8);
        }
    }
    PIXTRIM_AVX2 void finish(uint8_t *const *dst, std::size_t x) const {
        for (int q = 0; q < B / 2; ++q)
            finishTwoRowsAvx2(pair[q], dst[2 * q] + 4 * x, dst[2 * q + 1] + 4 * x);
        if constexpr (B % 2 == 1) {
            const uint32_t px = finishPixelSse2(odd);
            std::memcpy(dst[B - 1] + 4 * x, &px, 4);
        }
    }
};

// Two rows of the batch per 256-bit register, each half with the sums of
// its own row and the same weight, so one walk over the column taps serves
// every row. Two destination columns are summed side by side (tap k of one
// beside tap k of the other), which keeps two independent chains of adds
// in flight; each still takes its own taps in its own order.
template <int B>
PIXTRIM_AVX2 void horizontalRowsAvx2(const float *sums, const ColumnTaps &taps, int32_t newWidth,
                                     uint8_t *const *dst) {
    const auto width = static_cast<std::size_t>(newWidth);
    std::size_t i = 0;
    for (; i + 2 <= width; i += 2) {
        BatchSumsAvx2<B> s0, s1;
        s0.clear();
        s1.clear();
        const std::size_t b0 = taps.first[i], b1 = taps.first[i + 1], e1 = taps.first[i + 2];
        const std::size_t n0 = b1 - b0, n1 = e1 - b1;
        const std::size_t both = n0 < n1 ? n0 : n1;
        for (std::size_t k = 0; k < both; ++k) {
            s0.add(sums + 4 * B * taps.column[b0 + k], taps.weight[b0 + k]);
            s1.add(sums + 4 * B * taps.column[b1 + k], taps.weight[b1 + k]);
        }
        for (std::size_t k = both; k < n0; ++k)
            s0.add(sums + 4 * B * taps.column[b0 + k], taps.weight[b0 + k]);
        for (std::size_t k = both; k < n1; ++k)
            s1.add(sums + 4 * B * taps.column[b1 + k], taps.weight[b1 + k]);
        s0.finishWith(s1, dst, i);
    }
    for (; i < width; ++i) {
        BatchSumsAvx2<B> s0;
        s0.clear();
        for (std::size_t k = taps.first[i]; k < taps.first[i + 1]; ++k)
            s0.add(sums + 4 * B * taps.column[k], taps.weight[k]);
        s0.finish(dst, i);
    }
}

PIXTRIM_AVX2 void horizontalAvx2(const float *sums, int batch, const ColumnTaps &taps,
                                 int32_t newWidth, uint8_t *const *dst) {
    if (batch == 1) return horizontalOneRowAvx2(sums, taps, newWidth, dst[0]);
    withBatch(batch, [&](auto b) { horizontalRowsAvx2<b()>(sums, taps, newWidth, dst); });
}

const Kernels kAvx2{toFloatRowAvx2, verticalOpaqueBatchAvx2, horizontalAvx2};
#endif

}  // namespace

const Kernels *sse2Kernels() { return &kSse2; }

const Kernels *avx2Kernels() {
#if defined(PIXTRIM_DOWNSCALE_AVX2)
    static const bool has = __builtin_cpu_supports("avx2");
    return has ? &kAvx2 : nullptr;
#else
    return nullptr;
#endif
}

#else  // no x86-64 vectors: the plain loops serve alone

const Kernels *sse2Kernels() { return nullptr; }
const Kernels *avx2Kernels() { return nullptr; }

#endif

}  // namespace pixtrim::downscale_detail
