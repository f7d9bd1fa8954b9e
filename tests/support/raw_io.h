#pragma once
// The raw raster file: int32 LE width, int32 LE height, then width*height*4
// bytes R, G, B, A, rows top to bottom. Used by pixtrim-imgtool and tests.

#include <string>

#include "image/raster.h"

namespace pixtrim {

Raster readRawFile(const std::string &path);               // throws ImageError
void writeRawFile(const std::string &path, const Raster &raster);  // throws ImageError

}  // namespace pixtrim
