#pragma once
// What a new file carries from its source besides the pixels: the colour
// profile and the capture data, as marker segments written right after the
// JFIF header. Parsing is bounds-checked throughout; a segment that cannot
// be read safely is left out, never the photo. Nothing here throws but
// std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// The segments of a JPEG source that the new file carries, in source order:
// every APPn and COM segment before the first scan, byte for byte, except
// those the new file would make untrue or that its encoder writes itself:
// APP0 JFIF (the new file has its own) and JFXX (a thumbnail), APP14 Adobe
// (the old encoding's colour transform), APP2 MPF (an index of pictures the
// new file does not hold), an ICC profile that is no complete RGB profile
// (the new file is YCbCr of RGB), and EXIF segments other than the photo's
// (see jpeg_segments.h). The ICC profile's APP2 chunks stand where its
// first chunk stood, in their sequence order. Where the decoder turned the
// pixels by the EXIF orientation, EXIF and XMP say orientation 1 and the
// previews of the old pixels go: the EXIF thumbnail (IFD1), FlashPix
// (APP2 "FPXR") segments and Photoshop's thumbnail resources. Where the
// picture's size changed, EXIF PixelXDimension and PixelYDimension say
// `output`'s (where they are numbers). An EXIF segment that must be changed
// but cannot be is left out; likewise an XMP packet whose orientation
// cannot be set (see xmp_edit.h). `dropped`, when given, gets one line for
// each thing left out and why ("EXIF thumbnail (picture turned)"), also for
// each APPn and COM segment after the first scan, which is not carried; the
// JFIF header, which the new file has anew, is not among them.
//
// With PixelsTurned::No (a lossless transcode: the pixels stay as stored,
// in their colour space) the orientation is left as it is in EXIF and XMP,
// and so are the previews; a complete profile is carried whatever colour
// space it describes (a CMYK file stays CMYK).
enum class PixelsTurned : bool { Yes, No };
std::vector<MarkerSegment> carriedJpegMetadata(std::span<const uint8_t> file, OutputSize output,
                                               std::vector<std::string> *dropped = nullptr,
                                               PixelsTurned turned = PixelsTurned::Yes);

// Adds one line to a list of what a new file leaves out. A hostile file can
// hold a million broken segments: past kMaxDroppedSaid lines the rest are
// said once, by kMoreDropped.
inline constexpr std::size_t kMaxDroppedSaid = 100;
inline constexpr const char *kMoreDropped = "more left out (not listed one by one)";
void sayDropped(std::vector<std::string> &dropped, std::string what);

// An ICC profile as APP2 "ICC_PROFILE" chunks, in order, bytes unchanged;
// empty when the profile is no RGB profile, its header's size is below the
// header's or above the data's (padding after the profile is kept), or it
// needs more than 255 chunks; `why`, when given, then says which ("CMYK",
// "grey", "not readable", ...).
std::vector<MarkerSegment> iccProfileSegments(std::span<const uint8_t> profile,
                                              std::string *why = nullptr);

// An APP1 "Exif" segment holding a TIFF structure (from another container),
// changed as carriedJpegMetadata changes a JPEG's EXIF; nullopt when it must
// be left out (unreadable, or too large for one segment). A thumbnail it
// drops is said in `dropped`, when given.
std::optional<MarkerSegment> exifSegmentFor(std::span<const uint8_t> tiff, bool upright,
                                            OutputSize output,
                                            std::vector<std::string> *dropped = nullptr);

// An APP1 XMP segment holding `packet`, its orientation set to 1 when the
// picture was turned upright; nullopt when it must be left out (see
// xmp_edit.h, or too large for one segment).
std::optional<MarkerSegment> xmpSegmentFor(std::span<const uint8_t> packet, bool upright);

}  // namespace pixtrim
