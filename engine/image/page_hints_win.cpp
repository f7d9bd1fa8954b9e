#include "image/page_hints.h"

namespace pixtrim {

// Large pages on Windows need a privilege a photo tool should not ask for.
void adviseHugePages(void *, std::size_t) noexcept {}

}  // namespace pixtrim
