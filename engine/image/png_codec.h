#pragma once
// PNG decode through libpng: expand, gray to RGB, strip 16 to 8 bits (high
// byte), interlace handling, no gamma. A bad signature or IHDR fails with
// "Wrong image format"; later damage with libpng's own message.

#include <cstdint>
#include <memory>
#include <span>

#include "image/raster.h"
#include "image/row_source.h"

namespace pixtrim {

Raster decodePng(std::span<const uint8_t> file);

// The rows of a PNG file: streamed row by row, or, for an interlaced file,
// decoded whole first. `file` must outlive the source. Header failures throw
// ImageError; damage in the rows or the chunks after them DecodeError.
std::unique_ptr<RowSource> openPngRows(std::span<const uint8_t> file);

// What the header tells before any pixel is decoded (the same failures as
// the header part of decodePng).
struct PngHeader {
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;   // decoded whole
    bool transparent = false;  // an alpha channel or a tRNS chunk
};
PngHeader readPngHeader(std::span<const uint8_t> file);

}  // namespace pixtrim
