#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "recompress/memory_budget.h"

namespace pixtrim {

namespace {

// The memory limit of the control group this process runs in (a container,
// a systemd slice): cgroup v2's memory.max, else v1's memory.limit_in_bytes.
// UINT64_MAX when there is none or it cannot be read.
uint64_t controlGroupLimit() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    uint64_t limit = UINT64_MAX;
    while (std::getline(groups, line)) {
        // "0::/path" (v2) or "N:memory:/path" (v1)
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::string file;
        if (controllers.empty()) {
            file = "/sys/fs/cgroup" + path + "/memory.max";
        } else if (controllers.find("memory") != std::string::npos) {
            file = "/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes";
        } else {
            continue;
        }
        std::ifstream in(file);
        std::string value;
        if (!(in >> value) || value == "max") continue;
        char *end = nullptr;
        const unsigned long long bytes = std::strtoull(value.c_str(), &end, 10);
        if (end != value.c_str() && *end == '\0') limit = std::min<uint64_t>(limit, bytes);
    }
    return limit;
}

}  // namespace

uint64_t systemMemoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t limit = pages > 0 && pageSize > 0
                         ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                         : uint64_t{1} << 31;
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limit = std::min<uint64_t>(limit, as.rlim_cur);
    return std::min(limit, controlGroupLimit());
}

}  // namespace pixtrim
