#pragma once
// The colour profile of a PNG file (its iCCP chunk), for the JPEG it is
// converted to. Reads the chunks itself, bounds-checked; never throws but
// std::bad_alloc.

#include <cstdint>
#include <span>
#include <vector>

namespace pixtrim {

// The decompressed profile of the iCCP chunk before the image data; empty
// when there is none or it cannot be read (damaged, not zlib, larger than a
// JPEG can carry).
std::vector<uint8_t> readPngIccProfile(std::span<const uint8_t> file);

}  // namespace pixtrim
