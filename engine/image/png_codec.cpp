#include "image/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/image_error.h"
#include "image/row_source.h"

namespace pixtrim {
namespace {

constexpr char kWrongFormat[] = "Wrong image format";

// libpng reads from this through its read callback. The error callback
// records libpng's message here before it jumps back to the setjmp point.
struct ReadState {
    std::span<const uint8_t> data;
    std::size_t pos = 0;
    char message[256] = {};
};

void onError(png_structp png, png_const_charp message) {
    auto *state = static_cast<ReadState *>(png_get_error_ptr(png));
    std::strncpy(state->message, message && *message ? message : "PNG error",
                 sizeof state->message - 1);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onRead(png_structp png, png_bytep out, png_size_t length) {
    auto *state = static_cast<ReadState *>(png_get_io_ptr(png));
    if (length > state->data.size() - state->pos) png_error(png, "Read Error");
    std::memcpy(out, state->data.data() + state->pos, length);
    state->pos += length;
}

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The file must start with the signature and a complete IHDR chunk (length
// 13) whose fields libpng would otherwise reject in a less helpful way.
bool passesSignatureAndHeaderCheck(std::span<const uint8_t> file) {
    static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    constexpr std::size_t kIhdrEnd = 8 + 8 + 13 + 4;  // signature, length+type, data, CRC
    if (file.size() < kIhdrEnd) return false;
    if (std::memcmp(file.data(), kSignature, 8) != 0) return false;
    const uint8_t *chunk = file.data() + 8;
    if (be32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return false;
    const uint8_t *ihdr = chunk + 8;
    const uint32_t width = be32(ihdr), height = be32(ihdr + 4);
    const uint8_t compression = ihdr[10], filter = ihdr[11], interlace = ihdr[12];
    return width != 0 && height != 0 && compression == 0 && filter == 0 && interlace <= 1;
}

struct Geometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t minimumRawBytes = 0;  // the least inflated image data the header implies
    bool rgba8 = false;            // the transforms give 4 bytes per pixel
    bool interlaced = false;
    bool transparent = false;  // an alpha channel or a tRNS chunk
};

// Reads up to the first IDAT and sets the transforms that turn every colour
// type and depth into 8-bit RGBA. No object with a destructor lives in this
// frame, so a longjmp out of libpng skips nothing.
bool readHeader(png_structp png, png_infop info, ReadState *state, Geometry *geometry) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, state, onRead);
    // Damage that libpng would only warn about by default (a tRNS chunk
    // longer than the palette, for one) fails the load like any other.
    png_set_benign_errors(png, 0);
    // A CRC mismatch is damage in every chunk: libpng would drop a damaged
    // ancillary chunk (a tRNS, losing the transparency) and go on.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    // Ancillary chunks that do not change the pixels as decoded here are
    // skipped unread (their CRC still checked): a colour profile or text
    // libpng finds fault with costs no picture. The colour profile is read
    // separately (png_metadata.h). tRNS is read: it gives pixels their alpha.
    static constexpr png_byte kSkipped[] =
        "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
        "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const uint64_t pixelBits =
        static_cast<uint64_t>(png_get_channels(png, info)) * png_get_bit_depth(png, info);
    geometry->width = width;
    geometry->height = height;
    geometry->minimumRawBytes = static_cast<uint64_t>(height) * (width * pixelBits / 8);
    geometry->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    geometry->transparent =
        (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    png_set_expand(png);  // palette to RGB, low-bit gray to 8 bits, tRNS to alpha
    png_set_gray_to_rgb(png);
    png_set_strip_16(png);  // high byte, no rounding
    // Types without an alpha channel get an opaque one. When tRNS was expanded
    // to alpha, libpng skips the filler, so those pixels keep their alpha.
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    geometry->rgba8 = png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 4 &&
                      png_get_rowbytes(png, info) == static_cast<png_size_t>(width) * 4;
    return true;
}

// Decodes all rows (every Adam7 pass) and reads the chunks after the image
// data, so damage anywhere up to IEND is reported.
bool readPixels(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

// The next `count` rows of a non-interlaced image, each straight into place.
bool readRowRange(png_structp png, uint8_t *out, int32_t count, std::size_t rowBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int32_t r = 0; r < count; ++r) png_read_row(png, out + r * rowBytes, nullptr);
    return true;
}

bool readEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, info);
    return true;
}

class ReadStruct {
public:
    explicit ReadStruct(ReadState *state) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, onError, onWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) throw ImageError("Out of memory");
    }
    ~ReadStruct() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    ReadStruct(const ReadStruct &) = delete;
    ReadStruct &operator=(const ReadStruct &) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// The reader's state and libpng's structures, kept together on the heap:
// libpng holds a pointer to the state.
struct PngReader {
    ReadState state;
    ReadStruct reader{&state};
    Geometry geometry;
};

// Reads the header; throws ImageError with the message of the failure.
std::unique_ptr<PngReader> openReader(std::span<const uint8_t> file) {
    if (!passesSignatureAndHeaderCheck(file)) throw ImageError(kWrongFormat);
    auto r = std::make_unique<PngReader>();
    r->state.data = file;
    if (!readHeader(r->reader.png(), r->reader.info(), &r->state, &r->geometry))
        throw ImageError(r->state.message);
    if (!r->geometry.rgba8) throw ImageError("Unsupported PNG layout");
    // Deflate packs at most 1032 bytes into one, so a file too small to hold
    // the image data the header promises cannot decode; say so before the
    // raster is allocated for a size a few bytes may claim.
    if (r->geometry.minimumRawBytes / 1032 > file.size()) throw ImageError("Not enough image data");
    return r;
}

Raster decodeAll(PngReader &r) {
    Raster raster = Raster::allocate(static_cast<int32_t>(r.geometry.width),
                                     static_cast<int32_t>(r.geometry.height));
    std::vector<png_bytep> rows;
    try {
        rows.resize(r.geometry.height);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
    for (uint32_t y = 0; y < r.geometry.height; ++y) rows[y] = raster.row(static_cast<int32_t>(y));
    if (!readPixels(r.reader.png(), r.reader.info(), rows.data()))
        throw ImageError(r.state.message);
    return raster;
}

class PngRows final : public RowSource {
public:
    explicit PngRows(std::unique_ptr<PngReader> r)
        : RowSource(static_cast<int32_t>(r->geometry.width),
                    static_cast<int32_t>(r->geometry.height)),
          r_(std::move(r)) {}

    void readRows(uint8_t *out, int32_t count) override {
        if (!readRowRange(r_->reader.png(), out, count, rowBytes()))
            throw DecodeError(r_->state.message);
    }
    void finish() override {
        if (!readEnd(r_->reader.png(), r_->reader.info())) throw DecodeError(r_->state.message);
    }
    bool mayBeTransparent() const override { return r_->geometry.transparent; }

private:
    std::unique_ptr<PngReader> r_;
};

}  // namespace

Raster decodePng(std::span<const uint8_t> file) {
    const auto reader = openReader(file);
    return decodeAll(*reader);
}

PngHeader readPngHeader(std::span<const uint8_t> file) {
    const auto reader = openReader(file);
    const Geometry &g = reader->geometry;
    return {static_cast<int32_t>(g.width), static_cast<int32_t>(g.height), g.interlaced,
            g.transparent};
}

std::unique_ptr<RowSource> openPngRows(std::span<const uint8_t> file) {
    auto reader = openReader(file);
    // Adam7 passes fill the rows out of order: such a picture is decoded whole.
    if (reader->geometry.interlaced) return rowsOf(decodeAll(*reader));
    return std::make_unique<PngRows>(std::move(reader));
}

}  // namespace pixtrim
