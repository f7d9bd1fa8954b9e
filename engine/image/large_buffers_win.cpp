#include "image/large_buffers.h"

namespace pixtrim {

// The Windows heap keeps large freed blocks for reuse by itself.
void keepLargeBuffersInHeap() {}

}  // namespace pixtrim
