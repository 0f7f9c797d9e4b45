#include "testing/thread_processor_clock.h"

#include <windows.h>

namespace nbx_test {

ThreadProcessorClock::ThreadProcessorClock() {
    // GetCurrentThread is a pseudo handle that names whichever thread uses
    // it: the watching thread needs a real one.
    HANDLE thread = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                        THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
        thread_ = reinterpret_cast<std::uintptr_t>(thread);
        known_ = true;
    }
}

ThreadProcessorClock::~ThreadProcessorClock() {
    if (known_)
        CloseHandle(reinterpret_cast<HANDLE>(thread_));
}

std::chrono::microseconds ThreadProcessorClock::Used() const {
    FILETIME created, ended, kernel, user;
    if (!known_ ||
        !GetThreadTimes(reinterpret_cast<HANDLE>(thread_), &created, &ended, &kernel, &user))
        return std::chrono::microseconds(0);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return std::chrono::microseconds((ticks(kernel) + ticks(user)) / 10);  // 100 ns ticks
}

}  // namespace nbx_test
