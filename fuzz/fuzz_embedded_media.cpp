// libFuzzer target: the embedded media reader on arbitrary bytes, and on the
// same bytes behind a small JPEG header so that the header parsers are reached.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/embedded_media.h"

namespace {

void check(std::span<const uint8_t> bytes) {
    const std::optional<std::string> phrase = pixtrim::DescribeEmbeddedMedia(bytes);
    if (phrase && (phrase->empty() || phrase->size() > 200)) __builtin_trap();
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
