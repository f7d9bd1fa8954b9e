/*
 * Does the arithmetic of the shrink in plain loops and chooses between them and the vector
 * versions. A source row becomes floats, a vertical pass sums the tap rows into four floats per
 * source column (colour times alpha times weight, then the alpha total), and a horizontal pass
 * sums those and divides the alpha back out. Both vertical routes fill the one layout that the
 * horizontal pass reads, with the rows of a batch interleaved per column.
 */
#include "image/downscale_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Every float operation below is part of the result (see downscale.cpp);
// this file is built with -ffp-contract=off.

namespace pixtrim::downscale_detail {

bool toFloatRowPlain(const uint8_t *rgba, float *out, std::size_t pixels) {
    bool opaque = true;
    for (std::size_t x = 0; x < pixels; ++x) opaque = opaque && rgba[4 * x + 3] == 255;
    // An opaque row is packed at 3 floats per pixel, any other at 4, so the returned flag must
    // travel with the row: pixel 5 starts at float 15 or 20.
    const std::size_t values = opaque ? 3 : 4;
    for (std::size_t x = 0; x < pixels; ++x)
        for (std::size_t c = 0; c < values; ++c)
            out[values * x + c] = static_cast<float>(rgba[4 * x + c]);
    return opaque;
}

// The caller has already put 255 * weight in p; adding in tap order gives the same bits as acc[3]
// in verticalGeneral.
float opaqueAlphaSum(const RowTaps &taps) {
    float alpha = 0.0f;
    for (std::size_t k = 0; k < taps.count; ++k) alpha += taps.p[k];
    return alpha;
}

void verticalOpaquePixelPlain(const RowTaps &taps, std::size_t x, float alpha, float *out) {
    for (std::size_t c = 0; c < 3; ++c) {
        float acc = 0.0f;
        for (std::size_t k = 0; k < taps.count; ++k) acc += taps.rows[k][3 * x + c] * taps.p[k];
        out[c] = acc;
    }
    out[3] = alpha;
}

void verticalOpaquePlain(const RowTaps *dest, int batch, float *out, std::size_t pixels) {
    const auto b = static_cast<std::size_t>(batch);
    for (std::size_t r = 0; r < b; ++r) {
        const float alpha = opaqueAlphaSum(dest[r]);
        for (std::size_t x = 0; x < pixels; ++x)
            verticalOpaquePixelPlain(dest[r], x, alpha, out + (b * x + r) * 4);
    }
}

void verticalGeneral(const FloatRow *rows, const float *weights, std::size_t taps, float *out,
                     std::size_t count, std::size_t stride) {
    for (std::size_t x = 0; x < count; ++x) {
        float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (std::size_t k = 0; k < taps; ++k) {
            const float *px = rows[k].values + (rows[k].opaque ? 3 : 4) * x;
            const float p = (rows[k].opaque ? 255.0f : px[3]) * weights[k];
            for (int c = 0; c < 3; ++c) acc[c] += px[c] * p;
            acc[3] += p;
        }
        std::memcpy(out + stride * x, acc, sizeof acc);
    }
}

void storePixelPlain(const float sum[4], uint8_t *dst) {
    const float a = sum[3];
    // Keeps zero and negative alpha totals, which negative kernel weights can produce, out of the
    // division below.
    if (a < 0.5f) {
        dst[0] = dst[1] = dst[2] = dst[3] = 0;
        return;
    }
    // Dividing by the alpha total undoes the weighting: 12750 / 127.5 gives 100. Negative weights
    // can push a quotient outside 0..255, so it is clamped before the cast.
    for (int c = 0; c < 3; ++c)
        dst[c] = static_cast<uint8_t>(std::clamp(std::nearbyint(sum[c] / a), 0.0f, 255.0f));
    dst[3] = a > 255.0f ? 255 : static_cast<uint8_t>(std::nearbyint(a));
}

void horizontalPlain(const float *sums, int batch, const ColumnTaps &taps, int32_t newWidth,
                     uint8_t *const *dst) {
    const auto b = static_cast<std::size_t>(batch);
    for (std::size_t r = 0; r < b; ++r) {
        for (int32_t xd = 0; xd < newWidth; ++xd) {
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            const auto i = static_cast<std::size_t>(xd);
            for (std::size_t k = taps.first[i]; k < taps.first[i + 1]; ++k) {
                // With a batch of 2, column 3 of batch row 1 starts at float (2 * 3 + 1) * 4 = 28.
                const float *v = sums + (b * taps.column[k] + r) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += v[c] * taps.weight[k];
            }
            storePixelPlain(sum, dst[r] + 4 * i);
        }
    }
}

namespace {
const Kernels kPlain{toFloatRowPlain, verticalOpaquePlain, horizontalPlain};
}  // namespace

const Kernels &kernelsFor(DownscaleIsa isa) {
    const Kernels *chosen = nullptr;
    if (isa == DownscaleIsa::Avx2) chosen = avx2Kernels();
    if (isa == DownscaleIsa::Sse2) chosen = sse2Kernels();
    // A null table means the set is not available here, so the plain loops stand in.
    return chosen ? *chosen : kPlain;
}

DownscaleIsa bestIsa() {
    // Chosen once, on the first call, and kept for the life of the process.
    static const DownscaleIsa best = avx2Kernels()   ? DownscaleIsa::Avx2
                                     : sse2Kernels() ? DownscaleIsa::Sse2
                                                     : DownscaleIsa::Plain;
    return best;
}

}  // namespace pixtrim::downscale_detail

namespace pixtrim {

bool downscaleIsaAvailable(DownscaleIsa isa) {
    using namespace downscale_detail;
    switch (isa) {
        case DownscaleIsa::Plain:
            return true;
        case DownscaleIsa::Sse2:
            return sse2Kernels() != nullptr;
        case DownscaleIsa::Avx2:
            return avx2Kernels() != nullptr;
    }
    return false;
}

}  // namespace pixtrim
