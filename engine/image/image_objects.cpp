/*
 * Moves pictures between encoded bytes and the raster each object holds: file loads pass through
 * the byte loads, which pick the codec, and assign hands rasters from one object to another.
 */
#include "image/image_objects.h"

#include "image/bmp_codec.h"
#include "image/file_bytes.h"
#include "image/jpeg_codec.h"
#include "image/png_codec.h"

namespace pixtrim {

void JpegImage::loadFromFile(const std::string &path) { loadFromBytes(readWholeFile(path)); }

void JpegImage::loadFromBytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        raster_ = Raster{};
        return;
    }
    // Decoding into a local first means that a throw leaves the previous raster and flag
    // untouched.
    DecodedJpeg decoded = decodeJpeg(bytes);
    raster_ = std::move(decoded.raster);
    progressive_ = decoded.progressive;
}

void JpegImage::assign(const BitmapImage &bitmap) { raster_ = bitmap.raster(); }

void JpegImage::assign(const Raster &raster) { raster_ = raster; }

void JpegImage::assign(BitmapImage &&bitmap) { raster_ = std::move(bitmap).takeRaster(); }

// The flag comes from the last decoded JPEG, not from the raster: a progressive photo is saved
// progressive even after assign replaced its pixels.
void JpegImage::saveToStream(ByteSink &sink) const {
    const auto encoded = encodeJpeg(raster_, quality_, progressive_);
    sink.write(encoded);
}

void PngImage::loadFromFile(const std::string &path) { loadFromBytes(readWholeFile(path)); }

void PngImage::loadFromBytes(std::span<const uint8_t> bytes) {
    raster_ = bytes.empty() ? Raster{} : decodePng(bytes);
}

void BitmapImage::loadFromFile(const std::string &path) { loadFromBytes(readWholeFile(path)); }

void BitmapImage::loadFromBytes(std::span<const uint8_t> bytes) {
    raster_ = bytes.empty() ? Raster{} : decodeBmp(bytes);
}

}  // namespace pixtrim
