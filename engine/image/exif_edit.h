#pragma once
// Changes to the TIFF structure inside an EXIF segment (the bytes after
// "Exif\0\0") that a re-encoded photo needs: every change is made in place
// or by cutting bytes off the end, so no offset inside ever moves. Every
// read is bounds-checked.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pixtrim {

struct ExifEdits {
    // The pixels were turned upright: Orientation (IFD0 0x0112) becomes 1
    // and the thumbnail (IFD1) is dropped.
    bool upright = false;
    // PixelXDimension and PixelYDimension (0xA002, 0xA003 in the Exif IFD),
    // where present as a SHORT, LONG or SLONG, become these.
    std::optional<std::pair<uint32_t, uint32_t>> pixelSize;
};

// Applies `edits` to `tiff`. False when IFD0 cannot be read, or a change
// that must be made cannot be: the segment must then be left out.
bool editExifTiff(std::vector<uint8_t> &tiff, const ExifEdits &edits);

}  // namespace pixtrim
