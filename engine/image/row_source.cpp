/*
 * Serves an in-memory raster as rows, copied or lent from one shared position, and gathers any
 * source back into a raster.
 */
#include "image/row_source.h"

#include <cstring>
#include <utility>

namespace pixtrim {
namespace {

class RasterRows final : public RowSource {
public:
    // The base is built first, so it reads the size before the move leaves `raster` 0 x 0.
    explicit RasterRows(Raster raster)
        : RowSource(raster.width, raster.height), owned_(std::move(raster)), raster_(&owned_) {}
    explicit RasterRows(const Raster *raster)
        : RowSource(raster->width, raster->height), raster_(raster) {}

    void readRows(uint8_t *out, int32_t count) override {
        std::memcpy(out, lendRows(count), static_cast<std::size_t>(count) * rowBytes());
    }
    const uint8_t *lendRows(int32_t count) override {
        const uint8_t *rows = raster_->row(next_);
        // Not checked against the height; readRows advances here too, so after 3 rows copied or
        // lent the next call starts at row 3.
        next_ += count;
        return rows;
    }
    const Raster *whole() const override { return raster_; }

private:
    Raster owned_;
    const Raster *raster_;
    int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> rowsOf(Raster raster) {
    return std::make_unique<RasterRows>(std::move(raster));
}

std::unique_ptr<RowSource> rowsOf(const Raster *raster) {
    return std::make_unique<RasterRows>(raster);
}

Raster readWholePicture(RowSource &source) {
    Raster raster = Raster::allocate(source.width(), source.height());
    // A zero width or height skips the read, but finish() still runs.
    if (!raster.empty()) source.readRows(raster.pixels.data(), raster.height);
    source.finish();
    return raster;
}

}  // namespace pixtrim
