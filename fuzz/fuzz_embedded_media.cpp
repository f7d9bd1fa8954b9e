// libFuzzer target: the embedded media reader on arbitrary bytes, and on the
// same bytes behind a small JPEG header so that the header parsers are reached.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/embedded_media.h"

namespace {

// The phrase joins known parts with ", " and " and "; "other data after the
// picture" only stands alone.
bool wellFormed(std::string_view phrase) {
    constexpr std::string_view kOther = "other data after the picture";
    if (phrase == kOther) return true;
    constexpr std::string_view kParts[] = {"a motion photo's video", "an HDR gain map",
                                           "a depth map", "more than one image",
                                           "Samsung camera data"};
    size_t next = 0;  // parts appear in this order, each once
    while (!phrase.empty()) {
        bool found = false;
        for (; next < std::size(kParts) && !found; ++next) {
            found = phrase.starts_with(kParts[next]);
            if (found) phrase.remove_prefix(kParts[next].size());
        }
        if (!found) return false;
        if (phrase.empty()) break;
        if (phrase.starts_with(", ")) {
            phrase.remove_prefix(2);
        } else if (phrase.starts_with(" and ")) {
            phrase.remove_prefix(5);
        } else {
            return false;
        }
        if (phrase.empty()) return false;
    }
    return true;
}

void check(std::span<const uint8_t> bytes) {
    const std::optional<std::string> phrase = pixtrim::DescribeEmbeddedMedia(bytes);
    if (phrase && (phrase->empty() || phrase->size() > 200 || !wellFormed(*phrase))) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::span<const uint8_t> input(data, size);
    check(input);
    // SOI first, so that inputs need not find the two magic bytes themselves.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    jpeg.insert(jpeg.end(), input.begin(), input.end());
    check(jpeg);
    return 0;
}
