// Windows: no POSIX signals to route; the program's exit code stays its own.

#include "signal_close.h"

namespace pixtrim {

struct TSignalClose::TImpl {};

TSignalClose::TSignalClose(std::function<void(int)> /*onSignal*/) {}

TSignalClose::~TSignalClose() = default;

int TSignalClose::ExitCode(int code) const { return code; }

}  // namespace pixtrim
