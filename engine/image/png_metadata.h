#pragma once
// The colour profile and capture data of a PNG file (iCCP, eXIf, XMP), for
// the JPEG it is converted to. Reads the chunks itself, bounds-checked; never throws but
// std::bad_alloc.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/jpeg_metadata.h"

namespace pixtrim {

// The decompressed profile of the iCCP chunk before the image data; empty
// when there is none or it cannot be read (damaged, not zlib, larger than a
// JPEG can carry).
std::vector<uint8_t> readPngIccProfile(std::span<const uint8_t> file);

// At most how many bytes carriedPngMetadata gives for this file.
uint64_t pngMetadataBound(std::span<const uint8_t> file);

// The orientation 1..8 of the file's eXIf chunk (1 when there is none or it
// cannot be read): the picture is turned upright by it, as a JPEG's is.
int readPngOrientation(std::span<const uint8_t> file);

// What the JPEG a PNG becomes carries: the iCCP profile as ICC chunks (an
// RGB profile only), the eXIf chunk as its EXIF and the iTXt
// "XML:com.adobe.xmp" packet as its XMP, both changed as a JPEG source's
// are for the picture turned by readPngOrientation and of size `output`.
// Text chunks have no place in a JPEG and are left out. `dropped`, when
// given, gets one line for each thing left out and why.
std::vector<MarkerSegment> carriedPngMetadata(std::span<const uint8_t> file, OutputSize output,
                                              std::vector<std::string> *dropped = nullptr);

}  // namespace pixtrim
