#pragma once
// Bytes whose storage is left as it is when it grows: a buffer that a read
// or the encoder is about to fill need not be cleared first, which for a
// photo of megabytes is a pass over memory (and, for fresh pages, a fault
// and the kernel's own clearing) that buys nothing.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace pixtrim {

// std::allocator whose value-initialising construct() default-initialises
// instead, so resize() leaves new trivially constructible elements as they
// are; everything else is std::allocator's.
template <class T>
class DefaultInitAllocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() noexcept = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U> &) noexcept {}

    template <class U>
    void construct(U *at) noexcept(noexcept(::new (static_cast<void *>(at)) U)) {
        ::new (static_cast<void *>(at)) U;
    }
    template <class U, class... Args>
    void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

using ByteBuffer = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

}  // namespace pixtrim
