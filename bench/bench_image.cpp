// Throughput of decode, encode and halving on a generated 12-megapixel
// photo-like image (4000 x 3000). Items are source pixels, so items/s reads
// as pixels per second; bytes are the raster's RGBA bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/downscale.h"
#include "image/jpeg_codec.h"
#include "image/row_source.h"
#include "image/transparency.h"
#include "synthetic_photo.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

// The static is built on the first call and shared from then on, so the benchmarks fetch it before
// their loop to keep the generation out of the measured time.
const pixtrim::Raster &photo() {
    static const pixtrim::Raster raster = pixtrim::testsupport::makePhotoLike(kWidth, kHeight, 1);
    return raster;
}

// The decoder's input is made from photo() with the same arguments that BM_EncodeJpegQ75Baseline
// times, so the two benchmarks run one conversion in both directions. The first call also builds
// the raster if nothing has yet.
const std::vector<uint8_t> &photoJpeg() {
    static const std::vector<uint8_t> bytes = pixtrim::encodeJpeg(photo(), 75, false);
    return bytes;
}

// Called after the timed loop, when state.iterations() holds the final count. One iteration counts
// 4000 * 3000 = 12,000,000 items and 48,000,000 bytes; the 64-bit type matters, since 45
// iterations already pass 2^31 bytes.
void countPixels(benchmark::State &state) {
    const auto pixels = static_cast<int64_t>(kWidth) * kHeight;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * 4);
}

void BM_DecodeJpeg(benchmark::State &state) {
    const auto &file = photoJpeg();
    for (auto _ : state) {
        auto decoded = pixtrim::decodeJpeg(file);
        benchmark::DoNotOptimize(decoded.raster.pixels.data());
    }
    countPixels(state);
    state.counters["jpeg_bytes"] = static_cast<double>(file.size());
}

void BM_EncodeJpegQ75Baseline(benchmark::State &state) {
    const auto &raster = photo();
    for (auto _ : state) {
        auto bytes = pixtrim::encodeJpeg(raster, 75, false);
        benchmark::DoNotOptimize(bytes.data());
    }
    countPixels(state);
}

void BM_Halve(benchmark::State &state) {
    const auto &raster = photo();
    for (auto _ : state) {
        auto half = pixtrim::halveImage(raster);
        benchmark::DoNotOptimize(half.pixels.data());
    }
    countPixels(state);
}

// The halving with each version of its inner loops (0 plain, 1 SSE2, 2 AVX2).
void BM_HalveWith(benchmark::State &state) {
    const auto isa = static_cast<pixtrim::DownscaleIsa>(state.range(0));
    // Tested before the loop. SkipWithError only marks the run as skipped, so the return is what
    // keeps halveImage from being called with a version this machine lacks.
    if (!pixtrim::downscaleIsaAvailable(isa)) {
        state.SkipWithError("not available on this processor or build");
        return;
    }
    const auto &raster = photo();
    for (auto _ : state) {
        auto half = pixtrim::halveImage(raster, isa);
        benchmark::DoNotOptimize(half.pixels.data());
    }
    countPixels(state);
}

// Reads every row of a source in strips of 16, as the encoder does.
void drainInStrips(pixtrim::RowSource &rows, std::vector<uint8_t> &strip) {
    constexpr int32_t kStrip = 16;
    strip.resize(rows.rowBytes() * kStrip);
    for (int32_t y = 0; y < rows.height(); y += kStrip)
        rows.readRows(strip.data(), std::min(kStrip, rows.height() - y));
    rows.finish();
    benchmark::DoNotOptimize(strip.data());
}

// The streamed halving over the raster's rows, read in strips.
void BM_HalveRows(benchmark::State &state) {
    const auto &raster = photo();
    std::vector<uint8_t> strip;
    for (auto _ : state) {
        std::unique_ptr<pixtrim::RowSource> rows = pixtrim::rowsOf(&raster);
        const auto half = pixtrim::halveRows(rows);
        drainInStrips(*half, strip);
    }
    countPixels(state);
}

// Decode and halve as a job streams them: the decoder's rows go straight
// into the halving, which is read in strips. Against BM_DecodeJpeg, this
// gives what the halving adds to a job.
void BM_DecodeHalveRows(benchmark::State &state) {
    const auto &file = photoJpeg();
    std::vector<uint8_t> strip;
    for (auto _ : state) {
        auto opened = pixtrim::openJpegRows(file);
        const auto half = pixtrim::halveRows(opened.rows);
        drainInStrips(*half, strip);
    }
    countPixels(state);
}

// The transparency watch a converted PNG or BMP passes through: the
// opaque raster's rows read in strips, unwatched (0) or watched (1). The
// difference is what the watch adds to each conversion.
void BM_WatchTransparency(benchmark::State &state) {
    const auto &raster = photo();
    std::vector<uint8_t> strip;
    for (auto _ : state) {
        std::unique_ptr<pixtrim::RowSource> rows = pixtrim::rowsOf(&raster);
        if (state.range(0) != 0) rows = pixtrim::watchTransparency(std::move(rows));
        drainInStrips(*rows, strip);
    }
    countPixels(state);
}

}  // namespace

BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJpegQ75Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Halve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HalveWith)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalveRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHalveRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchTransparency)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
