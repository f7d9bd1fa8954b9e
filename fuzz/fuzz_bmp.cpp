// libFuzzer entry point for the BMP decoder: any input either decodes or
// fails with ImageError, and nothing is read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/bmp_codec.h"
#include "image/image_error.h"

namespace {
// Run-length files may legally claim any size with a few bytes (end of
// bitmap at once); rasters past the fuzzer's memory limit exercise only the
// allocator, so skip them.
bool claimsHugeRaster(const uint8_t *data, size_t size) {
    if (size < 26) return false;
    auto le32 = [data](size_t at) {
        return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
               static_cast<uint32_t>(data[at + 2]) << 16 |
               static_cast<uint32_t>(data[at + 3]) << 24;
    };
    const bool core = le32(14) == 12;  // 16-bit width and height
    const int64_t width = core ? (data[18] | data[19] << 8) : static_cast<int32_t>(le32(18));
    const int64_t height = core ? (data[20] | data[21] << 8) : static_cast<int32_t>(le32(22));
    return std::llabs(width) * std::llabs(height) > (int64_t{1} << 20);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (claimsHugeRaster(data, size)) return 0;
    try {
        (void)pixtrim::decodeBmp(std::span<const uint8_t>(data, size));
    } catch (const pixtrim::ImageError &) {
    }
    return 0;
}
