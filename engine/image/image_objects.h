#pragma once
// The three per-file image objects of the job. Each load reads the whole file
// first; an empty file loads as 0 x 0 without decoding. Every operation
// completes or throws ImageError with its own message.

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "image/byte_sink.h"
#include "image/raster.h"

namespace pixtrim {

class BitmapImage;

class JpegImage {
public:
    void loadFromFile(const std::string &path);  // sets raster and progressive flag
    void loadFromBytes(std::span<const uint8_t> file);  // the same over a file read already
    void assign(const BitmapImage &bitmap);      // raster only; flag and quality stay
    void assign(const Raster &raster);           // e.g. the halved bitmap view
    // The same copies for a source that is not used again: the raster moves
    // instead of being duplicated (a 24 MP raster is about 96 MB).
    void assign(BitmapImage &&bitmap);
    void assign(Raster &&raster) { raster_ = std::move(raster); }
    void setQuality(uint8_t quality) { quality_ = quality; }
    // Encodes the raster held now and writes the complete file into `sink`;
    // nothing is written when encoding fails.
    void saveToStream(ByteSink &sink) const;

    int32_t width() const { return raster_.width; }
    int32_t height() const { return raster_.height; }
    bool progressive() const { return progressive_; }
    uint8_t quality() const { return quality_; }
    const Raster &raster() const { return raster_; }
    Raster takeRaster() && { return std::move(raster_); }

private:
    Raster raster_;
    bool progressive_ = false;
    uint8_t quality_ = 75;
};

class PngImage {
public:
    void loadFromFile(const std::string &path);
    void loadFromBytes(std::span<const uint8_t> file);
    int32_t width() const { return raster_.width; }
    int32_t height() const { return raster_.height; }
    const Raster &raster() const { return raster_; }
    Raster takeRaster() && { return std::move(raster_); }

private:
    Raster raster_;
};

class BitmapImage {
public:
    void loadFromFile(const std::string &path);  // BMP decoding
    void loadFromBytes(std::span<const uint8_t> file);
    void assign(const JpegImage &jpeg) { raster_ = jpeg.raster(); }
    void assign(const PngImage &png) { raster_ = png.raster(); }
    void assign(JpegImage &&jpeg) { raster_ = std::move(jpeg).takeRaster(); }
    void assign(PngImage &&png) { raster_ = std::move(png).takeRaster(); }
    int32_t width() const { return raster_.width; }
    int32_t height() const { return raster_.height; }
    const Raster &raster() const { return raster_; }
    Raster takeRaster() && { return std::move(raster_); }

private:
    Raster raster_;
};

}  // namespace pixtrim
