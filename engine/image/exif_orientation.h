#pragma once
// The EXIF Orientation tag (APP1 "Exif", IFD0 tag 0x0112) of a JPEG file and
// its application to a raster, so that phone photos decode upright.

#include <cstdint>
#include <span>

#include "image/raster.h"

namespace pixtrim {

// Returns the orientation 1..8 from the photo's EXIF (the first APP1 "Exif"
// segment before the image data, see jpeg_segments.h); 1 ("as stored") when
// the tag is missing, damaged or out of range. Never reads outside `file`
// and never throws.
int readExifOrientation(std::span<const uint8_t> file);

// The same from an EXIF segment's TIFF structure (the bytes after
// "Exif\0\0").
int readTiffOrientation(std::span<const uint8_t> tiff);

// Turns a raster stored with `orientation` into the upright raster
// (2 mirror, 3 rotate 180, 4 flip, 5 transpose, 6 rotate 90 cw,
// 7 transverse, 8 rotate 90 ccw). 1 and unknown values leave it as it is.
void applyExifOrientation(Raster &raster, int orientation);

}  // namespace pixtrim
