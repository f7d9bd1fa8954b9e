// libFuzzer target: the EXIF Orientation reader on arbitrary bytes, and the
// orientation it finds applied to a small raster.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const int orientation = pixtrim::readExifOrientation(std::span<const uint8_t>(data, size));
    if (orientation < 1 || orientation > 8) __builtin_trap();

    pixtrim::Raster r = pixtrim::Raster::allocate(5, 3);
    for (std::size_t i = 0; i < r.pixels.size(); ++i) r.pixels[i] = static_cast<uint8_t>(i);
    pixtrim::applyExifOrientation(r, orientation);
    const bool turned = orientation >= 5;
    if (r.width != (turned ? 3 : 5) || r.height != (turned ? 5 : 3) || r.pixels.size() != 60) {
        __builtin_trap();
    }
    return 0;
}
