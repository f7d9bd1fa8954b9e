#pragma once
// Lossless transcoding of a JPEG file: its DCT coefficients, quantization
// tables and sampling as they are stored, written again with Huffman tables
// computed for them (or in progressive scans). Nothing is decoded to pixels,
// so the new file decodes to exactly the source's picture; the EXIF
// orientation is not applied (the caller keeps the tag as it is).

#include <cstdint>
#include <span>

#include "image/byte_sink.h"
#include "image/jpeg_metadata.h"

namespace pixtrim {

// Writes the transcoded file to `sink` in one piece once it is complete:
// SOI, the JFIF header (with the source's density where it has one) or, for
// CMYK and YCCK, the Adobe marker, then the `carried` segments in order,
// then the frame and the scans. Fails with ImageError("JPEG error") when the
// file cannot be read or written (so also for a payload over 65533 bytes)
// and "Out of memory"; coded data found missing or damaged fails with
// DecodeError("Corrupt JPEG data"), as the strict decoder does, so a damaged
// photo is never taken for its picture.
void transcodeJpeg(std::span<const uint8_t> file, bool progressive,
                   std::span<const MarkerSegment> carried, ByteSink &sink);

// The size of the file with the same coefficients in the standard coding
// (the standard Huffman tables, baseline), `carried` written as
// transcodeJpeg writes them: for our own optimized output, exactly the size
// of the file our encoder writes with the default options. Fails as
// transcodeJpeg does.
std::size_t standardCodedSize(std::span<const uint8_t> file,
                              std::span<const MarkerSegment> carried);

// What transcodeJpeg allocates at most for this file, from its header
// (throws like readJpegHeader): the coefficients and the growing output.
uint64_t transcodeMemoryNeed(std::span<const uint8_t> file);

}  // namespace pixtrim
