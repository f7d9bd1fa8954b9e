#include "image/own_jpeg.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "image/jpeg_codec.h"
#include "image/raster.h"

namespace pixtrim {
namespace {

// Our encoder's codings, as far as their headers differ.
enum class Coding {
    StandardBaseline,  // the standard tables
    OptimizedColour,   // tables computed from the picture, three components
    OptimizedGrey,     // the same for a grey picture: one component
    ProgressiveColour,
    ProgressiveGrey,
};

JpegEncodeOptions optionsOf(Coding coding) {
    JpegEncodeOptions options;
    options.optimize = coding != Coding::StandardBaseline;
    options.progressive = coding == Coding::ProgressiveColour || coding == Coding::ProgressiveGrey;
    options.greyAsOneComponent =
        coding == Coding::OptimizedGrey || coding == Coding::ProgressiveGrey;
    return options;
}

// The signature of our output at this quality and coding, learnt once from
// a small grey picture: only the frame's size and, where the tables are
// computed, the Huffman tables depend on the picture, and the signature sets
// both aside. Entries are never removed, so a reference stays valid after
// the lock.
const std::vector<uint8_t> &referenceSignature(int quality, Coding coding) {
    static std::mutex mutex;
    static std::map<std::pair<int, Coding>, std::vector<uint8_t>> cache;
    const std::lock_guard lock(mutex);
    const auto key = std::make_pair(quality, coding);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    Raster tiny;
    tiny.width = 16;
    tiny.height = 16;
    tiny.pixels.assign(std::size_t(16) * 16 * 4, 128);
    const HuffmanTables tables =
        coding == Coding::StandardBaseline ? HuffmanTables::Stored : HuffmanTables::SetAside;
    // An empty signature (should our own file ever not read back) matches
    // nothing.
    auto signature = readJpegSignature(encodeJpeg(tiny, quality, optionsOf(coding)),
                                       CarriedSegments::SetAside, tables);
    return cache.emplace(key, signature ? std::move(*signature) : std::vector<uint8_t>{})
        .first->second;
}

bool hasCoding(std::span<const uint8_t> file, int quality, Coding coding, CarriedSegments carried) {
    const std::vector<uint8_t> &reference = referenceSignature(quality, coding);
    const HuffmanTables tables =
        coding == Coding::StandardBaseline ? HuffmanTables::Stored : HuffmanTables::SetAside;
    return !reference.empty() && hasJpegSignature(file, reference, carried, tables);
}

}  // namespace

std::optional<OwnJpeg> recogniseOwnJpegCoding(std::span<const uint8_t> file, int quality,
                                              CarriedSegments carried) {
    const auto frame = readJpegFrame(file);
    if (!frame) return std::nullopt;
    quality = std::clamp(quality, 1, 100);
    // Most files of ours come first in each kind of frame.
    static constexpr Coding kBaseline[] = {Coding::StandardBaseline, Coding::OptimizedColour,
                                           Coding::OptimizedGrey};
    static constexpr Coding kProgressive[] = {Coding::ProgressiveColour, Coding::ProgressiveGrey};
    const std::span<const Coding> candidates = frame->progressive
                                                   ? std::span<const Coding>(kProgressive)
                                                   : std::span<const Coding>(kBaseline);
    for (const Coding coding : candidates) {
        if (hasCoding(file, quality, coding, carried))
            return OwnJpeg{*frame, coding == Coding::StandardBaseline};
    }
    return std::nullopt;
}

std::optional<JpegFrame> recogniseOwnJpeg(std::span<const uint8_t> file, int quality,
                                          CarriedSegments carried) {
    const auto own = recogniseOwnJpegCoding(file, quality, carried);
    if (!own) return std::nullopt;
    return own->frame;
}

}  // namespace pixtrim
