// The lock of a general heap: recursive like a critical section, and as
// cheap as a lock can be when nobody else wants it. Taking it is one
// compare-and-swap and releasing it one exchange (no atomic operation at all
// while the process has a single thread); a thread that finds it held spins
// briefly and then sleeps in the system until the holder leaves.
// It lives inside the heap's first region and needs no construction beyond
// zeroed fields.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/platform/thread_token.h"
#include "base/types.h"

namespace nbx::heap {

// Sleeps while word still holds value (it may return early); wakes one
// sleeper on word.
void WaitWhileEquals(std::atomic<u32>& word, u32 value);
void WakeOne(std::atomic<u32>& word);

class HeapLock {
public:
    void Reset() {
        state_.store(kFree, std::memory_order_relaxed);
        owner_.store(0, std::memory_order_relaxed);
        depth_ = 0;
    }

    void Enter() {
        const std::uintptr_t self = platform::CurrentThreadToken();
        if (platform::ProcessIsSingleThreaded()) {
            // Nobody to race with: plain loads and stores do.
            if (state_.load(std::memory_order_relaxed) == kFree) {
                state_.store(kHeld, std::memory_order_relaxed);
                owner_.store(self, std::memory_order_relaxed);
                depth_ = 1;
                return;
            }
        } else {
            u32 expected = kFree;
            if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
                owner_.store(self, std::memory_order_relaxed);
                depth_ = 1;
                return;
            }
        }
        // Only this thread ever stores its own token, so reading it back
        // means this thread holds the lock already.
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        EnterContended(self);
    }

    void Leave() {
        if (--depth_ != 0)
            return;
        owner_.store(0, std::memory_order_relaxed);
        if (platform::ProcessIsSingleThreaded()) {
            state_.store(kFree, std::memory_order_relaxed);
        } else if (state_.exchange(kFree, std::memory_order_release) == kWaited) {
            WakeOne(state_);
        }
    }

private:
    static constexpr u32 kFree = 0;
    static constexpr u32 kHeld = 1;
    static constexpr u32 kWaited = 2;  // held, and someone may be sleeping

    void EnterContended(std::uintptr_t self);

    std::atomic<u32> state_;
    u32 depth_;  // only the holder reads or writes it
    std::atomic<std::uintptr_t> owner_;
};

}  // namespace nbx::heap
