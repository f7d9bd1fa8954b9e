#pragma once
// A picture delivered as rows, top to bottom, in the working raster's pixel
// form (RGBA8, straight alpha). Decoders stream their rows through it, the
// downscale consumes and produces it, and the encoder reads it, so a photo
// flows through a job a few rows at a time. A picture that must be decoded
// whole (a quarter turn, an interlaced PNG) is served from its raster.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/raster.h"

namespace pixtrim {

class RowSource {
public:
    RowSource(int32_t width, int32_t height) : width_(width), height_(height) {}
    virtual ~RowSource() = default;
    RowSource(const RowSource &) = delete;
    RowSource &operator=(const RowSource &) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    std::size_t rowBytes() const { return static_cast<std::size_t>(width_) * 4; }

    // The next `count` rows into `out` (count * rowBytes() bytes); never more
    // rows than the picture has left. Damage found on the way throws
    // DecodeError; nothing else is thrown once the source is open.
    virtual void readRows(uint8_t *out, int32_t count) = 0;
    // The next `count` rows where the source holds them already (contiguous,
    // valid until the next call), instead of copying them; nullptr when it
    // does not. Counts as reading them.
    virtual const uint8_t *lendRows(int32_t /*count*/) { return nullptr; }
    // After the last row: reads what follows the rows in the file, so damage
    // up to the file's end is found (throws DecodeError).
    virtual void finish() {}

    // The whole decoded picture when the source holds one, else nullptr.
    virtual const Raster *whole() const { return nullptr; }
    // False only when no pixel can have an alpha below 255.
    virtual bool mayBeTransparent() const { return true; }

private:
    int32_t width_;
    int32_t height_;
};

// Rows of a raster: owned (the source keeps it) or lent (the caller keeps it
// alive and unchanged while the source is read).
std::unique_ptr<RowSource> rowsOf(Raster raster);
std::unique_ptr<RowSource> rowsOf(const Raster *raster);

// Reads every row of a source not read yet into a raster, and finishes it.
Raster readWholePicture(RowSource &source);

}  // namespace pixtrim
