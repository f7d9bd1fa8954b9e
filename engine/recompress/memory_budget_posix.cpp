#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "recompress/memory_budget.h"

namespace pixtrim {

uint64_t systemMemoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t limit = pages > 0 && pageSize > 0
                         ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                         : uint64_t{1} << 31;
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limit = std::min<uint64_t>(limit, as.rlim_cur);
    return limit;
}

}  // namespace pixtrim
