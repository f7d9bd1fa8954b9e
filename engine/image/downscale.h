#pragma once
// The half-size downscale: separable Mitchell-Netravali (B = C = 1/3)
// shrinking with corner-aligned sample positions, unnormalised weights and
// alpha-weighted float32 sums, exactly as the job's contract fixes it.

#include <cstdint>
#include <vector>

#include "image/raster.h"

namespace pixtrim {

struct Tap {
    int32_t index;
    float weight;
};
using TapList = std::vector<std::vector<Tap>>;  // one list per destination index

// Tap lists for shrinking n source samples to m (1 <= m < n).
TapList buildShrinkTaps(int32_t n, int32_t m);

// The Mitchell kernel K(t) in the float/double steps of the contract.
float mitchellKernel(float t);

// Resamples to newWidth x newHeight (each 1 <= new < old), applying the
// all-alpha-0 rule first. Throws ImageError on bad sizes or memory.
Raster shrinkMitchell(const Raster &source, int32_t newWidth, int32_t newHeight);

// W div 2 by H div 2. A side of 1 pixel fails with an ImageError, so the job
// encodes the full-size image instead.
Raster halveImage(const Raster &source);

}  // namespace pixtrim
