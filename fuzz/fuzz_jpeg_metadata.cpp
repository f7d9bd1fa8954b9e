// libFuzzer target: the segments a new file carries, picked and edited from
// arbitrary bytes taken as a JPEG (turned and resized, so every edit runs),
// and a PNG's colour profile from the same bytes taken as a PNG.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/jpeg_metadata.h"
#include "image/png_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    for (const auto &segment : pixtrim::carriedJpegMetadata(bytes, {123, 45})) {
        if (segment.payload.size() > 65533) __builtin_trap();
    }
    const auto profile = pixtrim::readPngIccProfile(bytes);
    for (const auto &segment : pixtrim::iccProfileSegments(profile)) {
        if (segment.payload.size() > 65533) __builtin_trap();
    }
    return 0;
}
