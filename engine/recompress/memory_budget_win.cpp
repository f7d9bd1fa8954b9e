/*
 * Reports the smaller of physical memory and the process's address space, or 2 GiB when the query
 * fails.
 */
#include <windows.h>

#include "recompress/memory_budget.h"

namespace pixtrim {

uint64_t systemMemoryLimit() {
    MEMORYSTATUSEX status{};
    // The call fails unless the size is set first.
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return uint64_t{1} << 31;
    return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys
                                                        : status.ullTotalVirtual;
}

}  // namespace pixtrim
