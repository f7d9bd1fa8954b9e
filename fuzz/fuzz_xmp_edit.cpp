// libFuzzer target: the XMP orientation editor on an arbitrary packet. A
// packet it accepts keeps its length, changes only digits (each to "1"), and
// reads again with nothing left to change.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/xmp_edit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::vector<uint8_t> before(data, data + size);
    std::vector<uint8_t> after = before;
    if (!pixtrim::setXmpOrientationUpright(after)) return 0;  // the packet is left out
    if (after.size() != before.size()) __builtin_trap();
    for (std::size_t i = 0; i < size; ++i) {
        if (after[i] != before[i] && (after[i] != '1' || before[i] < '0' || before[i] > '9')) {
            __builtin_trap();
        }
    }
    std::vector<uint8_t> again = after;
    if (!pixtrim::setXmpOrientationUpright(again) || again != after) __builtin_trap();
    return 0;
}
