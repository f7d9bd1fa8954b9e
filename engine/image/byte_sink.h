#pragma once
// An open, writable stream the JPEG object saves into. Implementations throw
// ImageError with the system's message when a write fails.

#include <cstdint>
#include <span>

namespace pixtrim {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const uint8_t> bytes) = 0;
};

}  // namespace pixtrim
