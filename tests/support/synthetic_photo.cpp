/*
 * Paints a vertical gradient from a sky to a ground colour, blends twelve soft blobs over it, then
 * adds a wave texture and noise. One generator supplies the random numbers in a fixed order, so
 * equal size and seed repeat the picture; an extra draw anywhere shifts all later ones.
 */
#include "synthetic_photo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pixtrim::testsupport {
namespace {
struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // The low 24 bits over 2^24: at least 0 and below 1, exact in a float.
    float unit() { return static_cast<float>(next() & 0xFFFFFF) / 16777216.0f; }
};
struct Blob {
    float cx, cy, radius, r, g, b;
};
uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }
}  // namespace

Raster makePhotoLike(int32_t width, int32_t height, uint32_t seed) {
    Raster out = Raster::allocate(width, height);
    // Unsigned arithmetic wraps by design. Seed 0 starts at 12345, not at 0, a state the xorshift
    // steps could not leave.
    Rng rng{seed * 2654435761u + 12345u};
    std::vector<Blob> blobs(12);
    const float scale = static_cast<float>(std::max(width, height));
    for (auto &b : blobs) {
        b = {rng.unit() * width, rng.unit() * height, (0.08f + 0.25f * rng.unit()) * scale,
             rng.unit() * 255, rng.unit() * 255, rng.unit() * 255};
    }
    const float sky[3] = {60 + 100 * rng.unit(), 90 + 100 * rng.unit(), 150 + 100 * rng.unit()};
    const float ground[3] = {40 + 80 * rng.unit(), 60 + 80 * rng.unit(), 20 + 60 * rng.unit()};
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *p = out.row(y);
        const float fy = height > 1 ? static_cast<float>(y) / (height - 1) : 0.0f;
        for (int32_t x = 0; x < width; ++x, p += 4) {
            float c[3];
            for (int k = 0; k < 3; ++k) c[k] = sky[k] + (ground[k] - sky[k]) * fy;
            for (const auto &b : blobs) {
                const float dx = x - b.cx, dy = y - b.cy;
                // The weight is 1 at the centre and about 0.37 one radius away, so the colour
                // moves 70 % and about 26 % towards the blob's.
                const float w = std::exp(-(dx * dx + dy * dy) / (b.radius * b.radius));
                c[0] += (b.r - c[0]) * w * 0.7f;
                c[1] += (b.g - c[1]) * w * 0.7f;
                c[2] += (b.b - c[2]) * w * 0.7f;
            }
            const float texture = 10.0f * std::sin(x * 0.21f + 3.0f * std::sin(y * 0.05f)) *
                                  std::cos(y * 0.17f + x * 0.011f);
            // One draw per pixel, from -6 to just under 6, shared by the three channels with
            // different factors.
            const float noise = (rng.unit() - 0.5f) * 12.0f;
            p[0] = toByte(c[0] + texture + noise);
            p[1] = toByte(c[1] + texture + noise * 0.8f);
            p[2] = toByte(c[2] + texture * 0.6f + noise * 1.1f);
            p[3] = 255;
        }
    }
    return out;
}

}  // namespace pixtrim::testsupport
