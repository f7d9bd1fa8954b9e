#pragma once
// PNG decode through libpng: expand, gray to RGB, strip 16 to 8 bits (high
// byte), interlace handling, no gamma. A bad signature or IHDR fails with
// "Wrong image format"; later damage with libpng's own message.

#include <cstdint>
#include <span>

#include "image/raster.h"

namespace pixtrim {

Raster decodePng(std::span<const uint8_t> file);

}  // namespace pixtrim
