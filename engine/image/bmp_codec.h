#pragma once
// BMP decode, our own reader. Fails with the fixed messages ("Wrong image
// format", "Bitmap with unknown compression (%d)", ...); never reads outside
// `file`, whatever its headers claim.

#include <cstdint>
#include <span>

#include "image/raster.h"

namespace pixtrim {

Raster decodeBmp(std::span<const uint8_t> file);

// The picture's size from the headers alone, after the same acceptance rules
// and with the same messages as decodeBmp; no pixel is decoded.
struct BmpSize {
    int32_t width = 0;
    int32_t height = 0;
};
BmpSize readBmpSize(std::span<const uint8_t> file);

}  // namespace pixtrim
