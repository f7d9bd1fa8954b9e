#pragma once
// What every libjpeg operation of the image layer shares: the error manager
// that turns a fatal libjpeg error into a jump back to the running stage,
// the stage runner, and the growing output buffer. Internal to the codecs
// (jpeg_codec.cpp, jpeg_transcode.cpp).

// clang-format off
#include <cstdio>   // jpeglib.h needs FILE and size_t declared first
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <cstddef>
#include <string>

#include "image/byte_buffer.h"

namespace pixtrim::jpegstage {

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

// Installs our handlers; warnings are silent, those about damaged coded data
// counted once `inData` is set.
jpeg_error_mgr *initErrorManager(ErrorManager &err);

inline constexpr char kCorrupt[] = "Corrupt JPEG data";

// libjpeg's fatal errors are "JPEG error", but for memory it could not get:
// that is no fault of the file.
std::string errorText(const ErrorManager &err);
[[noreturn]] void throwJpegError();
[[noreturn]] void throwJpegError(const ErrorManager &err);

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

// Destination that grows a buffer owned by the caller. Unlike jpeg_mem_dest
// it leaves nothing to free by hand after a fatal error: its growth buffers
// are lost on a longjmp, ours is the caller's. The buffer is not cleared as
// it grows: libjpeg writes every byte before anything reads it.
struct BufferDestination {
    jpeg_destination_mgr pub;  // first member: libjpeg only sees this part
    ByteBuffer *out = nullptr;
    std::size_t written = 0;  // bytes complete when the stream is terminated
};
// Sets the callbacks; `out` receives the file.
void initBufferDestination(BufferDestination &dest, ByteBuffer &out);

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

struct Compressor {
    ErrorManager err{};
    jpeg_compress_struct cinfo{};
    Compressor() = default;
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;
    ~Compressor() { jpeg_destroy_compress(&cinfo); }  // safe when never created
};

// A file of more scans than this is refused as damaged: each scan makes the
// decoder pass over the whole image again, so a few megabytes of crafted
// scans could keep a worker busy for minutes. Install as the decompressor's
// progress monitor.
inline constexpr int kMaxScans = 500;
extern "C" void pixtrimJpegScanLimit(j_common_ptr cinfo);

}  // namespace pixtrim::jpegstage
