#pragma once
// Asks the system to back a large, not yet touched buffer with huge pages
// where it can. A 12-megapixel raster is 48 MB: in 4 KiB pages that is some
// 12,000 page faults the first time it is written, in 2 MiB pages two dozen.
// Only a hint: it never fails and never changes the buffer's contents.

#include <cstddef>

namespace pixtrim {

void adviseHugePages(void *data, std::size_t bytes) noexcept;

}  // namespace pixtrim
