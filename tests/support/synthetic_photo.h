#pragma once
// Deterministic photo-like rasters for tests, benchmarks and samples: smooth
// gradients, soft blobs, some texture and noise, so JPEG sizes and timings
// behave like a camera photo rather than a flat test pattern.

#include <cstdint>

#include "image/raster.h"

namespace pixtrim::testsupport {

Raster makePhotoLike(int32_t width, int32_t height, uint32_t seed = 1);

}  // namespace pixtrim::testsupport
