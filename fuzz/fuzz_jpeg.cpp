// libFuzzer target: the JPEG decoder (with its EXIF orientation step) on
// arbitrary bytes, and the encoder on whatever raster comes out.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image_error.h"
#include "image/jpeg_codec.h"

namespace {
// Headers may name up to 65500 x 65500 pixels; bigger rasters only slow the
// search down and exceed the fuzzer's memory limit, so they are skipped here.
constexpr uint64_t kMaxPixels = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::span<const uint8_t> file(data, size);
    try {
        const pixtrim::DecodedJpeg decoded = pixtrim::decodeJpeg(file, kMaxPixels);
        const auto &r = decoded.raster;
        if (r.pixels.size() != static_cast<std::size_t>(r.width) * r.height * 4) __builtin_trap();
        const int quality = size > 0 ? data[size - 1] : 75;
        const auto encoded = pixtrim::encodeJpeg(r, quality, decoded.progressive);
        if (encoded.size() < 4 || encoded[0] != 0xFF || encoded[1] != 0xD8) __builtin_trap();
    } catch (const pixtrim::ImageError &) {
    }
    return 0;
}
