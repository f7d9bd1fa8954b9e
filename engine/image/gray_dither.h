#pragma once
// libjpeg's one-pass colour quantizer for a grayscale picture, as the decoder
// is set up for one (236 levels, Floyd-Steinberg dithering in serpentine
// order), computed bit for bit in a loop of our own that writes the quantized
// levels straight into RGBA rows. libjpeg's version walks three lookup tables
// per pixel and hands out colormap indices that need a pass of their own.

#include <cstdint>
#include <vector>

namespace pixtrim {

class GrayDither {
public:
    static constexpr int kLevels = 236;

    // Throws std::bad_alloc.
    explicit GrayDither(uint32_t width);

    // Dithers the next row of `width` gray samples (rows in picture order)
    // into RGBA: red = green = blue = the chosen level, alpha 255.
    void row(const uint8_t *gray, uint8_t *rgba) noexcept;

private:
    uint32_t width_;
    // The errors carried to the next row, times 16, one per column and one
    // dummy column at either end, as libjpeg keeps them (16-bit).
    std::vector<int16_t> errors_;
    bool oddRow_ = false;  // odd rows are walked right to left
};

}  // namespace pixtrim
