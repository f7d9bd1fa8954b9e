#include "image/jpeg_transcode.h"

#include <new>

#include "image/byte_buffer.h"
#include "image/image_error.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_stage.h"

namespace pixtrim {
namespace {

using namespace jpegstage;

struct TranscodeContext {
    Decompressor *d = nullptr;
    Compressor *c = nullptr;
    BufferDestination *dest = nullptr;
    const uint8_t *file = nullptr;
    unsigned long fileSize = 0;
    bool progressive = false;
    bool standardTables = false;  // the standard coding instead of optimized tables
    std::span<const MarkerSegment> carried;
    jvirt_barray_ptr *coefficients = nullptr;
};

// The header and every coefficient of the source, into libjpeg's arrays.
void readCoefficientsStage(TranscodeContext &ctx) {
    j_decompress_ptr in = &ctx.d->cinfo;
    in->err = initErrorManager(ctx.d->err);
    jpeg_create_decompress(in);
    ctx.d->progress.progress_monitor = pixtrimJpegScanLimit;
    in->progress = &ctx.d->progress;
    jpeg_mem_src(in, ctx.file, ctx.fileSize);
    jpeg_read_header(in, TRUE);
    ctx.d->err.inData = true;
    ctx.coefficients = jpeg_read_coefficients(in);
}

// The new file from the same coefficients: libjpeg computes the Huffman
// tables from them (optimize_coding; a progressive file's always are).
void writeCoefficientsStage(TranscodeContext &ctx) {
    j_compress_ptr out = &ctx.c->cinfo;
    out->err = initErrorManager(ctx.c->err);
    jpeg_create_compress(out);
    out->dest = &ctx.dest->pub;
    jpeg_copy_critical_parameters(&ctx.d->cinfo, out);
    out->optimize_coding = ctx.standardTables ? FALSE : TRUE;
    if (ctx.progressive) jpeg_simple_progression(out);
    jpeg_write_coefficients(out, ctx.coefficients);
    // SOI and the JFIF (or Adobe) header are written; these follow.
    for (const MarkerSegment &s : ctx.carried) {
        jpeg_write_marker(out, s.marker, s.payload.data(),
                          static_cast<unsigned int>(s.payload.size()));
    }
    jpeg_finish_compress(out);
}

void finishReadingStage(TranscodeContext &ctx) { jpeg_finish_decompress(&ctx.d->cinfo); }

}  // namespace

namespace {

// The transcode into `out`; returns the bytes written.
std::size_t transcodeToBuffer(std::span<const uint8_t> file, bool progressive, bool standardTables,
                              std::span<const MarkerSegment> carried, ByteBuffer &out) {
    std::size_t carriedBytes = 0;
    for (const MarkerSegment &s : carried) {
        // A segment's length field counts itself: at most 65533 bytes follow.
        if (s.payload.size() > 65533) throwJpegError();
        carriedBytes += s.payload.size() + 4;
    }
    try {
        // Optimized coding seldom grows a file: the source's size is
        // usually room enough.
        out.resize(file.size() + carriedBytes + (std::size_t{1} << 16));
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
    BufferDestination dest{};
    initBufferDestination(dest, out);
    Decompressor d;
    Compressor c;
    TranscodeContext ctx;
    ctx.d = &d;
    ctx.c = &c;
    ctx.dest = &dest;
    ctx.file = file.data();
    ctx.fileSize = static_cast<unsigned long>(file.size());
    ctx.progressive = progressive;
    ctx.standardTables = standardTables;
    ctx.carried = carried;
    // Reading fails as the decoder's rows do (DecodeError): the header was
    // read once already (transcodeMemoryNeed), the rest is coded data.
    if (!runStage(d.err, readCoefficientsStage, ctx)) throw DecodeError(errorText(d.err));
    if (d.err.damageWarnings > 0) throw DecodeError(kCorrupt);
    if (!runStage(c.err, writeCoefficientsStage, ctx)) throwJpegError(c.err);
    if (!runStage(d.err, finishReadingStage, ctx)) throw DecodeError(errorText(d.err));
    if (d.err.damageWarnings > 0) throw DecodeError(kCorrupt);
    return dest.written;
}

}  // namespace

void transcodeJpeg(std::span<const uint8_t> file, bool progressive,
                   std::span<const MarkerSegment> carried, ByteSink &sink) {
    ByteBuffer out;
    const std::size_t written = transcodeToBuffer(file, progressive, false, carried, out);
    sink.write(std::span<const uint8_t>(out.data(), written));
}

std::size_t standardCodedSize(std::span<const uint8_t> file,
                              std::span<const MarkerSegment> carried) {
    ByteBuffer out;
    return transcodeToBuffer(file, false, true, carried, out);
}

uint64_t transcodeMemoryNeed(std::span<const uint8_t> file) {
    const JpegHeader header = readJpegHeader(file);
    // The file's bytes are the caller's; the output grows by doubling from
    // about the source's size.
    return header.storedCoefficientBytes + 2 * (file.size() + (uint64_t{1} << 16));
}

}  // namespace pixtrim
