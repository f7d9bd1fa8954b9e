#include "image/exif_orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "image/jpeg_segments.h"

namespace pixtrim {
namespace {

constexpr int kAsStored = 1;

// Bounds-checked reads over one byte range; every accessor answers "no" for
// anything outside it.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
    bool has(std::size_t offset, std::size_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    uint8_t at(std::size_t offset) const { return data_[offset]; }

private:
    std::span<const uint8_t> data_;
};

// The TIFF structure inside the EXIF segment: IFD0 and its Orientation entry.
int orientationFromTiff(const Bytes tiff) {
    if (!tiff.has(0, 8)) return kAsStored;
    bool little;
    if (tiff.at(0) == 'I' && tiff.at(1) == 'I') {
        little = true;
    } else if (tiff.at(0) == 'M' && tiff.at(1) == 'M') {
        little = false;
    } else {
        return kAsStored;
    }
    auto u16 = [&](std::size_t o) {
        const unsigned a = tiff.at(o), b = tiff.at(o + 1);
        return static_cast<uint32_t>(little ? a | b << 8 : a << 8 | b);
    };
    auto u32 = [&](std::size_t o) {
        return little ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
    };
    if (u16(2) != 42) return kAsStored;
    const std::size_t ifd = u32(4);
    if (!tiff.has(ifd, 2)) return kAsStored;
    const std::size_t entries = u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        if (!tiff.has(entry, 12)) return kAsStored;  // truncated directory
        if (u16(entry) != 0x0112) continue;
        constexpr uint32_t kShort = 3;
        if (u16(entry + 2) != kShort || u32(entry + 4) != 1) return kAsStored;
        const uint32_t value = u16(entry + 8);  // a single SHORT sits left-justified
        return value >= 1 && value <= 8 ? static_cast<int>(value) : kAsStored;
    }
    return kAsStored;
}

// Rewrites the raster so that the output pixel (x, y) takes the input pixel
// map(x, y), where map is affine: along an output row the source moves by a
// fixed step. Works in square tiles so that the column-wise side of a quarter
// turn stays in cache.
template <class Map>
void remapInto(const Raster &in, Raster &out, Map map) {
    constexpr int32_t kTile = 64;
    const auto offset = [&](int32_t x, int32_t y) {
        const auto [sx, sy] = map(x, y);
        return (static_cast<std::ptrdiff_t>(sy) * in.width + sx) * 4;
    };
    const std::ptrdiff_t step = out.width > 1 ? offset(1, 0) - offset(0, 0) : 0;
    for (int32_t ty = 0; ty < out.height; ty += kTile) {
        const int32_t yEnd = std::min(out.height, ty + kTile);
        for (int32_t tx = 0; tx < out.width; tx += kTile) {
            const int32_t n = std::min(out.width, tx + kTile) - tx;
            for (int32_t y = ty; y < yEnd; ++y) {
                uint8_t *dst = out.row(y) + static_cast<std::size_t>(tx) * 4;
                const uint8_t *src = in.pixels.data() + offset(tx, y);
                for (int32_t i = 0; i < n; ++i, dst += 4, src += step) std::memcpy(dst, src, 4);
            }
        }
    }
}

void mirrorRows(Raster &r) {
    for (int32_t y = 0; y < r.height; ++y) {
        uint8_t *left = r.row(y);
        uint8_t *right = left + r.rowBytes() - 4;
        for (; left < right; left += 4, right -= 4) std::swap_ranges(left, left + 4, right);
    }
}

void flipRows(Raster &r) {
    for (int32_t top = 0, bottom = r.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(r.row(top), r.row(top) + r.rowBytes(), r.row(bottom));
    }
}

}  // namespace

int readExifOrientation(std::span<const uint8_t> file) {
    const auto exif = findExifSegment(file);
    return exif ? readTiffOrientation(exifTiffOf(*exif)) : kAsStored;
}

int readTiffOrientation(std::span<const uint8_t> tiff) { return orientationFromTiff(Bytes(tiff)); }

void applyExifOrientation(Raster &raster, int orientation) {
    if (raster.empty()) return;
    const int32_t w = raster.width, h = raster.height;
    switch (orientation) {
        case 2:
            mirrorRows(raster);
            return;
        case 3:
            mirrorRows(raster);
            flipRows(raster);
            return;
        case 4:
            flipRows(raster);
            return;
        case 5:
        case 6:
        case 7:
        case 8:
            break;
        default:
            return;
    }
    // The quarter-turn family swaps width and height and needs a second raster.
    Raster out = Raster::allocate(h, w);
    using P = std::pair<int32_t, int32_t>;
    switch (orientation) {
        case 5:  // transpose
            remapInto(raster, out, [](int32_t x, int32_t y) { return P{y, x}; });
            break;
        case 6:  // rotate 90 degrees clockwise
            remapInto(raster, out, [h](int32_t x, int32_t y) { return P{y, h - 1 - x}; });
            break;
        case 7:  // transverse
            remapInto(raster, out, [w, h](int32_t x, int32_t y) {
                return P{w - 1 - y, h - 1 - x};
            });
            break;
        default:  // 8: rotate 90 degrees counter-clockwise
            remapInto(raster, out, [w](int32_t x, int32_t y) { return P{w - 1 - y, x}; });
            break;
    }
    raster = std::move(out);
}

}  // namespace pixtrim
