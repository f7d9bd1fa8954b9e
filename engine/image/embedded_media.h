#pragma once
// Media that a JPEG file carries besides its main picture: the video of a
// motion photo, an HDR gain map, further images. Re-encoding writes only the
// main picture, so such a file must be left as it is.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pixtrim {

// What a JPEG file carries besides its main picture that re-encoding would
// drop: nullopt when nothing. Otherwise a short English phrase to be used as
// "<name> holds <phrase>; left unchanged". The phrase joins, in this order,
// the parts that apply ("a, b and c"):
//   "a motion photo's video"  XMP GCamera:MotionPhoto, GCamera:MicroVideo or
//                             Camera:MotionPhoto set to 1, a container item of
//                             semantic MotionPhoto, an MP4 'ftyp' box (32-bit
//                             or 64-bit size) within 64 bytes after the image,
//                             or "MotionPhoto_Data" in a Samsung trailer
//   "an HDR gain map"         a container item of semantic GainMap, or the
//                             Adobe (hdrgm) or Apple gain map XMP namespaces
//   "a depth map"             a container item of semantic Depth
//   "more than one image"     a container item of any other semantic, or,
//                             when no gain map or depth map names it: an MPF
//                             index of more than one image, or a JPEG after
//                             the image (an index whose further images are all
//                             large thumbnails, a camera's previews of the
//                             same picture, counts as nothing, as long as the
//                             JPEGs after the image are no more than it lists)
//   "Samsung camera data"     a Samsung trailer (the file ends with "SEFT")
//                             without a motion photo's video
//   "other data after the picture"
//                             alone, when none of the above applies and bytes
//                             follow the image that are neither padding nor
//                             the JPEGs of an index of previews (an appended
//                             archive, another program's data)
//
// The markers are read as libjpeg reads them: extraneous bytes before a
// marker are skipped up to the next one (in the header and between scans),
// and an APPn or COM length below 2 is an empty segment. Only the segments
// before the first scan are read (APP1 XMP and extended XMP, APP2 "MPF"); the
// scans are skipped marker by marker up to the EOI that ends the main picture.
// What follows it is the trailer: 0x00 and 0xFF bytes (and stray EOI markers)
// are padding, JPEGs in it are walked to their EOI, and a trailer of padding
// only holds nothing. The XMP and MPF announcements count only when the
// trailer holds something else (so a file whose appended data was already
// stripped is not refused), or when the end of the main picture cannot be
// found (damaged scan data, a file cut short); then, without an announcement
// or a Samsung trailer, the file holds nothing.
//
// A file that is not a JPEG or whose header is damaged, truncated or has no
// frame header before its first scan answers nullopt (libjpeg cannot decode
// it). Never reads outside `file` and never throws. Linear in the file size.
std::optional<std::string> DescribeEmbeddedMedia(std::span<const uint8_t> file);

}  // namespace pixtrim
