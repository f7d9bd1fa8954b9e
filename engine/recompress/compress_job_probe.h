#pragma once
// Test seam of the one-file job: a function called on the job's thread right
// after each step number the job writes into its step cell (1..25). Tests use
// it to trace the steps, to change the disk at a given step, or to stop a
// child process there. Process-wide; set it before any job starts and clear
// it after the last one. Unset (the default) it costs one relaxed load.

#include <cstdint>

namespace pixtrim {

using CompressStepProbe = void (*)(int32_t step);

void setCompressStepProbe(CompressStepProbe probe);

}  // namespace pixtrim
