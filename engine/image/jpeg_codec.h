#pragma once
// JPEG decode and encode through libjpeg (API 62). Every fatal libjpeg error
// becomes ImageError("JPEG error"); warnings are ignored. Thread-safe: no
// state is shared between calls.

#include <cstdint>
#include <span>
#include <vector>

#include "image/raster.h"

namespace pixtrim {

struct DecodedJpeg {
    Raster raster;            // upright: the EXIF orientation is already applied
    bool progressive = false; // jpeg_has_multiple_scans
};

DecodedJpeg decodeJpeg(std::span<const uint8_t> file);

// Encodes the raster's RGB (alpha ignored) with jpeg_set_defaults and
// jpeg_set_quality(quality, TRUE); quality is passed unclamped (libjpeg
// clamps to 1..100). Progressive uses jpeg_simple_progression. The result
// is returned only after jpeg_finish_compress succeeded.
std::vector<uint8_t> encodeJpeg(const Raster &raster, int quality, bool progressive);

}  // namespace pixtrim
