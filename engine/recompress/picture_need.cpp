#include "recompress/picture_need.h"

#include <algorithm>

#include "image/bmp_codec.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_segments.h"
#include "image/png_codec.h"
#include "image/png_metadata.h"

namespace pixtrim {
namespace {

uint64_t rasterBytes(uint64_t width, uint64_t height) { return width * height * 4; }

// Rows in flight: the decoder's strip, the halving's ring, the encoder's
// strip and the codecs' row buffers.
constexpr uint64_t kRowsInFlight = 64;
// The halving's ring keeps the source rows of four destination rows (up to
// sixteen for their taps) as float, four times the bytes of a row of pixels
// each, and their vertical sums, four float rows more.
constexpr uint64_t kHalvingRingRows = 80;
// The halving's tap tables, one list per destination column and per
// destination row: its start, up to twelve source indices and weights, and
// for a column the twelve offsets of its taps as well. A picture of extreme
// proportions needs more for them than for its rows.
constexpr uint64_t kTapBytesPerIndex = 8 + 12 * (4 + 4) + 12 * 8;

}  // namespace

PictureNeed pictureNeed(Loader loader, std::span<const uint8_t> file, bool makeSmall,
                        int32_t maxPixel, bool optimizedCoding) {
    PictureNeed need;
    uint64_t decoderBuffers = 0;
    bool whole = false;         // decoded into one raster
    bool wholeToHalve = false;  // read whole to be halved (transparency)
    bool turned = false;        // a second raster for a quarter turn
    bool progressiveOut = false;
    uint64_t carried = 0;  // the metadata the new file carries
    switch (loader) {
        case Loader::Jpeg: {
            const JpegHeader h = readJpegHeader(file);
            need.width = h.width;
            need.height = h.height;
            decoderBuffers = h.coefficientBytes;
            whole = turned = h.orientation != 1;
            progressiveOut = h.progressive;
            JpegHeaderSegments segments(file);
            while (const auto s = segments.next()) carried += s->payload.size() + 4;
            break;
        }
        case Loader::Png: {
            const PngHeader h = readPngHeader(file);
            need.width = h.width;
            need.height = h.height;
            // A picture its eXIf turns is decoded whole, as a JPEG's is.
            turned = readPngOrientation(file) != 1;
            whole = h.interlaced || turned;
            wholeToHalve = h.transparent;
            carried = pngMetadataBound(file);
            break;
        }
        case Loader::Bitmap: {
            const BmpSize s = readBmpSize(file);
            need.width = s.width;
            need.height = s.height;
            whole = true;
            break;
        }
    }
    const bool mayHalve = makeSmall && std::max(need.width, need.height) >= maxPixel;
    const uint64_t w = static_cast<uint64_t>(std::max(need.width, 0));
    const uint64_t h = static_cast<uint64_t>(std::max(need.height, 0));
    const uint64_t rowsInFlight = kRowsInFlight + (mayHalve ? kHalvingRingRows : 0);
    uint64_t bytes = file.size() + decoderBuffers + rowsInFlight * w * 4;
    if (mayHalve) bytes += (w / 2 + h / 2 + 2) * kTapBytesPerIndex;
    if (whole || (mayHalve && wholeToHalve)) bytes += rasterBytes(w, h);
    if (turned) bytes += rasterBytes(w, h);
    if (mayHalve && (whole || wholeToHalve)) {
        // The half-size raster, and an opaque copy for a picture whose alpha
        // is 0 everywhere.
        bytes += rasterBytes(w / 2, h / 2) + rasterBytes(w, h);
    }
    // The new file grows in memory until it is complete (up to twice its
    // size); a progressive one is buffered as coefficients first. The
    // segments it carries are held once as built and once in the new file.
    bytes += w * h * (progressiveOut ? 4 : 1) + 2 * carried;
    if (optimizedCoding) {
        // Optimized tables are computed from the whole picture, so the
        // encoder holds every coefficient first (4:2:0: 3 bytes a pixel, in
        // whole 16x16 blocks), and a second, one-component encoder holds the
        // luma's (2 bytes a pixel) and its own file for as long as the
        // picture may be grey.
        const uint64_t pw = (w + 15) / 16 * 16, ph = (h + 15) / 16 * 16;
        if (!progressiveOut) bytes += pw * ph * 3;
        bytes += pw * ph * 2 + w * h;
    }
    need.bytes = bytes;
    return need;
}

}  // namespace pixtrim
