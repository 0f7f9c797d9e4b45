#include "base/heap/heap_lock.h"

namespace nbx::heap {

namespace {

inline void CpuRelax() {
    __builtin_ia32_pause();
}

}  // namespace

void HeapLock::EnterContended(std::uintptr_t self) {
    // A holder usually leaves within a few hundred cycles: spin first.
    for (int spin = 0; spin < 200; ++spin) {
        CpuRelax();
        u32 expected = kFree;
        if (state_.load(std::memory_order_relaxed) == kFree &&
            state_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
            owner_.store(self, std::memory_order_relaxed);
            depth_ = 1;
            return;
        }
    }
    // Then sleep. Whoever takes the lock from here on marks it as waited
    // for, so that its release wakes the next sleeper.
    while (state_.exchange(kWaited, std::memory_order_acquire) != kFree)
        WaitWhileEquals(state_, kWaited);
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

}  // namespace nbx::heap
