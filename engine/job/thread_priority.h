#pragma once
// Worker threads run one step below normal priority. Qt's thread priority
// does that on Windows; under Linux's default scheduler it changes nothing,
// so there the thread's own nice value is raised by one.

namespace pixtrim {

// Lowers the calling thread's priority by one step where the thread's start
// priority cannot. Failures are ignored: priority is a courtesy, not a need.
void LowerCurrentThreadPriority();

}  // namespace pixtrim
