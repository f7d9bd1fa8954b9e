#pragma once
// Recognises a JPEG file that encodeJpeg wrote at a given quality, from its
// headers alone: the file's signature (see jpeg_signature.h) must be, byte
// for byte, the one of our encoder's output at that quality, baseline or
// progressive as the file is. Nothing is estimated: a file of another
// encoder or other settings only matches when its headers are ours exactly.

#include <cstdint>
#include <optional>
#include <span>

#include "image/jpeg_signature.h"

namespace pixtrim {

// The file's frame when it is our own output at `quality` (clamped to
// 1..100 as the encoder clamps it), else nullopt. A job that strips the
// metadata asks with CarriedSegments::Counted: its output carries none, so
// a file that carries some is not what it would write. Thread-safe; the
// first call for a quality and mode encodes a small picture to learn the
// signature (throws ImageError when that fails).
std::optional<JpegFrame> recogniseOwnJpeg(std::span<const uint8_t> file, int quality,
                                          CarriedSegments carried = CarriedSegments::SetAside);

}  // namespace pixtrim
