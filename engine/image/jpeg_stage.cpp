#include "image/jpeg_stage.h"

#include <algorithm>
#include <new>

#include "image/image_error.h"

namespace pixtrim::jpegstage {
namespace {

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
        case JWRN_ARITH_BAD_CODE:  // the scan's remaining blocks are left empty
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

}  // namespace

jpeg_error_mgr *initErrorManager(ErrorManager &err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = pixtrimJpegErrorExit;
    err.pub.emit_message = pixtrimJpegEmitMessage;
    err.pub.output_message = pixtrimJpegOutputMessage;
    err.pub.reset_error_mgr = pixtrimJpegResetErrorMgr;
    return &err.pub;
}

void initBufferDestination(BufferDestination &dest, ByteBuffer &out) {
    dest.pub.init_destination = pixtrimDestInit;
    dest.pub.empty_output_buffer = pixtrimDestEmpty;
    dest.pub.term_destination = pixtrimDestTerm;
    dest.out = &out;
    dest.written = 0;
}

void throwJpegError() { throw ImageError("JPEG error"); }

std::string errorText(const ErrorManager &err) {
    return err.pub.msg_code == JERR_OUT_OF_MEMORY ? "Out of memory" : "JPEG error";
}
void throwJpegError(const ErrorManager &err) { throw ImageError(errorText(err)); }

extern "C" void pixtrimJpegScanLimit(j_common_ptr cinfo) {
    const auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
}

}  // namespace pixtrim::jpegstage
