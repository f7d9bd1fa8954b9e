#pragma once
// Writes BMP fixture files from a Raster: a 14-byte file header, a 40-byte
// info header, no palette, rows bottom to top, each row padded to 4 bytes.
// 24-bit files drop the alpha; 32-bit files store B, G, R, A per pixel.
// For handcrafted headers (other header sizes, palettes, RLE) tests build the
// bytes themselves.

#include <cstdint>
#include <string>
#include <vector>

#include "image/raster.h"

namespace pixtrim::testsupport {

enum class BmpFormat { Rgb24, Rgb32 };

std::vector<uint8_t> makeBmp(const Raster &raster, BmpFormat format);
void writeBmpFile(const std::string &path, const Raster &raster,
                  BmpFormat format);  // throws ImageError

}  // namespace pixtrim::testsupport
