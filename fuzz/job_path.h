#pragma once
// The path a job takes with one file of outside origin, for the fuzz
// targets: the header-only size reader behind the memory budget, the budget's
// decision, the picture's rows (streamed or whole, turned upright, perhaps
// halved) and the encoder with the segments the new file carries. Checks
// what the job relies on and traps when it does not hold.

#include <cstddef>
#include <cstdint>

#include "recompress/compress_job.h"

namespace pixtrim::fuzz {

// Runs the job twice, without halving and halving at a limit of 2 pixels,
// with the standard or the optimized coding by the input's size (a JPEG
// with optimized coding then once more as the lossless transcode), in a
// worker's raster recycling. The processor's best loops, or the SSE2 or
// plain ones, and the quality also come from the input's size.
void runJobPath(Loader loader, const uint8_t *data, std::size_t size);

}  // namespace pixtrim::fuzz
