/*
 * Takes the calling thread's CPU-time clock id once, at construction, so that another thread can
 * later read that thread's processor time with clock_gettime.
 */
#include "testing/thread_processor_clock.h"

#include <pthread.h>
#include <time.h>

namespace nbx_test {

ThreadProcessorClock::ThreadProcessorClock() {
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
        thread_ = static_cast<std::uintptr_t>(clock);
        known_ = true;
    }
}

// The clock id is a plain number that owns nothing, so nothing is released.
ThreadProcessorClock::~ThreadProcessorClock() = default;

std::chrono::microseconds ThreadProcessorClock::Used() const {
    timespec used{};
    if (!known_ || clock_gettime(static_cast<clockid_t>(thread_), &used) != 0)
        return std::chrono::microseconds(0);
    return std::chrono::seconds(used.tv_sec) +
           std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::nanoseconds(used.tv_nsec));
}

}  // namespace nbx_test
