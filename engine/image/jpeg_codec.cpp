#include "image/jpeg_codec.h"

// clang-format off
#include <cstdio>   // jpeglib.h needs FILE and size_t declared first
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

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
#include "image/row_source.h"

namespace pixtrim {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours jumps back to the jump point of the running stage (see runStage). The
// manager lives in the caller's frame, one per operation: nothing is shared
// between threads.
struct ErrorManager {
    jpeg_error_mgr pub;  // first member: libjpeg only sees this part
    std::jmp_buf jump;
    bool inData = false;     // set once the header is read: warnings now concern coded data
    int damageWarnings = 0;  // warnings that say coded data is missing or damaged
};

extern "C" {
static void pixtrimJpegErrorExit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::longjmp(err->jump, 1);
}
// Warnings and trace messages are ignored: no output and no count limit, so a
// damaged file decodes as far as libjpeg's recovery carries it. Warnings
// about the coded data are counted, so a caller that must not take a damaged
// decoding for the picture can tell (see JpegRows). A few stray bytes before
// a marker are common and harmless; kilobytes of them after the picture mean
// a frame header naming a smaller picture than the file holds.
constexpr long kHarmlessExtraneousBytes = 4096;
static void pixtrimJpegEmitMessage(j_common_ptr cinfo, int level) {
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (level >= 0 || !err->inData) return;
    switch (cinfo->err->msg_code) {
        case JWRN_EXTRANEOUS_DATA:
            if (cinfo->err->msg_parm.i[0] < kHarmlessExtraneousBytes) return;
            break;
        case JWRN_HIT_MARKER:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            break;
        default:
            return;
    }
    ++err->damageWarnings;
}
static void pixtrimJpegOutputMessage(j_common_ptr) {}
static void pixtrimJpegResetErrorMgr(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}
}

jpeg_error_mgr *initErrorManager(ErrorManager &err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = pixtrimJpegErrorExit;
    err.pub.emit_message = pixtrimJpegEmitMessage;
    err.pub.output_message = pixtrimJpegOutputMessage;
    err.pub.reset_error_mgr = pixtrimJpegResetErrorMgr;
    return &err.pub;
}

[[noreturn]] void throwJpegError() { throw ImageError("JPEG error"); }

constexpr char kCorrupt[] = "Corrupt JPEG data";

// libjpeg's fatal errors are "JPEG error", but for memory it could not get:
// that is no fault of the file.
std::string errorText(const ErrorManager &err) {
    return err.pub.msg_code == JERR_OUT_OF_MEMORY ? "Out of memory" : "JPEG error";
}
[[noreturn]] void throwJpegError(const ErrorManager &err) { throw ImageError(errorText(err)); }

// Runs one stage of libjpeg calls with the jump point set; returns false when
// libjpeg raised a fatal error inside it. libjpeg leaves a stage by longjmp,
// so a stage and everything it calls hold only trivially destructible locals;
// every object with a destructor lives in the caller's frame, which the jump
// never crosses.
template <class Context>
bool runStage(ErrorManager &err, void (*stage)(Context &), Context &context) {
    if (setjmp(err.jump) != 0) return false;
    stage(context);
    return true;
}

// ---------------------------------------------------------------- decoding

// The decompressor and its error manager; destroying it releases everything
// libjpeg allocated, also after a fatal error.
struct Decompressor {
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    jpeg_decompress_struct cinfo{};
    Decompressor() = default;
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }  // safe when never created
};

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

// A file of more scans than this is refused as damaged: each scan makes the
// decoder pass over the whole image again, so a few megabytes of crafted
// scans could keep a worker busy for minutes.
constexpr int kMaxScans = 500;

extern "C" {
static void pixtrimJpegScanLimit(j_common_ptr cinfo) {
    const auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
}
}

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

// Destination that grows a buffer owned by the caller. Unlike jpeg_mem_dest
// it leaves nothing to free by hand after a fatal error: its growth buffers
// are lost on a longjmp, ours is the caller's. The buffer is not cleared as
// it grows: libjpeg writes every byte before anything reads it.
struct BufferDestination {
    jpeg_destination_mgr pub;  // first member: libjpeg only sees this part
    ByteBuffer *out;
    std::size_t written;  // bytes complete when the stream is terminated
};

bool growOutput(ByteBuffer &out) noexcept {
    try {
        out.resize(std::max<std::size_t>(out.size() * 2, 1 << 16));
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

extern "C" {
static void pixtrimDestInit(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<BufferDestination *>(cinfo->dest);
    if (dest->out->empty() && !growOutput(*dest->out)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->pub.next_output_byte = dest->out->data();
    dest->pub.free_in_buffer = dest->out->size();
}
static boolean pixtrimDestEmpty(j_compress_ptr cinfo) {
    // Called when the whole buffer is full.
    auto *dest = reinterpret_cast<BufferDestination *>(cinfo->dest);
    const std::size_t used = dest->out->size();
    if (!growOutput(*dest->out)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->pub.next_output_byte = dest->out->data() + used;
    dest->pub.free_in_buffer = dest->out->size() - used;
    return TRUE;
}
static void pixtrimDestTerm(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<BufferDestination *>(cinfo->dest);
    dest->written = dest->out->size() - dest->pub.free_in_buffer;
}
}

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

struct Compressor {
    ErrorManager err{};
    jpeg_compress_struct cinfo{};
    Compressor() = default;
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;
    ~Compressor() { jpeg_destroy_compress(&cinfo); }  // safe when never created
};

struct EncodeContext {
    Compressor *c = nullptr;
    BufferDestination *dest = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int quality = 0;
    bool progressive = false;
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
    jpeg_set_quality(cinfo, ctx.quality, TRUE);  // libjpeg clamps to 1..100
    if (ctx.progressive) jpeg_simple_progression(cinfo);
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
    if (header.progressive) {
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
            header.coefficientBytes += blocks(c.image_width, c.comp_info[i].h_samp_factor, maxH) *
                                       blocks(c.image_height, c.comp_info[i].v_samp_factor, maxV) *
                                       DCTSIZE2 * sizeof(JCOEF);
        }
    }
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
    // A raster whose pixel buffer does not match its size cannot be read safely.
    if (raster.width > 0 && raster.height > 0 &&
        raster.pixels.size() != static_cast<std::size_t>(raster.width) * raster.height * 4) {
        throwJpegError();
    }
    return encodeJpegRows(*rowsOf(&raster), quality, progressive);
}

namespace {

// Encodes every row of `source` into `out` (grown as needed); returns the
// number of bytes of the finished file at its start.
std::size_t encodeRowsToBuffer(RowSource &source, int quality, bool progressive,
                               std::span<const MarkerSegment> carried, ByteBuffer &out) {
    // A segment's length field counts itself: at most 65533 bytes follow.
    for (const MarkerSegment &s : carried) {
        if (s.payload.size() > 65533) throwJpegError();
    }
    try {
        out.resize(initialOutputSize(source.width(), source.height(), carried));
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
    BufferDestination dest{};
    dest.pub.init_destination = pixtrimDestInit;
    dest.pub.empty_output_buffer = pixtrimDestEmpty;
    dest.pub.term_destination = pixtrimDestTerm;
    dest.out = &out;

    Compressor c;
    EncodeContext ctx;
    ctx.c = &c;
    ctx.dest = &dest;
    ctx.width = source.width();
    ctx.height = source.height();
    ctx.quality = quality;
    ctx.progressive = progressive;
    ctx.carried = carried;
    if (!runStage(c.err, encodeSetupStage, ctx)) throwJpegError(c.err);

    auto rgbRow = allocateBuffer<JSAMPLE>(
        kRgbaSpace != JCS_RGB ? 0 : static_cast<std::size_t>(ctx.width) * 3);
    ctx.rgbRow = rgbRow.data();
    // The source's rows are read outside the encoder's stages: a decoder
    // behind them has stages of its own, and its failures are exceptions.
    std::unique_ptr<uint8_t[]> strip;
    for (int32_t y = 0; y < ctx.height; y += ctx.count) {
        ctx.count = std::min(kStripRows, ctx.height - y);
        ctx.rows = source.lendRows(ctx.count);
        if (ctx.rows == nullptr) {
            if (!strip) {
                try {
                    strip =
                        std::make_unique_for_overwrite<uint8_t[]>(source.rowBytes() * kStripRows);
                } catch (const std::bad_alloc &) {
                    throw ImageError("Out of memory");
                }
            }
            source.readRows(strip.get(), ctx.count);
            ctx.rows = strip.get();
        }
        if (!runStage(c.err, encodeRowsStage, ctx)) throwJpegError(c.err);
    }
    source.finish();
    if (!runStage(c.err, encodeFinishStage, ctx)) throwJpegError(c.err);
    return dest.written;
}

}  // namespace

std::vector<uint8_t> encodeJpegRows(RowSource &source, int quality, bool progressive,
                                    std::span<const MarkerSegment> carried) {
    ByteBuffer out;
    const std::size_t written = encodeRowsToBuffer(source, quality, progressive, carried, out);
    const auto begin = out.begin();
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(written));
}

void encodeJpegRows(RowSource &source, int quality, bool progressive,
                    std::span<const MarkerSegment> carried, ByteSink &sink) {
    ByteBuffer out;
    const std::size_t written = encodeRowsToBuffer(source, quality, progressive, carried, out);
    sink.write(std::span<const uint8_t>(out.data(), written));
}

}  // namespace pixtrim
