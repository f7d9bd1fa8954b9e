#include "image/own_jpeg.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "image/jpeg_codec.h"
#include "image/raster.h"

namespace pixtrim {
namespace {

// The signature of our output at this quality and mode, learnt once from a
// small grey picture: only the frame's size and, in a progressive file, the
// Huffman tables depend on the picture, and the signature sets both aside.
// Entries are never removed, so a reference stays valid after the lock.
const std::vector<uint8_t> &referenceSignature(int quality, bool progressive) {
    static std::mutex mutex;
    static std::map<std::pair<int, bool>, std::vector<uint8_t>> cache;
    const std::lock_guard lock(mutex);
    const auto key = std::make_pair(quality, progressive);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    Raster tiny;
    tiny.width = 16;
    tiny.height = 16;
    tiny.pixels.assign(std::size_t(16) * 16 * 4, 128);
    // An empty signature (should our own file ever not read back) matches
    // nothing.
    auto signature = readJpegSignature(encodeJpeg(tiny, quality, progressive));
    return cache.emplace(key, signature ? std::move(*signature) : std::vector<uint8_t>{})
        .first->second;
}

}  // namespace

std::optional<JpegFrame> recogniseOwnJpeg(std::span<const uint8_t> file, int quality,
                                          CarriedSegments carried) {
    const auto frame = readJpegFrame(file);
    if (!frame) return std::nullopt;
    const std::vector<uint8_t> &reference =
        referenceSignature(std::clamp(quality, 1, 100), frame->progressive);
    if (reference.empty() || !hasJpegSignature(file, reference, carried)) return std::nullopt;
    return frame;
}

}  // namespace pixtrim
