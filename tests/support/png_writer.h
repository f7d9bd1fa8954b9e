#pragma once
// Writes PNG fixture files from a Raster through libpng: 8-bit RGBA (colour
// type 6) or 8-bit RGB (colour type 2, alpha dropped), not interlaced, no
// ancillary chunks. Failures throw ImageError with libpng's message.

#include <cstdint>
#include <string>
#include <vector>

#include "image/raster.h"

namespace pixtrim::testsupport {

enum class PngFormat { Rgba8, Rgb8 };

std::vector<uint8_t> makePng(const Raster &raster, PngFormat format);
void writePngFile(const std::string &path, const Raster &raster,
                  PngFormat format);  // throws ImageError

}  // namespace pixtrim::testsupport
