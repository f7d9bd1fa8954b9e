#pragma once
// The memory the jobs of one process may take at once. A job reserves what
// its picture will need before it allocates; while the budget is taken by
// other jobs it waits its turn, so big photos are processed one after
// another instead of all at once. Thread-safe.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pixtrim {

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t total) : total_(total) {}
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    // The process's budget: half of the memory the system lets it have (the
    // physical memory, or a lower address-space or control-group limit).
    static MemoryBudget &forProcess();

    uint64_t total() const { return total_; }
    uint64_t inUse() const;

    // A share of the budget, given back when it is destroyed.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation &&other) noexcept;
        Reservation &operator=(Reservation &&other) noexcept;
        ~Reservation();

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget *budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        void release() noexcept;
        MemoryBudget *budget_ = nullptr;
        uint64_t bytes_ = 0;
    };

    // Waits until `bytes` are free and takes them. `bytes` must not exceed
    // total(): such a need could never be met.
    Reservation reserve(uint64_t bytes);

private:
    void giveBack(uint64_t bytes) noexcept;

    const uint64_t total_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    uint64_t inUse_ = 0;
};

// The memory this process may use at most, as the system sees it: the
// physical memory, an address-space limit, a control group's memory limit.
uint64_t systemMemoryLimit();

}  // namespace pixtrim
