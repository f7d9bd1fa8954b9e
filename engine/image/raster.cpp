#include "image/raster.h"

#include <limits>
#include <new>

#include "image/image_error.h"

namespace pixtrim {

Raster Raster::allocate(int32_t width, int32_t height) {
    if (width < 0 || height < 0) throw ImageError("Invalid image size");
    const auto bytes = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 4ull;
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) throw ImageError("Out of memory");
    Raster r;
    try {
        r.pixels.assign(static_cast<std::size_t>(bytes), 0);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
    r.width = width;
    r.height = height;
    return r;
}

}  // namespace pixtrim
