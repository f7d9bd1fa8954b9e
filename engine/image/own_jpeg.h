#pragma once
// Recognises a JPEG file that encodeJpeg wrote at a given quality, from its
// headers alone: the file's signature (see jpeg_signature.h) must be, byte
// for byte, the one of our encoder's output at that quality, in one of its
// codings: baseline with the standard Huffman tables, baseline with tables
// optimized for the picture (three components, or one for a grey picture),
// or progressive (three or one). Nothing is estimated: a file of another
// encoder or other settings only matches when its headers are ours exactly.

#include <cstdint>
#include <optional>
#include <span>

#include "image/jpeg_signature.h"

namespace pixtrim {

// Our own output, and whether it has the standard tables (baseline, written
// without optimized coding): a lossless transcode would still make it
// smaller.
struct OwnJpeg {
    JpegFrame frame;
    bool standardTables = false;
};

// The file as our own output at `quality` (clamped to 1..100 as the encoder
// clamps it), else nullopt. A job that strips the metadata asks with
// CarriedSegments::Counted: its output carries none, so a file that carries
// some is not what it would write. Thread-safe; the first call for a quality
// and coding encodes a small picture to learn the signature (throws
// ImageError when that fails).
std::optional<OwnJpeg> recogniseOwnJpegCoding(std::span<const uint8_t> file, int quality,
                                              CarriedSegments carried = CarriedSegments::SetAside);

// The same, giving the frame only.
std::optional<JpegFrame> recogniseOwnJpeg(std::span<const uint8_t> file, int quality,
                                          CarriedSegments carried = CarriedSegments::SetAside);

}  // namespace pixtrim
