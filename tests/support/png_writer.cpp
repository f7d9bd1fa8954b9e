/*
 * Packs a raster's four-byte pixels into rows of the chosen layout and has libpng encode them into
 * a byte vector; writing a file is a separate step on the finished bytes. One WriteState on
 * makePng's stack is both libpng's error pointer and its io pointer, so the callbacks append
 * output and leave the message there. A failure jumps from the error callback to the setjmp in
 * writeImage, comes back as false, and becomes an ImageError once the libpng structures are
 * destroyed.
 */
#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "fixture_file.h"
#include "image/image_error.h"

namespace pixtrim::testsupport {
namespace {

struct WriteState {
    std::vector<uint8_t> *out = nullptr;
    char message[200] = {};
};

void onError(png_structp png, png_const_charp message) {
    auto *state = static_cast<WriteState *>(png_get_error_ptr(png));
    // The array starts zeroed and the copy stops one byte short of its end, so a message over 199
    // characters is cut but still null-terminated.
    std::strncpy(state->message, message ? message : "PNG error", sizeof state->message - 1);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t length) {
    auto *state = static_cast<WriteState *>(png_get_io_ptr(png));
    // The exception must not unwind through libpng's C frames, and png_error's longjmp must not
    // leave from inside the handler, so the failure is carried out in a flag first.
    bool ok = true;
    try {
        state->out->insert(state->out->end(), data, data + length);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) png_error(png, "Out of memory");
}

void onFlush(png_structp) {}

// Runs the libpng calls between setjmp and the end; nothing with a destructor
// lives in this frame, so a longjmp from libpng skips no cleanup.
bool writeImage(png_structp png, png_infop info, WriteState *state, uint32_t width, uint32_t height,
                int colorType, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, state, onWrite, onFlush);
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<uint8_t> makePng(const Raster &raster, PngFormat format) {
    const bool rgba = format == PngFormat::Rgba8;
    const std::size_t channels = rgba ? 4 : 3;

    // Packed rows in the file's layout, and the row pointers libpng wants.
    std::vector<uint8_t> packed(static_cast<std::size_t>(raster.width) * raster.height * channels);
    std::vector<png_bytep> rows(static_cast<std::size_t>(raster.height));
    for (int32_t y = 0; y < raster.height; ++y) {
        // For a 3 pixel wide RGB raster, row 1 starts at byte 1 * 3 * 3 = 9; the cast keeps the
        // product out of 32-bit arithmetic.
        uint8_t *dst = packed.data() + static_cast<std::size_t>(y) * raster.width * channels;
        rows[static_cast<std::size_t>(y)] = dst;
        const uint8_t *src = raster.row(y);
        for (int32_t x = 0; x < raster.width; ++x, src += 4, dst += channels)
            std::memcpy(dst, src, channels);
    }

    std::vector<uint8_t> out;
    WriteState state;
    state.out = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (!png) throw ImageError("Out of memory");
    png_infop info = png_create_info_struct(png);
    const bool ok =
        info && writeImage(png, info, &state, static_cast<uint32_t>(raster.width),
                           static_cast<uint32_t>(raster.height),
                           rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, rows.data());
    // Freed before the throw below, since no destructor owns these structures. A null info leaves
    // the message empty, which the throw reports as out of memory.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) throw ImageError(state.message[0] ? state.message : "Out of memory");
    return out;
}

void writePngFile(const std::string &path, const Raster &raster, PngFormat format) {
    writeBytesFile(path, makePng(raster, format));
}

}  // namespace pixtrim::testsupport
