#include "image/large_buffers.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pixtrim {

void keepLargeBuffersInHeap() {
#if defined(__GLIBC__)
    // Up to 512 MiB per block from the heap, and freed memory is kept for
    // the next file instead of being returned to the system at once.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
}

}  // namespace pixtrim
