#include "job_path.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/bmp_codec.h"
#include "image/byte_sink.h"
#include "image/downscale.h"
#include "image/embedded_media.h"
#include "image/exif_orientation.h"
#include "image/image_error.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_metadata.h"
#include "image/jpeg_transcode.h"
#include "image/own_jpeg.h"
#include "image/png_codec.h"
#include "image/png_metadata.h"
#include "image/raster.h"
#include "image/row_source.h"
#include "image/transparency.h"
#include "recompress/picture_need.h"

namespace pixtrim::fuzz {
namespace {

// The harness's memory budget: a few tens of MB keep every input's work
// bounded; larger pictures take the budget's refusal, as in a job.
constexpr uint64_t kBudget = 24u << 20;
// What the libraries allocate beside the pictures the estimate covers
// (libjpeg's pools and tables, libpng's structures, the zlib window).
constexpr uint64_t kFixedOverhead = 2u << 20;

// A broken promise: says which, and stops the run with the input kept.
[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    __builtin_trap();
}

// The bytes live between two points of the run, and their peak, counted by
// the sanitizer's allocator hooks while a job runs.
std::atomic<bool> counting{false};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void onMalloc(const volatile void *, std::size_t size) {
    if (!counting.load(std::memory_order_relaxed)) return;
    const int64_t now =
        liveBytes.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}
void onFree(const volatile void *p) {
    if (!counting.load(std::memory_order_relaxed) || p == nullptr) return;
    liveBytes.fetch_sub(
        static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void *>(p))));
}

struct MemoryCount {
    MemoryCount() {
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        (void)installed;
        liveBytes = 0;
        peakBytes = 0;
        counting = true;
    }
    ~MemoryCount() { counting = false; }
    MemoryCount(const MemoryCount &) = delete;
    MemoryCount &operator=(const MemoryCount &) = delete;
    static uint64_t peak() { return static_cast<uint64_t>(std::max<int64_t>(peakBytes.load(), 0)); }
};

struct Settings {
    bool makeSmall;
    int32_t maxPixel;
    int quality;
    // Optimized coding (JpegCoding::Optimized): tables for the picture, a
    // grey picture as one component, a JPEG's standard size measured.
    bool optimize;
    // A JPEG's coefficients transcoded losslessly instead of re-encoded.
    bool lossless;
    // The processor's best (nullopt) in a job; each version here in turn.
    std::optional<DownscaleIsa> isa;
};

// The job's sink is its temporary file: the new file arrives in one write.
class CollectingSink : public ByteSink {
public:
    void write(std::span<const uint8_t> bytes) override {
        if (written_) fail("sink: written twice");
        written_ = true;
        bytes_.assign(bytes.begin(), bytes.end());
    }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    bool written() const { return written_; }

private:
    bool written_ = false;
    std::vector<uint8_t> bytes_;
};

// The job's halving: a picture held whole is halved whole, one that may be
// transparent is read whole first, any other halved as its rows arrive.
void halve(std::unique_ptr<RowSource> &picture, std::optional<DownscaleIsa> isa) {
    if (!picture->whole() && picture->mayBeTransparent()) {
        picture = rowsOf(readWholePicture(*picture));
    }
    if (const Raster *whole = picture->whole()) {
        picture = rowsOf(isa ? halveImage(*whole, *isa) : halveImage(*whole));
    } else {
        picture = isa ? halveRows(picture, *isa) : halveRows(picture);
    }
}

std::vector<MarkerSegment> carriedOf(Loader loader, std::span<const uint8_t> file,
                                     const RowSource &picture) {
    switch (loader) {
        case Loader::Jpeg:
            return carriedJpegMetadata(file, {picture.width(), picture.height()});
        case Loader::Png:
            return carriedPngMetadata(file, {picture.width(), picture.height()});
        case Loader::Bitmap:
            break;
    }
    return {};
}

bool sameSegments(const std::vector<MarkerSegment> &a, const std::vector<MarkerSegment> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MarkerSegment &x, const MarkerSegment &y) {
                          return x.marker == y.marker && x.payload == y.payload;
                      });
}

// The new file: a JPEG of the picture's size that carries exactly the
// segments written into it (read back from it, they need no change).
void checkNewFile(const std::vector<uint8_t> &out, const RowSource &picture,
                  const std::vector<MarkerSegment> &carried) {
    const JpegHeader h = readJpegHeader(out);
    if (h.width != picture.width() || h.height != picture.height() || h.orientation != 1)
        fail("new file: size or orientation");
    if (!carried.empty() && !sameSegments(carriedJpegMetadata(out, {h.width, h.height}), carried)) {
        fail("new file: carried segments");
    }
}

// The lossless transcode: the source's size and coefficients, its segments
// carried with the orientation tag kept (the pixels are not turned).
void transcode(std::span<const uint8_t> file, uint64_t &reserved) {
    const uint64_t need = file.size() + transcodeMemoryNeed(file);
    if (need > kBudget) return;  // "Image too large"
    reserved = need;
    const JpegHeader header = readJpegHeader(file);
    const OutputSize size{header.width, header.height};
    const std::vector<MarkerSegment> carried =
        carriedJpegMetadata(file, size, nullptr, PixelsTurned::No);
    CollectingSink sink;
    try {
        transcodeJpeg(file, header.progressive, carried, sink);
    } catch (const ImageError &) {
        if (sink.written()) fail("new file written although the transcode failed");
        throw;
    }
    const JpegHeader out = readJpegHeader(sink.bytes());
    if (out.width != header.width || out.height != header.height) fail("transcode: size");
    if (!carried.empty() &&
        !sameSegments(carriedJpegMetadata(sink.bytes(), size, nullptr, PixelsTurned::No), carried))
        fail("transcode: carried segments");
}

// `reserved`: what the job would take from the budget (0 until it knows).
void runJob(Loader loader, std::span<const uint8_t> file, const Settings &s, uint64_t &reserved) {
    if (loader == Loader::Jpeg) {
        // Left alone by the job: files with embedded media, our own output.
        if (DescribeEmbeddedMedia(file)) return;
        if (s.lossless) return transcode(file, reserved);
        const auto own = recogniseOwnJpeg(file, s.quality);
        if (own && (!s.makeSmall || std::max(own->width, own->height) < s.maxPixel)) return;
    }
    // The budget's decision, from the headers alone.
    const PictureNeed need = pictureNeed(loader, file, s.makeSmall, s.maxPixel, s.optimize);
    if (need.width < 0 || need.height < 0) fail("estimate: negative size");
    if (need.bytes > kBudget) return;  // "Image too large": nothing decoded
    reserved = need.bytes;

    std::unique_ptr<RowSource> picture;
    bool progressive = false;
    int orientation = 1;
    switch (loader) {
        case Loader::Jpeg: {
            orientation = readJpegHeader(file).orientation;
            JpegRowsOpened opened = openJpegRows(file);
            picture = std::move(opened.rows);
            progressive = opened.progressive;
            break;
        }
        case Loader::Png:
            picture = openPngRows(file);
            orientation = readPngOrientation(file);
            if (orientation != 1) {
                // Turned upright as a JPEG's picture is: whole.
                Raster upright = readWholePicture(*picture);
                applyExifOrientation(upright, orientation);
                picture = rowsOf(std::move(upright));
            }
            break;
        case Loader::Bitmap:
            picture = rowsOf(decodeBmp(file));
            break;
    }
    // The decoder's picture is the one the header announced, turned upright
    // (a bitmap of no pixels comes out as 0 x 0).
    const bool turned = orientation >= 5 && orientation <= 8;
    const bool empty = need.width == 0 || need.height == 0;
    if (empty ? picture->width() * picture->height() != 0
              : picture->width() != (turned ? need.height : need.width) ||
                    picture->height() != (turned ? need.width : need.height)) {
        fail("rows: size differs from the header");
    }
    // A picture that may be transparent is refused as the job refuses it:
    // judged whole, or watched while it is encoded (TransparencyFound).
    if (picture->mayBeTransparent()) {
        if (const Raster *whole = picture->whole()) {
            if (hasTransparency(*whole)) return;
        } else {
            picture = watchTransparency(std::move(picture));
        }
    }
    const int32_t fullWidth = picture->width(), fullHeight = picture->height();
    const bool large = std::max(fullWidth, fullHeight) >= s.maxPixel;
    bool halved = false;
    if (s.makeSmall && large) {
        try {
            halve(picture, s.isa);
            halved = true;
        } catch (const DecodeError &) {
            throw;
        } catch (const ImageError &) {
            // A halving that fails for want of memory leaves the full picture.
        }
    }
    if (halved && (picture->width() != fullWidth / 2 || picture->height() != fullHeight / 2)) {
        fail("halving: size");
    }
    const std::vector<MarkerSegment> carried = carriedOf(loader, file, *picture);
    JpegEncodeOptions options;
    options.progressive = progressive;
    options.optimize = s.optimize;
    options.greyAsOneComponent = s.optimize;
    if (s.optimize && loader == Loader::Jpeg) {
        options.measureStandardFrom = 0;
        options.standardProgressive = progressive;
    }
    CollectingSink sink;
    try {
        const JpegEncodeReport report = encodeJpegRows(*picture, s.quality, options, carried, sink);
        if (options.measureStandardFrom == 0 && !report.standardSize)
            fail("encoder: standard size not measured");
    } catch (const TransparencyFound &) {
        if (sink.written()) fail("new file written although the picture is transparent");
        return;
    } catch (const ImageError &) {
        // Rows complete or an error, never both: a failed encoding writes nothing.
        if (sink.written()) fail("new file written although encoding failed");
        throw;
    }
    checkNewFile(sink.bytes(), *picture, carried);
}

}  // namespace

void runJobPath(Loader loader, const uint8_t *data, std::size_t size) {
    const std::span<const uint8_t> file(data, size);
    if (file.empty()) return;  // the job leaves a file without bytes alone
    // Every input as a job without halving and as one that halves whatever
    // has two pixels a side; the quality varies with the size.
    const int quality = 100 - static_cast<int>(size % 16) * 6;
    constexpr std::optional<DownscaleIsa> kIsas[] = {std::nullopt, DownscaleIsa::Sse2,
                                                     DownscaleIsa::Plain};
    const std::optional<DownscaleIsa> isa = kIsas[size / 16 % 3];
    const bool optimize = size / 48 % 2 != 0;
    // A worker keeps freed rasters for its next photo.
    const RasterSpareScope spares;
    // With optimized coding, a JPEG is also transcoded losslessly, as the
    // job does in a lossless job or where re-encoding saves too little.
    for (const Settings &s : {Settings{false, 2, quality, optimize, false, isa},
                              Settings{true, 2, quality, optimize, false, isa},
                              Settings{false, 2, quality, optimize, optimize, isa}}) {
        if (s.lossless && loader != Loader::Jpeg) continue;
        MemoryCount count;
        uint64_t reserved = 0;
        try {
            runJob(loader, file, s, reserved);
        } catch (const ImageError &) {
            // Header damage, damaged rows (DecodeError): the job ends with
            // the file unreadable and no new file; any other exception
            // escapes and is a finding.
        } catch (const TransparencyFound &) {
            // Rows read whole for halving proved transparent: refused.
        }
        // The estimate errs on the large side: what the job allocated never
        // exceeds what it reserved (which also counts the file's bytes, not
        // allocated here), beside the libraries' fixed needs.
        if (MemoryCount::peak() > kFixedOverhead + reserved) {
            std::fprintf(stderr, "allocated %llu bytes at most, reserved %llu\n",
                         static_cast<unsigned long long>(MemoryCount::peak()),
                         static_cast<unsigned long long>(reserved));
            fail("memory: more than the estimate");
        }
    }
}

}  // namespace pixtrim::fuzz
