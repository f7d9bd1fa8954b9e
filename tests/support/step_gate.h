#pragma once
// A gate for the one-file job's step hook: holds every job that reaches a
// chosen step until the test releases it, so "a job is running" is a fact in
// a test, not a guess about timing. One gate per test process; GateProbe is
// the hook to install (setCompressStepProbe) and runs on the workers.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pixtrim::testsupport {

class StepGate {
public:
    // Jobs reaching `step` wait from now on, until release().
    void hold(int32_t step) {
        std::lock_guard lock(mutex_);
        step_ = step;
        open_ = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // Released, and no step held any more.
    void reset() {
        release();
        std::lock_guard lock(mutex_);
        step_ = -1;
    }
    void pass(int32_t step) {
        std::unique_lock lock(mutex_);
        if (step == step_) opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int32_t step_ = -1;
    bool open_ = true;
};

inline StepGate g_gate;

inline void GateProbe(int32_t step) { g_gate.pass(step); }

}  // namespace pixtrim::testsupport
