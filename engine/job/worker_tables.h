#pragma once
// The eight workers and the two shared cells per worker. Thread rules:
// - Workers[i]: user-interface thread only. A QPointer, so a worker that has
//   released itself reads as null and is never touched again.
// - WorkerBusy[i]: written only by the user-interface thread (cleared at
//   creation, set last by StartJob with release order, cleared by
//   ThreadFinished); worker i reads it with acquire order.
// - WorkerStep[i]: written only by worker i; read by the user-interface thread.

#include <array>
#include <atomic>
#include <cstdint>

#include <QPointer>

namespace pixtrim {

class TCompressThread;

inline constexpr int kWorkerCount = 8;

struct WorkerTables {
    std::array<QPointer<TCompressThread>, kWorkerCount> Workers;
    std::array<std::atomic<uint8_t>, kWorkerCount> WorkerBusy{};
    std::array<std::atomic<int32_t>, kWorkerCount> WorkerStep{};
};

}  // namespace pixtrim
