/*
 * Counts reserved bytes against a fixed total and allocates nothing itself. reserve() blocks until
 * a request fits; the Reservation it returns hands the bytes back through giveBack() when
 * destroyed or assigned over, which wakes the waiters.
 */
#include "recompress/memory_budget.h"

#include <utility>

namespace pixtrim {

MemoryBudget &MemoryBudget::forProcess() {
    static MemoryBudget budget(systemMemoryLimit() / 2);
    return budget;
}

uint64_t MemoryBudget::inUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

MemoryBudget::Reservation MemoryBudget::reserve(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    // A request above the total still passes once nothing is reserved: with a total of 100, one of
    // 150 runs alone.
    freed_.wait(lock, [&] { return inUse_ + bytes <= total_ || inUse_ == 0; });
    inUse_ += bytes;
    return Reservation(this, bytes);
}

void MemoryBudget::giveBack(uint64_t bytes) noexcept {
    {
        std::lock_guard lock(mutex_);
        inUse_ -= bytes;
    }
    // Wakes all waiters, since a single one might need more than was freed.
    freed_.notify_all();
}

MemoryBudget::Reservation::Reservation(Reservation &&other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Reservation &MemoryBudget::Reservation::operator=(Reservation &&other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Reservation::~Reservation() { release(); }

void MemoryBudget::Reservation::release() noexcept {
    if (budget_ != nullptr) budget_->giveBack(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

}  // namespace pixtrim
