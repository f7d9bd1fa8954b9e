#pragma once
// Photo-like JPEG files for tests that need real sources on disk.

#include <cstdint>
#include <string>

namespace pixtrim::testsupport {

// Encodes makePhotoLike(width, height, seed) as a baseline JPEG at `quality`
// and writes it to `path`. Throws ImageError when the file cannot be written.
void writePhotoJpeg(const std::string &path, int32_t width, int32_t height, uint32_t seed,
                    int quality);

}  // namespace pixtrim::testsupport
