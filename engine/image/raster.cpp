#include "image/raster.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "image/image_error.h"
#include "image/page_hints.h"

namespace pixtrim {
namespace {

// Buffers below this size are cheap to allocate; they are not kept.
constexpr std::size_t kRecycleMinBytes = std::size_t{1} << 20;
// A job holds at most two large rasters at once (the decoded image and its
// half-size copy), so two spares per thread cover the next job.
constexpr std::size_t kSparesPerThread = 2;

// The calling thread's innermost spare scope, or null. A plain pointer: a
// thread_local without destructor.
thread_local RasterSpareScope *currentScope = nullptr;

// The pool of a thread without a scope, made on its first use and freed
// when the thread ends.
struct Spares {
    std::vector<std::vector<uint8_t>> buffers;
    bool alive = true;  // false once the thread's pool is being destroyed
    ~Spares() { alive = false; }
};
thread_local Spares spares;

}  // namespace

struct RasterSpares {
    // The scope's pool when there is one; the thread's own pool is then not
    // even touched, so a scoped thread registers no thread-exit destructor.
    static std::vector<std::vector<uint8_t>> *kept() {
        if (currentScope != nullptr) return &currentScope->buffers_;
        return spares.alive ? &spares.buffers : nullptr;
    }
};

namespace {

// Keeps `buffer` for a later raster on this thread, or lets it go.
void recycle(std::vector<uint8_t> &&buffer) noexcept {
    auto *keptBuffers = RasterSpares::kept();
    if (buffer.capacity() < kRecycleMinBytes || keptBuffers == nullptr) return;
    auto &kept = *keptBuffers;
    buffer.clear();
    if (kept.size() < kSparesPerThread) {
        try {
            kept.push_back(std::move(buffer));
        } catch (const std::bad_alloc &) {
            // Not kept; freed by the caller.
        }
        return;
    }
    // Full: keep the larger buffers, they are the expensive ones.
    auto smallest = std::min_element(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        return a.capacity() < b.capacity();
    });
    if (smallest->capacity() < buffer.capacity()) std::swap(*smallest, buffer);
}

// The smallest kept buffer that holds `bytes` without wasting more than three
// quarters of itself, or an empty vector.
std::vector<uint8_t> takeSpare(std::size_t bytes) {
    auto *keptBuffers = RasterSpares::kept();
    if (bytes < kRecycleMinBytes || keptBuffers == nullptr) return {};
    auto &kept = *keptBuffers;
    auto best = kept.end();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const std::size_t capacity = it->capacity();
        if (capacity >= bytes && capacity / 4 <= bytes &&
            (best == kept.end() || capacity < best->capacity()))
            best = it;
    }
    if (best == kept.end()) return {};
    std::vector<uint8_t> buffer = std::move(*best);
    kept.erase(best);
    return buffer;
}

}  // namespace

void releaseRasterSpares() noexcept {
    if (auto *kept = RasterSpares::kept()) kept->clear();
}

RasterSpareScope::RasterSpareScope() noexcept : outer_(currentScope) { currentScope = this; }

RasterSpareScope::~RasterSpareScope() { currentScope = outer_; }

Raster::Raster(Raster &&other) noexcept
    : width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      pixels(std::move(other.pixels)) {
    other.pixels.clear();
}

Raster &Raster::operator=(Raster &&other) noexcept {
    if (this != &other) {
        recycle(std::move(pixels));
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        pixels = std::move(other.pixels);
        other.pixels.clear();
    }
    return *this;
}

Raster::~Raster() { recycle(std::move(pixels)); }

Raster Raster::allocate(int32_t width, int32_t height) {
    if (width < 0 || height < 0) throw ImageError("Invalid image size");
    const auto bytes =
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 4ull;
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) throw ImageError("Out of memory");
    Raster r;
    try {
        r.pixels = takeSpare(static_cast<std::size_t>(bytes));
        if (r.pixels.capacity() < bytes) {
            r.pixels.reserve(static_cast<std::size_t>(bytes));
            adviseHugePages(r.pixels.data(), static_cast<std::size_t>(bytes));
        }
        r.pixels.assign(static_cast<std::size_t>(bytes), 0);
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
    r.width = width;
    r.height = height;
    return r;
}

}  // namespace pixtrim
