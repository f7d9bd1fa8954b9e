#include "image/jpeg_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "image/byte_buffer.h"
#include "image/byte_sink.h"
#include "image/exif_orientation.h"
#include "image/gray_dither.h"
#include "image/image_error.h"
#include "image/jpeg_stage.h"
#include "image/jpeg_transcode.h"
#include "image/row_source.h"

namespace pixtrim {
namespace {

using namespace jpegstage;

// ---------------------------------------------------------------- decoding

// libjpeg-turbo reads and writes 4-byte RGBA pixels directly; plain libjpeg
// goes through a 3-byte RGB row.
#if defined(JCS_ALPHA_EXTENSIONS)
constexpr J_COLOR_SPACE kRgbaSpace = JCS_EXT_RGBA;
#else
constexpr J_COLOR_SPACE kRgbaSpace = JCS_RGB;
#endif

struct DecodeContext {
    Decompressor *d = nullptr;
    const uint8_t *file = nullptr;
    unsigned long fileSize = 0;
    uint64_t maxPixels = 0;  // 0: no limit
    bool progressive = false;
    // for the row stage:
    uint8_t *out = nullptr;  // `count` rows of width * 4 bytes
    int32_t count = 0;
    JSAMPLE *scanline = nullptr;
    GrayDither *gray = nullptr;  // for a grayscale file
};

struct HeaderContext {
    Decompressor *d;
    const uint8_t *file;
    unsigned long fileSize;
};

void readHeaderOnlyStage(HeaderContext &ctx) {
    j_decompress_ptr cinfo = &ctx.d->cinfo;
    cinfo->err = initErrorManager(ctx.d->err);
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, ctx.file, ctx.fileSize);
    jpeg_read_header(cinfo, TRUE);
}

// Header and decompression parameters up to jpeg_start_decompress.
void decodeHeaderStage(DecodeContext &ctx) {
    j_decompress_ptr cinfo = &ctx.d->cinfo;
    cinfo->err = initErrorManager(ctx.d->err);
    jpeg_create_decompress(cinfo);
    ctx.d->progress.progress_monitor = pixtrimJpegScanLimit;
    cinfo->progress = &ctx.d->progress;
    jpeg_mem_src(cinfo, ctx.file, ctx.fileSize);
    jpeg_read_header(cinfo, TRUE);
    ctx.d->err.inData = true;
    ctx.progressive = jpeg_has_multiple_scans(cinfo) != 0;

    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    cinfo->do_block_smoothing = FALSE;
    switch (cinfo->jpeg_color_space) {
        case JCS_GRAYSCALE:
            // libjpeg's one-pass quantizer (236 levels, FS dither) is done by
            // GrayDither on the plain gray rows, to the same bits.
            cinfo->out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo->out_color_space = JCS_CMYK;  // YCCK is converted by libjpeg
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            // The same RGB values as JCS_RGB, delivered straight into the
            // raster's RGBA rows with an opaque fourth byte.
            cinfo->out_color_space = kRgbaSpace;
            break;
        default:
            // 2 or more than 4 components: no colour meaning we could give them.
            ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    }
    if (ctx.maxPixels != 0 &&
        static_cast<uint64_t>(cinfo->image_width) * cinfo->image_height > ctx.maxPixels) {
        ERREXIT(cinfo, JERR_IMAGE_TOO_BIG);
    }
    jpeg_start_decompress(cinfo);
}

// Reads the next `count` scanlines, one per call, converting each into its
// RGBA row.
void decodeRowsStage(DecodeContext &ctx) {
    j_decompress_ptr cinfo = &ctx.d->cinfo;
    const JDIMENSION width = cinfo->output_width;
    const J_COLOR_SPACE space = cinfo->jpeg_color_space;
    const bool direct = cinfo->out_color_space == kRgbaSpace && kRgbaSpace != JCS_RGB;
    JSAMPROW rows[1] = {ctx.scanline};
    for (int32_t r = 0; r < ctx.count; ++r) {
        uint8_t *out = ctx.out + static_cast<std::size_t>(r) * width * 4;
        if (direct) rows[0] = out;
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) ERREXIT(cinfo, JERR_CANT_SUSPEND);
        const JSAMPLE *in = ctx.scanline;
        if (direct) {
            continue;
        } else if (ctx.gray != nullptr) {
            ctx.gray->row(in, out);
        } else if (space == JCS_CMYK || space == JCS_YCCK) {
            // Such files store inverted CMYK (255 is no ink), so each colour
            // byte is the share of light left by its ink and the fourth
            // byte the share left by black: the colour is their product,
            // rounded to nearest (255 is odd, so no product lies halfway).
            for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 4) {
                const unsigned k = in[3];
                out[0] = static_cast<uint8_t>((in[0] * k + 127) / 255);
                out[1] = static_cast<uint8_t>((in[1] * k + 127) / 255);
                out[2] = static_cast<uint8_t>((in[2] * k + 127) / 255);
                out[3] = 255;
            }
        } else {
            for (JDIMENSION x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
        }
    }
}

void decodeFinishStage(DecodeContext &ctx) { jpeg_finish_decompress(&ctx.d->cinfo); }

template <class T>
std::vector<T> allocateBuffer(std::size_t size) {
    try {
        return std::vector<T>(size);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
}

// The rows of a JPEG file as libjpeg decodes them, a few at a time. The
// file's bytes must outlive the reader.
class JpegRows final : public RowSource {
public:
    // Reads the header and starts the decompression (throws ImageError).
    // `strict`: coded data found missing or damaged on the way fails the
    // decode ("Corrupt JPEG data") instead of being filled in by libjpeg's
    // recovery, so a damaged photo is never taken for its picture.
    static std::unique_ptr<JpegRows> open(std::span<const uint8_t> file, uint64_t maxPixels,
                                          bool strict) {
        auto d = std::make_unique<Decompressor>();
        DecodeContext ctx;
        ctx.d = d.get();
        ctx.file = file.data();
        ctx.fileSize = static_cast<unsigned long>(file.size());
        ctx.maxPixels = maxPixels;
        if (!runStage(d->err, decodeHeaderStage, ctx)) throwJpegError(d->err);
        // A progressive file's scans are all read by now.
        if (strict && d->err.damageWarnings > 0) throw ImageError(kCorrupt);
        return std::unique_ptr<JpegRows>(new JpegRows(std::move(d), ctx, strict));
    }

    bool progressive() const { return ctx_.progressive; }

    void readRows(uint8_t *out, int32_t count) override {
        ctx_.out = out;
        ctx_.count = count;
        if (!runStage(d_->err, decodeRowsStage, ctx_)) throw DecodeError(errorText(d_->err));
        checkData();
    }
    void finish() override {
        if (!runStage(d_->err, decodeFinishStage, ctx_)) throw DecodeError(errorText(d_->err));
        checkData();
    }
    bool mayBeTransparent() const override { return false; }

private:
    // Sides are at most 65500 here, so they fit int32.
    void checkData() const {
        if (strict_ && d_->err.damageWarnings > 0) throw DecodeError(kCorrupt);
    }

    JpegRows(std::unique_ptr<Decompressor> d, const DecodeContext &ctx, bool strict)
        : RowSource(static_cast<int32_t>(d->cinfo.output_width),
                    static_cast<int32_t>(d->cinfo.output_height)),
          strict_(strict),
          d_(std::move(d)),
          ctx_(ctx) {
        ctx_.d = d_.get();
        // A row buffer only where rows need converting on their way in.
        const bool direct = d_->cinfo.out_color_space == kRgbaSpace && kRgbaSpace != JCS_RGB;
        scanline_ =
            allocateBuffer<JSAMPLE>(direct ? 0
                                           : static_cast<std::size_t>(d_->cinfo.output_width) *
                                                 d_->cinfo.output_components);
        ctx_.scanline = scanline_.data();
        if (d_->cinfo.out_color_space == JCS_GRAYSCALE) {
            try {
                gray_ = std::make_unique<GrayDither>(d_->cinfo.output_width);
            } catch (const std::bad_alloc &) {
                throw ImageError("Out of memory");
            }
            ctx_.gray = gray_.get();
        }
    }

    bool strict_;
    std::unique_ptr<Decompressor> d_;  // on the heap: libjpeg keeps pointers into it
    DecodeContext ctx_;
    std::vector<JSAMPLE> scanline_;
    std::unique_ptr<GrayDither> gray_;
};

// ---------------------------------------------------------------- encoding

// The output's first size: 2 bits a pixel, which most photos at the usual
// qualities stay below, so the buffer seldom grows (each growth copies what
// is written so far), plus the headers and the carried segments.
std::size_t initialOutputSize(int32_t width, int32_t height,
                              std::span<const MarkerSegment> carried) {
    std::size_t size = std::size_t{1} << 16;
    for (const MarkerSegment &s : carried) size += s.payload.size() + 4;
    if (width > 0 && height > 0) size += static_cast<std::size_t>(width) * height / 4;
    return size;
}

struct EncodeContext {
    Compressor *c = nullptr;
    BufferDestination *dest = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int quality = 0;
    JpegEncodeOptions options;
    bool oneComponent = false;  // the luma alone (for a grey picture)
    std::span<const MarkerSegment> carried;
    // for the row stage:
    const uint8_t *rows = nullptr;  // `count` RGBA rows of width * 4 bytes
    int32_t count = 0;
    JSAMPLE *rgbRow = nullptr;  // width * 3 bytes where rows need converting
};

void encodeSetupStage(EncodeContext &ctx) {
    j_compress_ptr cinfo = &ctx.c->cinfo;
    cinfo->err = initErrorManager(ctx.c->err);
    jpeg_create_compress(cinfo);
    cinfo->dest = &ctx.dest->pub;
    // A negative side turns into a huge one here, which libjpeg rejects.
    cinfo->image_width = static_cast<JDIMENSION>(ctx.width);
    cinfo->image_height = static_cast<JDIMENSION>(ctx.height);
    // RGBA rows are read as they stand, the fourth byte ignored; libjpeg
    // converts them exactly as it converts 3-byte RGB, so the file is the
    // same as from input_components 3 and JCS_RGB.
    cinfo->input_components = kRgbaSpace != JCS_RGB ? 4 : 3;
    cinfo->in_color_space = kRgbaSpace;
    jpeg_set_defaults(cinfo);
    // Grey RGB converts to the same luma as it has in the three-component
    // file (the weights sum to one exactly), coded with the same table.
    if (ctx.oneComponent) jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(cinfo, ctx.quality, TRUE);  // libjpeg clamps to 1..100
    if (ctx.options.optimize) cinfo->optimize_coding = TRUE;
    if (ctx.options.progressive) jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);  // rejects a side of 0 or above 65500
    // jpeg_start_compress has written SOI and the JFIF APP0; these follow.
    for (const MarkerSegment &s : ctx.carried) {
        jpeg_write_marker(cinfo, s.marker, s.payload.data(),
                          static_cast<unsigned int>(s.payload.size()));
    }
}

// Writes the next `count` rows, one scanline per call.
void encodeRowsStage(EncodeContext &ctx) {
    j_compress_ptr cinfo = &ctx.c->cinfo;
    const std::size_t rowBytes = static_cast<std::size_t>(ctx.width) * 4;
    JSAMPROW rows[1] = {ctx.rgbRow};
    for (int32_t r = 0; r < ctx.count; ++r) {
        const uint8_t *in = ctx.rows + static_cast<std::size_t>(r) * rowBytes;
        if (kRgbaSpace != JCS_RGB) {
            rows[0] = const_cast<JSAMPLE *>(in);  // libjpeg only reads input rows
            jpeg_write_scanlines(cinfo, rows, 1);
            continue;
        }
        JSAMPLE *out = ctx.rgbRow;
        for (int32_t x = 0; x < ctx.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        jpeg_write_scanlines(cinfo, rows, 1);
    }
}

void encodeFinishStage(EncodeContext &ctx) { jpeg_finish_compress(&ctx.c->cinfo); }

// Rows pass from the source to the encoder in strips of this many.
constexpr int32_t kStripRows = 16;

DecodedJpeg decode(std::span<const uint8_t> file, uint64_t maxPixels, bool strict) {
    auto rows = JpegRows::open(file, maxPixels, strict);
    DecodedJpeg result;
    result.progressive = rows->progressive();
    result.raster = readWholePicture(*rows);
    applyExifOrientation(result.raster, readExifOrientation(file));
    return result;
}

}  // namespace

DecodedJpeg decodeJpeg(std::span<const uint8_t> file) { return decode(file, 0, false); }

JpegHeader readJpegHeader(std::span<const uint8_t> file) {
    Decompressor d;
    HeaderContext ctx{&d, file.data(), static_cast<unsigned long>(file.size())};
    if (!runStage(d.err, readHeaderOnlyStage, ctx)) throwJpegError(d.err);
    const jpeg_decompress_struct &c = d.cinfo;
    JpegHeader header;
    header.width = static_cast<int32_t>(c.image_width);  // at most 65500
    header.height = static_cast<int32_t>(c.image_height);
    header.progressive = jpeg_has_multiple_scans(&d.cinfo) != 0;
    int maxH = 1, maxV = 1;
    for (int i = 0; i < c.num_components; ++i) {
        maxH = std::max(maxH, c.comp_info[i].h_samp_factor);
        maxV = std::max(maxV, c.comp_info[i].v_samp_factor);
    }
    auto blocks = [](uint64_t size, int factor, int maxFactor) {
        const uint64_t samples = (size * static_cast<uint64_t>(factor) + maxFactor - 1) /
                                 static_cast<uint64_t>(maxFactor);
        return (samples + DCTSIZE - 1) / DCTSIZE + 1;  // whole blocks, one more for MCU padding
    };
    for (int i = 0; i < c.num_components; ++i) {
        header.storedCoefficientBytes +=
            blocks(c.image_width, c.comp_info[i].h_samp_factor, maxH) *
            blocks(c.image_height, c.comp_info[i].v_samp_factor, maxV) * DCTSIZE2 * sizeof(JCOEF);
    }
    if (header.progressive) header.coefficientBytes = header.storedCoefficientBytes;
    header.orientation = readExifOrientation(file);
    return header;
}

JpegRowsOpened openJpegRows(std::span<const uint8_t> file) {
    if (readExifOrientation(file) != 1) {
        DecodedJpeg whole = decode(file, 0, true);
        return {rowsOf(std::move(whole.raster)), whole.progressive};
    }
    auto rows = JpegRows::open(file, 0, true);
    const bool progressive = rows->progressive();
    return {std::move(rows), progressive};
}

DecodedJpeg decodeJpeg(std::span<const uint8_t> file, uint64_t maxPixels) {
    return decode(file, maxPixels, false);
}

std::vector<uint8_t> encodeJpeg(const Raster &raster, int quality, bool progressive) {
    JpegEncodeOptions options;
    options.progressive = progressive;
    return encodeJpeg(raster, quality, options);
}

std::vector<uint8_t> encodeJpeg(const Raster &raster, int quality,
                                const JpegEncodeOptions &options) {
    // A raster whose pixel buffer does not match its size cannot be read safely.
    if (raster.width > 0 && raster.height > 0 &&
        raster.pixels.size() != static_cast<std::size_t>(raster.width) * raster.height * 4) {
        throwJpegError();
    }
    return encodeJpegRows(*rowsOf(&raster), quality, options);
}

namespace {

// Whether every pixel of the rows is grey: red = green = blue.
bool greyRows(const uint8_t *rows, int32_t width, int32_t count) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < pixels; ++i, rows += 4) {
        if (rows[0] != rows[1] || rows[1] != rows[2]) return false;
    }
    return true;
}

// One encoder over the rows: its compressor, its output and the context of
// its stages.
struct Encoder {
    ByteBuffer out;
    BufferDestination dest{};
    Compressor c;
    EncodeContext ctx;

    // Creates the compressor and writes the headers (throws ImageError).
    void start(const RowSource &source, int quality, const JpegEncodeOptions &options,
               bool oneComponent, std::span<const MarkerSegment> carried) {
        try {
            out.resize(initialOutputSize(source.width(), source.height(), carried));
        } catch (const std::bad_alloc &) {
            throw ImageError("Out of memory");
        }
        initBufferDestination(dest, out);
        ctx.c = &c;
        ctx.dest = &dest;
        ctx.width = source.width();
        ctx.height = source.height();
        ctx.quality = quality;
        ctx.options = options;
        ctx.oneComponent = oneComponent;
        ctx.carried = carried;
        if (!runStage(c.err, encodeSetupStage, ctx)) throwJpegError(c.err);
    }
    void write(const uint8_t *rows, int32_t count, JSAMPLE *rgbRow) {
        ctx.rows = rows;
        ctx.count = count;
        ctx.rgbRow = rgbRow;
        if (!runStage(c.err, encodeRowsStage, ctx)) throwJpegError(c.err);
    }
    void finish() {
        if (!runStage(c.err, encodeFinishStage, ctx)) throwJpegError(c.err);
    }
};

// Encodes every row of `source` into `out` (grown as needed); returns the
// number of bytes of the finished file at its start. With
// greyAsOneComponent a one-component encoder runs beside the usual one for
// as long as every row is grey; its file is taken when the picture was grey
// to the end.
std::size_t encodeRowsToBuffer(RowSource &source, int quality, const JpegEncodeOptions &options,
                               std::span<const MarkerSegment> carried, ByteBuffer &out,
                               JpegEncodeReport *report = nullptr) {
    // A segment's length field counts itself: at most 65533 bytes follow.
    for (const MarkerSegment &s : carried) {
        if (s.payload.size() > 65533) throwJpegError();
    }
    Encoder colour;
    colour.start(source, quality, options, false, carried);
    std::unique_ptr<Encoder> grey;
    if (options.greyAsOneComponent) {
        try {
            grey = std::make_unique<Encoder>();
        } catch (const std::bad_alloc &) {
            throw ImageError("Out of memory");
        }
        grey->start(source, quality, options, true, carried);
    }

    const int32_t width = source.width();
    const int32_t height = source.height();
    auto rgbRow =
        allocateBuffer<JSAMPLE>(kRgbaSpace != JCS_RGB ? 0 : static_cast<std::size_t>(width) * 3);
    // The source's rows are read outside the encoder's stages: a decoder
    // behind them has stages of its own, and its failures are exceptions.
    std::unique_ptr<uint8_t[]> strip;
    for (int32_t y = 0, count = 0; y < height; y += count) {
        count = std::min(kStripRows, height - y);
        const uint8_t *rows = source.lendRows(count);
        if (rows == nullptr) {
            if (!strip) {
                try {
                    strip =
                        std::make_unique_for_overwrite<uint8_t[]>(source.rowBytes() * kStripRows);
                } catch (const std::bad_alloc &) {
                    throw ImageError("Out of memory");
                }
            }
            source.readRows(strip.get(), count);
            rows = strip.get();
        }
        colour.write(rows, count, rgbRow.data());
        if (grey && !greyRows(rows, width, count)) grey.reset();
        if (grey) grey->write(rows, count, rgbRow.data());
    }
    source.finish();
    Encoder &chosen = grey ? *grey : colour;
    chosen.finish();
    if (report != nullptr && options.optimize &&
        chosen.dest.written >= options.measureStandardFrom) {
        // The standard coding's file: of a grey picture, the three-component one.
        if (grey) colour.finish();
        report->standardSize =
            options.standardProgressive && options.progressive
                ? colour.dest.written
                : standardCodedSize(
                      std::span<const uint8_t>(colour.out.data(), colour.dest.written), carried);
    }
    out.swap(chosen.out);
    return chosen.dest.written;
}

}  // namespace

std::vector<uint8_t> encodeJpegRows(RowSource &source, int quality, bool progressive,
                                    std::span<const MarkerSegment> carried) {
    JpegEncodeOptions options;
    options.progressive = progressive;
    return encodeJpegRows(source, quality, options, carried);
}

std::vector<uint8_t> encodeJpegRows(RowSource &source, int quality,
                                    const JpegEncodeOptions &options,
                                    std::span<const MarkerSegment> carried) {
    ByteBuffer out;
    const std::size_t written = encodeRowsToBuffer(source, quality, options, carried, out);
    const auto begin = out.begin();
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(written));
}

void encodeJpegRows(RowSource &source, int quality, bool progressive,
                    std::span<const MarkerSegment> carried, ByteSink &sink) {
    JpegEncodeOptions options;
    options.progressive = progressive;
    encodeJpegRows(source, quality, options, carried, sink);
}

JpegEncodeReport encodeJpegRows(RowSource &source, int quality, const JpegEncodeOptions &options,
                                std::span<const MarkerSegment> carried, ByteSink &sink) {
    ByteBuffer out;
    JpegEncodeReport report;
    const std::size_t written = encodeRowsToBuffer(source, quality, options, carried, out, &report);
    sink.write(std::span<const uint8_t>(out.data(), written));
    return report;
}

}  // namespace pixtrim
