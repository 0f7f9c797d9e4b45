// The processor time one thread has used, readable from any other thread.
// A bound on it stops a runaway computation after the same amount of work
// on a busy machine as on an idle one, where a bound on the wall clock
// stops it as soon as the machine is slow enough.
#pragma once

#include <chrono>
#include <cstdint>

namespace nbx_test {

class ThreadProcessorClock {
public:
    // The clock of the calling thread; it must outlive this object.
    ThreadProcessorClock();
    ~ThreadProcessorClock();
    ThreadProcessorClock(const ThreadProcessorClock&) = delete;
    ThreadProcessorClock& operator=(const ThreadProcessorClock&) = delete;

    // Whether the system tells another thread's processor time.
    bool Known() const { return known_; }
    // User and system time the thread has used so far (zero when not Known).
    std::chrono::microseconds Used() const;

private:
    std::uintptr_t thread_ = 0;  // a clockid_t on POSIX, a thread handle on Windows
    bool known_ = false;
};

}  // namespace nbx_test
