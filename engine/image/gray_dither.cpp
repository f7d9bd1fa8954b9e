#include "image/gray_dither.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace pixtrim {
namespace {

constexpr int kMaxSample = 255;
constexpr int kMaxLevel = GrayDither::kLevels - 1;

// libjpeg's level spacing for one component: level j is the sample value
// (j * 255 + maxj / 2) / maxj, and input value v goes to the level whose
// interval ((2j + 1) * 255 + maxj) / (2 maxj) is the first to reach v.
constexpr int outputValue(int j) { return (j * kMaxSample + kMaxLevel / 2) / kMaxLevel; }
constexpr int largestInputValue(int j) {
    return ((2 * j + 1) * kMaxSample + kMaxLevel) / (2 * kMaxLevel);
}

// What the quantizer makes of a dithered value x: the level it becomes (the
// range limit to 0..255 included) and the error left, x clamped minus that
// level. Every value
// lies within 1 of a level (no two levels are more than 2 apart), so errors
// are -1, 0 or 1, the sums carried to a pixel stay within +-1 after the
// rounding, and x within -1 .. 256; the table reaches further all the same.
struct Entry {
    uint32_t pixel;  // the level as an RGBA pixel in memory order, alpha 255
    int16_t error;
};
constexpr int kMargin = 16;
using Table = std::array<Entry, kMaxSample + 1 + 2 * kMargin>;

constexpr Table makeTable() {
    std::array<int, kMaxSample + 1> level{};
    int val = 0;
    int k = largestInputValue(0);
    for (int j = 0; j <= kMaxSample; ++j) {
        while (j > k) k = largestInputValue(++val);
        level[static_cast<std::size_t>(j)] = outputValue(val);
    }
    Table t{};
    for (int x = -kMargin; x <= kMaxSample + kMargin; ++x) {
        const int clamped = std::clamp(x, 0, kMaxSample);
        const int q = level[static_cast<std::size_t>(clamped)];
        const int e = clamped - q;
        const uint8_t rgba[4] = {static_cast<uint8_t>(q), static_cast<uint8_t>(q),
                                 static_cast<uint8_t>(q), 255};
        t[static_cast<std::size_t>(x + kMargin)] = {std::bit_cast<uint32_t>(rgba),
                                                    static_cast<int16_t>(e)};
    }
    return t;
}

constexpr Table kTable = makeTable();

// The share carried to the next pixel, 7 x the error, by the dithered value
// before its rounding, v = 16 x + r (0 <= r < 16): so the chain from one
// pixel to the next is a single lookup whose address is all but complete
// beforehand.
using CarriedTable = std::array<int16_t, 16 * (kMaxSample + 1 + 2 * kMargin)>;

constexpr CarriedTable makeCarriedTable() {
    CarriedTable c{};
    for (std::size_t v = 0; v < c.size(); ++v)
        c[v] = static_cast<int16_t>(7 * kTable[v / 16].error);
    return c;
}

constexpr CarriedTable kCarried = makeCarriedTable();

// One pass over a row in direction `Dir` (+1 or -1). `errors` points at the
// dummy entry before the first column walked. The loop is libjpeg's
// quantize_fs_dither for one component, with the range limit, the colour
// index and the colormap folded into tables, so that only one lookup lies
// on the chain from one pixel to the next.
template <int Dir>
void ditherPass(const uint8_t *in, uint8_t *out, int16_t *errors, uint32_t width) {
    const Entry *table = kTable.data() + kMargin;
    const int16_t *carriedBy = kCarried.data() + 16 * kMargin;
    // Pointer-wide, so that it indexes the lookup as it is.
    std::ptrdiff_t carried7 = 0;  // 7 x the last pixel's error, carried right
    int belowErr = 0;             // error for the pixel below the current one
    int bprevErr = 0;             // error for the pixel below and behind
    for (uint32_t n = 0; n < width; ++n) {
        // The sample plus the carried errors (times 16) rounded toward minus
        // infinity as libjpeg's RIGHT_SHIFT does: in + ((e + 8) >> 4) is
        // (16 in + e + 8) >> 4, so all but the error from the left is added
        // before it arrives.
        const std::ptrdiff_t ahead = (std::ptrdiff_t{*in} << 4) + errors[Dir] + 8;
        const Entry &t = table[(ahead + carried7) >> 4];
        std::memcpy(out, &t.pixel, 4);
        const int err = t.error;
        errors[0] = static_cast<int16_t>(bprevErr + 3 * err);
        bprevErr = belowErr + 5 * err;
        belowErr = err;
        carried7 = (carriedBy + ahead)[carried7];
        in += Dir;
        out += 4 * Dir;
        errors += Dir;
    }
    errors[0] = static_cast<int16_t>(bprevErr);
}

}  // namespace

GrayDither::GrayDither(uint32_t width) : width_(width), errors_(std::size_t{width} + 2, 0) {}

void GrayDither::row(const uint8_t *gray, uint8_t *rgba) noexcept {
    if (width_ == 0) return;
    if (oddRow_) {
        const std::size_t last = width_ - 1;
        ditherPass<-1>(gray + last, rgba + 4 * last, errors_.data() + width_ + 1, width_);
    } else {
        ditherPass<1>(gray, rgba, errors_.data(), width_);
    }
    oddRow_ = !oddRow_;
}

}  // namespace pixtrim
