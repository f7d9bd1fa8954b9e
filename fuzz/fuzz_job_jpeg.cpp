// libFuzzer target: a JPEG file through the job's own path (size reader,
// memory budget, rows, halving, encoder with the carried segments).

#include <cstddef>
#include <cstdint>

#include "job_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    pixtrim::fuzz::runJobPath(pixtrim::Loader::Jpeg, data, size);
    return 0;
}
