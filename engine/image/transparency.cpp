#include "image/transparency.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace pixtrim {
namespace {

// What the alpha bytes seen so far hold.
struct AlphaSeen {
    bool below255 = false;
    bool above0 = false;

    void look(const uint8_t *rows, std::size_t bytes) {
        // Both at once are rare in an opaque picture's rows: the loop has no
        // early exit, so it stays a plain pass the compiler can widen.
        uint8_t all = 0xFF, any = 0;
        for (std::size_t k = 3; k < bytes; k += 4) {
            all &= rows[k];
            any |= rows[k];
        }
        below255 = below255 || all != 0xFF;
        above0 = above0 || any != 0;
    }
    bool transparent() const { return below255 && above0; }
};

class WatchedRows final : public RowSource {
public:
    explicit WatchedRows(std::unique_ptr<RowSource> source)
        : RowSource(source->width(), source->height()), source_(std::move(source)) {}

    void readRows(uint8_t *out, int32_t count) override {
        source_->readRows(out, count);
        watch(out, count);
    }
    const uint8_t *lendRows(int32_t count) override {
        const uint8_t *rows = source_->lendRows(count);
        if (rows != nullptr) watch(rows, count);
        return rows;
    }
    void finish() override { source_->finish(); }

private:
    void watch(const uint8_t *rows, int32_t count) {
        seen_.look(rows, static_cast<std::size_t>(count) * rowBytes());
        if (seen_.transparent()) throw TransparencyFound();
    }

    std::unique_ptr<RowSource> source_;
    AlphaSeen seen_;
};

}  // namespace

bool hasTransparency(const Raster &raster) {
    AlphaSeen seen;
    for (int32_t y = 0; y < raster.height; ++y) {
        seen.look(raster.row(y), raster.rowBytes());
        if (seen.transparent()) return true;
    }
    return false;
}

std::unique_ptr<RowSource> watchTransparency(std::unique_ptr<RowSource> source) {
    return std::make_unique<WatchedRows>(std::move(source));
}

}  // namespace pixtrim
