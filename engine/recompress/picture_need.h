#pragma once
// What a job will allocate for one picture, known from the file's headers
// before any pixel is decoded, so that the job can reserve it first.

#include <cstdint>
#include <span>

#include "recompress/compress_job.h"

namespace pixtrim {

struct PictureNeed {
    int32_t width = 0;  // the picture's size as its header states it
    int32_t height = 0;
    uint64_t bytes = 0;  // the file's bytes, the decoder's buffers, rasters, the new file
};

// Reads only headers; a header the decoder would refuse fails here with the
// decoder's own message (ImageError). `makeSmall` and `maxPixel`: the job
// halves pictures whose larger side reaches the limit. `optimizedCoding`:
// the new file is coded as JpegCoding::Optimized or Progressive codes it.
// Estimates err on the large side.
PictureNeed pictureNeed(Loader loader, std::span<const uint8_t> file, bool makeSmall,
                        int32_t maxPixel, bool optimizedCoding = false);

}  // namespace pixtrim
