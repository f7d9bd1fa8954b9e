#include "image/downscale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "image/downscale_kernels.h"
#include "image/image_error.h"
#include "image/row_source.h"

// Every float operation below is part of the result: the steps are written in
// the order and precision that define the output pixels. This file is built
// with -ffp-contract=off so that no multiply-add is fused. Loops may be
// reordered only where each sum still receives its terms in the same order.

namespace pixtrim {
namespace {

using downscale_detail::bestIsa;
using downscale_detail::ColumnTaps;
using downscale_detail::FloatRow;
using downscale_detail::Kernels;
using downscale_detail::kernelsFor;
using downscale_detail::kMaxBatch;
using downscale_detail::RowTaps;
using downscale_detail::verticalGeneral;

// Kernel radius of the Mitchell cubic, widened by the shrink factor per axis.
constexpr float kRadius = 2.0f;

// Tap lists in one contiguous block: the taps of destination index i are
// index[first[i]] .. index[first[i + 1] - 1] with their weights.
struct FlatTaps {
    std::vector<std::size_t> first;
    std::vector<int32_t> index;
    std::vector<float> weight;
    int32_t minIndex = 0;
    int32_t maxIndex = 0;

    std::size_t begin(int32_t i) const { return first[static_cast<std::size_t>(i)]; }
    std::size_t end(int32_t i) const { return first[static_cast<std::size_t>(i) + 1]; }
};

// Calls emit(destinationIndex, sourceIndex, weight) for every tap, in order.
template <typename Emit>
void forEachShrinkTap(int32_t n, int32_t m, Emit &&emit) {
    const float r = static_cast<float>(static_cast<double>(m - 1) / static_cast<double>(n - 1));
    if (r == 0.0f) {
        emit(0, n / 2, 1.0f);
        return;
    }
    const float inv = 1.0f / r;
    const float s = kRadius * inv;
    for (int32_t i = 0; i < m; ++i) {
        const float u = static_cast<float>(i) * inv;
        const auto lo = static_cast<int64_t>(std::floor(u - s));
        const auto hi = static_cast<int64_t>(std::ceil(u + s));
        bool any = false;
        for (int64_t j = lo; j <= hi; ++j) {
            const float t = (u - static_cast<float>(j)) * r;
            const float w = mitchellKernel(t) * r;
            if (w != 0.0f) {
                emit(i, static_cast<int32_t>(std::clamp<int64_t>(j, 0, n - 1)), w);
                any = true;
            }
        }
        // Unreachable in practice (the tap nearest u always has a weight), but
        // kept in bounds all the same.
        if (!any) emit(i, std::clamp(static_cast<int32_t>(std::floor(u)), 0, n - 1), 1.0f);
    }
}

FlatTaps buildFlatTaps(int32_t n, int32_t m) {
    FlatTaps taps;
    taps.first.assign(static_cast<std::size_t>(m) + 1, 0);
    // A tap list holds at most ceil(u + s) - floor(u - s) + 1 <= 2s + 3 taps.
    taps.index.reserve(static_cast<std::size_t>(m) * 12);
    taps.weight.reserve(static_cast<std::size_t>(m) * 12);
    forEachShrinkTap(n, m, [&](int32_t i, int32_t index, float weight) {
        taps.index.push_back(index);
        taps.weight.push_back(weight);
        taps.first[static_cast<std::size_t>(i) + 1] = taps.index.size();
    });
    // The source range that any tap reaches: normally the first tap of index 0
    // up to the last tap of index m - 1, taken over all taps to stay in bounds.
    const auto [lo, hi] = std::minmax_element(taps.index.begin(), taps.index.end());
    taps.minIndex = *lo;
    taps.maxIndex = *hi;
    return taps;
}

bool allAlphaZero(const Raster &image) {
    const std::size_t count = image.pixels.size();
    for (std::size_t k = 3; k < count; k += 4) {
        if (image.pixels[k] != 0) return false;
    }
    return true;
}

// The shrink as a stream of rows. Each destination row needs the source rows
// of its vertical taps, which move down the picture with it: the source rows
// pass through a ring just large enough for the tap rows of one batch of
// destination rows, converted to float once as they enter it, and a batch is
// computed as soon as its last tap row has arrived. Batches start at every
// kMaxBatch-th destination row; a batch that the caller's rows cannot take
// whole is computed into `held` and handed out from there.
class ShrinkRows final : public RowSource {
public:
    // Everything that can fail is done here, before the source is taken.
    static std::unique_ptr<RowSource> make(std::unique_ptr<RowSource> &source, int32_t newWidth,
                                           int32_t newHeight, DownscaleIsa isa) {
        Plan plan(source->width(), source->height(), newWidth, newHeight);
        return std::unique_ptr<RowSource>(
            new ShrinkRows(std::move(source), std::move(plan), kernelsFor(isa)));
    }

    void readRows(uint8_t *out, int32_t count) override {
        for (int32_t r = 0; r < count;) {
            uint8_t *row = out + static_cast<std::size_t>(r) * rowBytes();
            if (next_ < heldEnd_) {
                std::memcpy(row, heldRow(next_), rowBytes());
                ++next_;
                ++r;
                continue;
            }
            const int32_t batch = std::min(kMaxBatch, height() - next_);
            uint8_t *dst[kMaxBatch];
            const bool direct = count - r >= batch;
            for (int32_t b = 0; b < batch; ++b)
                dst[b] = direct ? row + static_cast<std::size_t>(b) * rowBytes()
                                : plan_.held.get() + static_cast<std::size_t>(b) * rowBytes();
            computeBatch(next_, batch, dst);
            if (direct) {
                next_ += batch;
                r += batch;
            } else {
                heldBegin_ = next_;
                heldEnd_ = next_ + batch;
            }
        }
    }

    // The source rows below the last tap are read too, so damage in them is
    // found as it would be without the shrink.
    void finish() override {
        for (; sourceRowsRead_ < source_->height(); ++sourceRowsRead_)
            source_->readRows(plan_.pulled.get(), 1);
        source_->finish();
    }

    bool mayBeTransparent() const override { return source_->mayBeTransparent(); }

private:
    struct Plan {
        FlatTaps cols;
        FlatTaps rows;
        int32_t ringRows = 1;
        std::size_t ringStride = 0;  // floats per ring row
        std::unique_ptr<float[]> ring;
        std::unique_ptr<bool[]> ringOpaque;
        std::unique_ptr<uint8_t[]> pulled;  // one source row as read
        std::unique_ptr<uint8_t[]> held;    // one batch of destination rows
        std::vector<float> sums;            // red, green, blue, alpha per column and batch row
        std::vector<std::size_t> colIndex;  // column taps, counted from cols.minIndex

        Plan(int32_t width, int32_t height, int32_t newWidth, int32_t newHeight)
            : cols(buildFlatTaps(width, newWidth)), rows(buildFlatTaps(height, newHeight)) {
            // Tap indices grow within a list and from one list to the next.
            for (int32_t y = 0; y < newHeight; y += kMaxBatch) {
                const int32_t last = std::min(y + kMaxBatch, newHeight) - 1;
                const int32_t lo = rows.index[rows.begin(y)];
                const int32_t hi = rows.index[rows.end(last) - 1];
                ringRows = std::max(ringRows, hi - lo + 1);
            }
            // Only the columns that a column tap reaches are kept.
            const auto reached = static_cast<std::size_t>(cols.maxIndex - cols.minIndex) + 1;
            ringStride = reached * 4;
            ring = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(ringRows) *
                                                           ringStride);
            ringOpaque = std::make_unique<bool[]>(static_cast<std::size_t>(ringRows));
            pulled = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(width) * 4);
            held = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(newWidth) *
                                                             4 * kMaxBatch);
            sums.resize(ringStride * kMaxBatch);
            colIndex.resize(cols.index.size());
            for (std::size_t k = 0; k < cols.index.size(); ++k)
                colIndex[k] = static_cast<std::size_t>(cols.index[k] - cols.minIndex);
        }
    };

    ShrinkRows(std::unique_ptr<RowSource> source, Plan plan, const Kernels &kernels)
        : RowSource(static_cast<int32_t>(plan.cols.first.size()) - 1,
                    static_cast<int32_t>(plan.rows.first.size()) - 1),
          source_(std::move(source)),
          plan_(std::move(plan)),
          kernels_(kernels) {}

    std::size_t ringSlot(int32_t sourceRow) const {
        return static_cast<std::size_t>(sourceRow % plan_.ringRows);
    }

    // Takes the next source row into the ring, in float.
    void pullSourceRow() { convertSourceRow(lendSourceRow()); }

    // The next source row: lent by the source where it holds it, else read.
    const uint8_t *lendSourceRow() {
        const uint8_t *row = source_->lendRows(1);
        if (row == nullptr) {
            source_->readRows(plan_.pulled.get(), 1);
            row = plan_.pulled.get();
        }
        return row;
    }

    // Takes a row from lendSourceRow into the ring.
    void convertSourceRow(const uint8_t *row) {
        const std::size_t slot = ringSlot(sourceRowsRead_);
        const std::size_t reached = plan_.ringStride / 4;
        plan_.ringOpaque[slot] =
            kernels_.toFloatRow(row + static_cast<std::size_t>(plan_.cols.minIndex) * 4,
                                plan_.ring.get() + slot * plan_.ringStride, reached);
        ++sourceRowsRead_;
    }

    const uint8_t *heldRow(int32_t y) const {
        return plan_.held.get() + static_cast<std::size_t>(y - heldBegin_) * rowBytes();
    }

    // Destination rows y .. y + batch - 1 into dst[0 .. batch - 1].
    void computeBatch(int32_t y, int32_t batch, uint8_t *const *dst) {
        const FlatTaps &rows = plan_.rows;
        while (sourceRowsRead_ <= rows.index[rows.end(y + batch - 1) - 1]) pullSourceRow();

        // Per source column: red, green and blue weighted by p = alpha * row
        // weight, and p itself, summed over the row taps in order.
        tapRows_.clear();
        tapValues_.clear();
        tapWeights_.clear();
        bool opaque = true;
        for (std::size_t k = rows.begin(y); k < rows.end(y + batch - 1); ++k) {
            const std::size_t slot = ringSlot(rows.index[k]);
            tapRows_.push_back(
                {plan_.ring.get() + slot * plan_.ringStride, plan_.ringOpaque[slot]});
            tapValues_.push_back(tapRows_.back().values);
            tapWeights_.push_back(rows.weight[k]);
            opaque = opaque && plan_.ringOpaque[slot];
        }
        float *sums = plan_.sums.data();
        const std::size_t reached = plan_.ringStride / 4;
        const std::size_t base = rows.begin(y);
        if (opaque) {
            // Alpha 255 everywhere: p is the same for a whole tap row.
            for (float &w : tapWeights_) w = 255.0f * w;
            RowTaps dest[kMaxBatch];
            for (int32_t b = 0; b < batch; ++b) {
                const std::size_t first = rows.begin(y + b) - base;
                dest[b] = {tapValues_.data() + first, tapWeights_.data() + first,
                           rows.end(y + b) - rows.begin(y + b)};
            }
            kernels_.verticalOpaque(dest, batch, sums, reached);
        } else {
            const auto stride = static_cast<std::size_t>(batch) * 4;
            for (int32_t b = 0; b < batch; ++b) {
                const std::size_t first = rows.begin(y + b) - base;
                verticalGeneral(tapRows_.data() + first, tapWeights_.data() + first,
                                rows.end(y + b) - rows.begin(y + b), sums + 4 * b, reached, stride);
            }
        }

        const ColumnTaps taps{plan_.cols.first.data(), plan_.colIndex.data(),
                              plan_.cols.weight.data()};
        horizontalPullingAhead(taps, y, batch, dst);
    }

    // The horizontal pass of the batch at y, which needs no ring row, so the
    // source rows of the next batch come in meanwhile: each is lent, its
    // cache lines are prefetched a few at a time between slices of the
    // pass, and it is converted once they all are, which lets a picture in
    // main memory arrive while the pass computes. The ring holds every
    // batch's rows, so these rows only replace rows of this batch or older.
    void horizontalPullingAhead(const ColumnTaps &taps, int32_t y, int32_t batch,
                                uint8_t *const *dst) {
        const FlatTaps &rows = plan_.rows;
        const int32_t next = y + batch;
        const int32_t lastRow =
            next < height() ? rows.index[rows.end(std::min(next + kMaxBatch, height()) - 1) - 1]
                            : -1;
        const std::size_t lineBytes = 64;
        const std::size_t rowLines = (source_->rowBytes() + lineBytes - 1) / lineBytes;
        const uint8_t *pending = nullptr;
        std::size_t prefetched = 0;
        const int32_t slice = 16;  // destination columns, and lines prefetched with them
        for (int32_t x0 = 0; x0 < width(); x0 += slice) {
            if (pending == nullptr && sourceRowsRead_ <= lastRow) {
                pending = lendSourceRow();
                prefetched = 0;
            }
            if (pending != nullptr) {
                for (std::size_t end = std::min(rowLines, prefetched + slice); prefetched < end;
                     ++prefetched)
                    prefetchLine(pending + prefetched * lineBytes);
            }
            const int32_t n = std::min(slice, width() - x0);
            uint8_t *part[kMaxBatch];
            for (int32_t b = 0; b < batch; ++b) part[b] = dst[b] + static_cast<std::size_t>(x0) * 4;
            const ColumnTaps slicedTaps{taps.first + x0, taps.column, taps.weight};
            kernels_.horizontal(plan_.sums.data(), batch, slicedTaps, n, part);
            if (pending != nullptr && prefetched == rowLines) {
                convertSourceRow(pending);
                pending = nullptr;
            }
        }
        if (pending != nullptr) convertSourceRow(pending);
    }

    static void prefetchLine(const uint8_t *line) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(line, 0, 2);
#else
        (void)line;
#endif
    }

    std::unique_ptr<RowSource> source_;
    Plan plan_;
    const Kernels &kernels_;
    int32_t next_ = 0;       // the next destination row
    int32_t heldBegin_ = 0;  // destination rows held in plan_.held
    int32_t heldEnd_ = 0;
    int32_t sourceRowsRead_ = 0;  // source rows taken into the ring so far
    std::vector<FloatRow> tapRows_;
    std::vector<const float *> tapValues_;
    std::vector<float> tapWeights_;
};

void checkShrinkSize(int32_t width, int32_t height, int32_t newWidth, int32_t newHeight) {
    if (newWidth < 1 || newHeight < 1 || newWidth >= width || newHeight >= height)
        throw ImageError("Invalid resample size");
}

void checkHalvable(int32_t width, int32_t height) {
    if (width < 2 || height < 2)
        throw ImageError("Image too small to halve: " + std::to_string(width) + "x" +
                         std::to_string(height));
}

Raster resample(const Raster &source, int32_t newWidth, int32_t newHeight, DownscaleIsa isa) {
    std::unique_ptr<RowSource> rows = rowsOf(&source);
    return readWholePicture(*ShrinkRows::make(rows, newWidth, newHeight, isa));
}

Raster shrinkWith(const Raster &source, int32_t newWidth, int32_t newHeight, DownscaleIsa isa) {
    checkShrinkSize(source.width, source.height, newWidth, newHeight);
    try {
        if (!allAlphaZero(source)) return resample(source, newWidth, newHeight, isa);
        // A picture whose alpha is 0 everywhere is taken as opaque.
        Raster opaque = source;
        for (std::size_t k = 3; k < opaque.pixels.size(); k += 4) opaque.pixels[k] = 255;
        return resample(opaque, newWidth, newHeight, isa);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
}

}  // namespace

float mitchellKernel(float t) {
    const float a = std::fabs(t);
    if (a >= 2.0f) return 0.0f;
    const auto a2 = static_cast<float>(static_cast<double>(a) * static_cast<double>(a));
    const float a3 = a2 * a;
    float poly;
    if (a < 1.0f) {
        poly = (21.0f * a3 - 36.0f * a2) + 16.0f;
    } else {
        poly = ((36.0f * a2 + (-7.0f * a3)) - 60.0f * a) + 32.0f;
    }
    return static_cast<float>(static_cast<double>(poly) * (1.0 / 18.0));
}

TapList buildShrinkTaps(int32_t n, int32_t m) {
    if (m < 1 || m >= n) throw ImageError("Invalid resample size");
    TapList list(static_cast<std::size_t>(m));
    forEachShrinkTap(n, m, [&](int32_t i, int32_t index, float weight) {
        list[static_cast<std::size_t>(i)].push_back({index, weight});
    });
    return list;
}

Raster shrinkMitchell(const Raster &source, int32_t newWidth, int32_t newHeight) {
    return shrinkWith(source, newWidth, newHeight, bestIsa());
}

Raster halveImage(const Raster &source) { return halveImage(source, bestIsa()); }

Raster halveImage(const Raster &source, DownscaleIsa isa) {
    checkHalvable(source.width, source.height);
    return shrinkWith(source, source.width / 2, source.height / 2, isa);
}

std::unique_ptr<RowSource> halveRows(std::unique_ptr<RowSource> &source) {
    return halveRows(source, bestIsa());
}

std::unique_ptr<RowSource> halveRows(std::unique_ptr<RowSource> &source, DownscaleIsa isa) {
    checkHalvable(source->width(), source->height());
    try {
        return ShrinkRows::make(source, source->width() / 2, source->height() / 2, isa);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
}

}  // namespace pixtrim
