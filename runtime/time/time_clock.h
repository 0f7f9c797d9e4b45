// The 64-bit millisecond clock that does not wrap, and the stopwatch.
#pragma once

#include "base/types.h"

namespace SSystem {

// Milliseconds of the system timer, counted past its 32-bit wrap. The
// first call returns the timer's own value. Safe from any thread.
u64 GetMillisecondTime();

// The 32-bit timer the clock reads (the system's millisecond timer unless
// replaced, e.g. by tests); null restores it. Returns the one before.
using MillisecondTimerFunction = u32 (*)();
MillisecondTimerFunction SetMillisecondTimer(MillisecondTimerFunction timer);

// The clock's arithmetic: a 64-bit total advanced by the difference of
// successive 32-bit readings (modulo 2^32).
class SMillisecondClock {
public:
    u64 Advance(u32 reading);

private:
    bool started = false;
    u32 lastReading = 0;
    u64 total = 0;
};

// Elapsed time since construction (or Restart), from the high-resolution
// counter when the system has one, else from GetMillisecondTime. Belongs
// to one thread at a time.
class SStopwatch {
public:
    SStopwatch() { Restart(); }
    void Restart();

    // Rounded to the nearest millisecond while paused (current rounding
    // mode), else truncated.
    i64 GetElapsedMilliseconds() const;
    double GetElapsedMillisecondsReal() const;

    // While paused the stopwatch reports the time at which it was paused.
    void Pause();
    void Resume();
    bool IsPaused() const { return paused; }
    bool HasCounter() const { return hasCounter; }

private:
    i64 startCount = 0;
    i64 frequency = 0;  // counts per second; 0 without a counter
    double pausedValue = 0;
    bool hasCounter = false;
    bool paused = false;
};

namespace time_platform {
// The high-resolution counter: false when the system has none.
[[nodiscard]] bool CounterFrequency(i64* frequency);
[[nodiscard]] bool Counter(i64* count);
}  // namespace time_platform

}  // namespace SSystem
