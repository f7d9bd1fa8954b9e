/*
 * Moves rasters to and from disk as an eight-byte header followed by the pixel bytes. The reader
 * checks the header against the file's length before it allocates, then reads directly into the
 * raster. Both directions hold the FILE in a unique_ptr, so each throw closes it.
 */
#include "raw_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/image_error.h"
#include "image/open_file.h"

namespace pixtrim {
namespace {
int32_t readLe32(const uint8_t *p) {
    // Widened to unsigned before shifting, as a top byte of 128 or more shifted by 24 would not
    // fit a signed int.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}
void putLe32(uint8_t *p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
}  // namespace

// Reads the pixels straight into the raster: raw files of photos are large,
// and a whole-file buffer would hold every byte twice.
Raster readRawFile(const std::string &path) {
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> f(openFile(path, "rb"));
    if (!f) throw ImageError(std::strerror(errno));
    uint8_t header[8];
    if (std::fread(header, 1, 8, f.get()) != 8) {
        if (std::ferror(f.get())) throw ImageError(std::strerror(errno));
        throw ImageError("Raw file too short");
    }
    const int32_t w = readLe32(header), h = readLe32(header + 4);
    if (w < 0 || h < 0) throw ImageError("Raw file with negative size");
    if (std::fseek(f.get(), 0, SEEK_END) != 0) throw ImageError(std::strerror(errno));
    const long size = std::ftell(f.get());
    if (size < 0 || std::fseek(f.get(), 8, SEEK_SET) != 0) throw ImageError(std::strerror(errno));
    // Two sizes of at most 2^31 - 1 times 4 stay just below 2^64, so the product cannot wrap. A 2
    // x 3 raster needs 24 bytes, hence a file of 32.
    const auto need =
        static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) * 4ull;
    if (static_cast<unsigned long long>(size) - 8 != need)
        throw ImageError("Raw file size does not match its header");
    // Allocated only now that the length matches, so a damaged header alone cannot ask for a huge
    // raster.
    Raster r = Raster::allocate(w, h);
    if (!r.pixels.empty() &&
        std::fread(r.pixels.data(), 1, r.pixels.size(), f.get()) != r.pixels.size())
        throw ImageError(std::ferror(f.get()) ? std::strerror(errno) : "Raw file too short");
    return r;
}

void writeRawFile(const std::string &path, const Raster &raster) {
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> f(openFile(path, "wb"));
    if (!f) throw ImageError(std::strerror(errno));
    uint8_t header[8];
    putLe32(header, raster.width);
    putLe32(header + 4, raster.height);
    if (std::fwrite(header, 1, 8, f.get()) != 8 ||
        (!raster.pixels.empty() && std::fwrite(raster.pixels.data(), 1, raster.pixels.size(),
                                               f.get()) != raster.pixels.size()) ||
        std::fflush(f.get()) != 0)
        throw ImageError(std::strerror(errno));
    // Closing can still report a write error, which the deleter would drop. release() gives up
    // ownership first, so the file is not closed twice.
    if (std::fclose(f.release()) != 0) throw ImageError(std::strerror(errno));
}

}  // namespace pixtrim
