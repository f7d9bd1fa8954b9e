#include "job/thread_priority.h"

namespace pixtrim {

// QThread::LowPriority already gives THREAD_PRIORITY_BELOW_NORMAL.
void LowerCurrentThreadPriority() {}

}  // namespace pixtrim
