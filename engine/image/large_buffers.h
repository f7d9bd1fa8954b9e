#pragma once
// Process-wide allocator setting for the front-ends, called once before the
// workers start. Rasters of tens of megabytes are allocated and freed for
// every file; glibc serves blocks that large with fresh mmap'ed pages each
// time, and faulting those pages in costs more than decoding the photo.
// Keeping them in the heap lets every worker reuse its memory file after file.

namespace pixtrim {

void keepLargeBuffersInHeap();

}  // namespace pixtrim
