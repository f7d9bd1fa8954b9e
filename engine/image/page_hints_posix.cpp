/*
 * Rounds the buffer inward to 2 MiB boundaries and passes that range to madvise, ignoring the
 * result.
 */
#include "image/page_hints.h"

#include <sys/mman.h>

#include <cstdint>

namespace pixtrim {

void adviseHugePages(void *data, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    // Only whole huge pages inside the buffer can be advised.
    constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    // A buffer from 1 to 1.5 MiB gives first 2 MiB and last 0; unchecked, the unsigned length
    // would wrap.
    if (last > first) ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace pixtrim
