#include "job/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace pixtrim {

void LowerCurrentThreadPriority() {
#ifdef __linux__
    // On Linux the nice value belongs to the thread (its own thread id).
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0) return;
    ::setpriority(PRIO_PROCESS, tid, nice + 1);
#endif
}

}  // namespace pixtrim
