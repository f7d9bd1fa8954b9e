#pragma once
// What a new file carries from its source besides the pixels: the colour
// profile and the capture data, as marker segments written right after the
// JFIF header. Parsing is bounds-checked throughout; a segment that cannot
// be read safely is left out, never the photo. Nothing here throws but
// std::bad_alloc.

#include <cstdint>
#include <span>
#include <vector>

namespace pixtrim {

// One marker segment: its code (0xE1 for APP1, ...) and the bytes after its
// length field (at most 65533).
struct MarkerSegment {
    uint8_t marker = 0;
    std::vector<uint8_t> payload;
};

// The size of the picture the new file holds.
struct OutputSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The segments of a JPEG source that the new file carries, in writing order:
// the ICC profile's APP2 "ICC_PROFILE" chunks (in their sequence order,
// bytes unchanged; only a complete RGB profile), then the EXIF, XMP,
// extended XMP, IPTC (APP13 "Photoshop 3.0") and COM segments in source
// order. The EXIF is the photo's one that the decoder reads its orientation
// from (see jpeg_segments.h); further EXIF segments are not carried. Where
// the decoder turned the pixels by that orientation, EXIF and XMP say
// orientation 1 and the EXIF thumbnail (IFD1) is gone; where the picture's
// size changed, EXIF PixelXDimension and PixelYDimension say `output`'s
// (where they are numbers). An EXIF segment whose IFD0 cannot be read, and
// one that must be changed but cannot be, is left out; likewise an XMP
// packet whose orientation cannot be set (see xmp_edit.h).
//
// With PixelsTurned::No (a lossless transcode: the pixels stay as stored,
// in their colour space) the orientation is left as it is in EXIF and XMP,
// and so is the thumbnail; a complete profile is carried whatever colour
// space it describes (a CMYK file stays CMYK).
enum class PixelsTurned : bool { Yes, No };
std::vector<MarkerSegment> carriedJpegMetadata(std::span<const uint8_t> file, OutputSize output,
                                               PixelsTurned turned = PixelsTurned::Yes);

// An ICC profile as APP2 "ICC_PROFILE" chunks, in order, bytes unchanged;
// empty when the profile is no RGB profile, its header's size is below the
// header's or above the data's (padding after the profile is kept), or it
// needs more than 255 chunks.
std::vector<MarkerSegment> iccProfileSegments(std::span<const uint8_t> profile);

}  // namespace pixtrim
