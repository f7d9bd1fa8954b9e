#pragma once
// The half-size downscale: separable Mitchell-Netravali (B = C = 1/3)
// shrinking with corner-aligned sample positions, unnormalised weights and
// alpha-weighted float32 sums, exactly as the job's contract fixes it.

#include <cstdint>
#include <memory>
#include <vector>

#include "image/raster.h"
#include "image/row_source.h"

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

// The inner loops exist in a plain version and in vector versions, which
// give the same bits; the best one the processor has is used. Naming one
// serves tests and benchmarks (one that is not available falls back to the
// plain loops).
enum class DownscaleIsa { Plain, Sse2, Avx2 };
bool downscaleIsaAvailable(DownscaleIsa isa);
Raster halveImage(const Raster &source, DownscaleIsa isa);

// The same halving as a stream: the rows of `source` shrunk to W div 2 by
// H div 2, bit for bit as halveImage computes them, holding only the few
// source rows the vertical taps need. The all-alpha-0 rule needs the whole
// picture, so a source that may be transparent belongs to halveImage. On
// success the result owns `source`; on failure (a side of 1 pixel, memory)
// `source` is left as it was, unread.
// `isa` as for halveImage.
std::unique_ptr<RowSource> halveRows(std::unique_ptr<RowSource> &source);
std::unique_ptr<RowSource> halveRows(std::unique_ptr<RowSource> &source, DownscaleIsa isa);

}  // namespace pixtrim
