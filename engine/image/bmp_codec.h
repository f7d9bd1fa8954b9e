#pragma once
// BMP decode, our own reader. Fails with the fixed messages ("Wrong image
// format", "Bitmap with unknown compression (%d)", ...); never reads outside
// `file`, whatever its headers claim.

#include <cstdint>
#include <span>

#include "image/raster.h"

namespace pixtrim {

Raster decodeBmp(std::span<const uint8_t> file);

}  // namespace pixtrim
