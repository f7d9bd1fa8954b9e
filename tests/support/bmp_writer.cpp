/*
 * Builds an uncompressed BMP in memory from a Raster and, on request, passes the bytes to
 * writeBytesFile. The header sizes are computed from width, height and bytes per pixel before any
 * pixel is written, so the row loop must produce exactly stride bytes per row. Header fields go
 * through put16 and put32, which write the low byte first whatever the host's byte order.
 */
#include "bmp_writer.h"

#include "fixture_file.h"
#include "image/image_error.h"

namespace pixtrim::testsupport {
namespace {
void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
}  // namespace

std::vector<uint8_t> makeBmp(const Raster &raster, BmpFormat format) {
    const uint32_t bytesPerPixel = format == BmpFormat::Rgb24 ? 3 : 4;
    const uint32_t width = static_cast<uint32_t>(raster.width);
    const uint32_t height = static_cast<uint32_t>(raster.height);
    // Rounds up to a multiple of 4: 5 pixels of 3 bytes make 15, so the stride is 16. Rows of
    // 4-byte pixels already fit.
    const uint32_t stride = (width * bytesPerPixel + 3) & ~3u;
    const uint32_t dataOffset = 14 + 40;
    const uint32_t imageSize = stride * height;

    std::vector<uint8_t> out;
    out.reserve(dataOffset + imageSize);
    out.push_back('B');
    out.push_back('M');
    put32(out, dataOffset + imageSize);  // file size
    put32(out, 0);                       // reserved
    put32(out, dataOffset);
    put32(out, 40);  // info header size
    put32(out, width);
    put32(out, height);  // positive: bottom to top
    put16(out, 1);       // planes
    put16(out, bytesPerPixel * 8);
    put32(out, 0);  // uncompressed
    put32(out, imageSize);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, 0);  // colours used
    put32(out, 0);  // important colours

    for (int32_t y = raster.height - 1; y >= 0; --y) {
        const uint8_t *src = raster.row(y);
        const std::size_t rowStart = out.size();
        for (int32_t x = 0; x < raster.width; ++x, src += 4) {
            // The raster holds R, G, B, A; the file wants blue first.
            out.push_back(src[2]);
            out.push_back(src[1]);
            out.push_back(src[0]);
            if (bytesPerPixel == 4) out.push_back(src[3]);
        }
        out.resize(rowStart + stride, 0);
    }
    return out;
}

void writeBmpFile(const std::string &path, const Raster &raster, BmpFormat format) {
    writeBytesFile(path, makeBmp(raster, format));
}

}  // namespace pixtrim::testsupport
