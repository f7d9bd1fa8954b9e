#pragma once
// The working raster every decoder delivers, the downscale works on and the
// encoder reads: RGBA8 with straight alpha, rows top to bottom, no padding.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixtrim {

struct Raster {
    int32_t width = 0;            // 0 when no image is held
    int32_t height = 0;           // 0 when no image is held
    std::vector<uint8_t> pixels;  // width * height * 4 bytes: R, G, B, A

    Raster() = default;
    Raster(const Raster &) = default;
    Raster &operator=(const Raster &) = default;
    // A moved-from raster is 0 x 0; its old buffer, if any, is recycled.
    Raster(Raster &&other) noexcept;
    Raster &operator=(Raster &&other) noexcept;
    ~Raster();

    bool empty() const { return width == 0 || height == 0; }
    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * 4; }
    uint8_t *row(int32_t y) { return pixels.data() + static_cast<std::size_t>(y) * rowBytes(); }
    const uint8_t *row(int32_t y) const {
        return pixels.data() + static_cast<std::size_t>(y) * rowBytes();
    }

    // Allocates width x height pixels, zero-filled. Throws ImageError when the
    // size is negative or cannot be allocated. Reuses a large buffer that a
    // raster released earlier on the same thread, when one fits: a worker
    // then touches the same memory file after file instead of having the
    // system map (and fault in) tens of megabytes of fresh pages per photo.
    static Raster allocate(int32_t width, int32_t height);
};

// Frees the buffers the calling thread keeps for reuse; a worker calls it
// when it has been idle for a while, so an idle program holds no photo-sized
// memory.
void releaseRasterSpares() noexcept;

// While it lives, the thread that made it keeps its freed large raster
// buffers here instead of in its own thread_local pool, and they are freed
// with it. For threads that are started and ended during the program (the
// workers): with mingw-w64 a thread_local's destructor runs in the thread's
// exit, and under Windows that could hang the thread's and the process's end.
class RasterSpareScope {
public:
    RasterSpareScope() noexcept;
    ~RasterSpareScope();
    RasterSpareScope(const RasterSpareScope &) = delete;
    RasterSpareScope &operator=(const RasterSpareScope &) = delete;

private:
    friend struct RasterSpares;
    std::vector<std::vector<uint8_t>> buffers_;
    RasterSpareScope *outer_;
};

}  // namespace pixtrim
