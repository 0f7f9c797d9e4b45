// The millisecond clock and the stopwatch.
#include "runtime/time/time_clock.h"

#include <atomic>
#include <cmath>

#include "base/platform/platform.h"
#include "runtime/thread/process_locks.h"

namespace SSystem {

namespace {

u32 SystemTimer() {
    return nbx::platform::TickCount();
}

// Atomic because SetMillisecondTimer swaps it without taking the lock that guards processClock.
std::atomic<MillisecondTimerFunction> millisecondTimer{SystemTimer};
SMillisecondClock processClock;  // guarded by ProcessCriticalSection

// (count * 1000) / frequency without overflowing 64 bits.
i64 CountsToMilliseconds(i64 counts, i64 frequency) {
    // Whole seconds and the remainder are scaled apart, so the full count is never multiplied by
    // 1000. With 25,000,000 counts at 10,000,000 per second: 2 * 1000 + 5,000,000 * 1000 /
    // 10,000,000 = 2500.
    return counts / frequency * 1000 + counts % frequency * 1000 / frequency;
}

}  // namespace

u64 SMillisecondClock::Advance(u32 reading) {
    if (!started) {
        started = true;
        total = reading;
    } else {
        // The 32-bit subtraction stays right across one wrap: from 0xFFFFFFF0 to 0x00000010 it
        // adds 32. The clock must be read at least once per 2^32 ms (about 49.7 days), since a
        // whole wrap between two readings leaves no trace.
        total += static_cast<u32>(reading - lastReading);
    }
    lastReading = reading;
    return total;
}

MillisecondTimerFunction SetMillisecondTimer(MillisecondTimerFunction timer) {
    // The clock's total and last reading are kept, so the first reading of a new timer is still
    // subtracted from the old timer's last one.
    return millisecondTimer.exchange(timer ? timer : SystemTimer);
}

u64 GetMillisecondTime() {
    // Read inside the lock: readings taken outside could reach the clock out
    // of order and look like a wrap.
    SCriticalSectionLock guard(ProcessCriticalSection);
    return processClock.Advance(millisecondTimer.load()());
}

void SStopwatch::Restart() {
    i64 value = 0;
    hasCounter = time_platform::CounterFrequency(&frequency) && frequency != 0;
    if (hasCounter) {
        startCount = time_platform::Counter(&value) ? value : nbx::platform::TickCount();
    } else {
        frequency = 0;
        startCount = static_cast<i64>(GetMillisecondTime());
    }
    pausedValue = 0;
    paused = false;
}

i64 SStopwatch::GetElapsedMilliseconds() const {
    if (paused)
        return std::llrint(pausedValue);
    if (hasCounter) {
        i64 now = 0;
        if (!time_platform::Counter(&now))
            now = nbx::platform::TickCount();
        return CountsToMilliseconds(now - startCount, frequency);
    }
    return static_cast<i64>(GetMillisecondTime()) - startCount;
}

double SStopwatch::GetElapsedMillisecondsReal() const {
    if (paused)
        return pausedValue;
    if (hasCounter) {
        i64 now = 0;
        if (!time_platform::Counter(&now))
            now = nbx::platform::TickCount();
        return static_cast<double>(now - startCount) * 1000.0 / static_cast<double>(frequency);
    }
    return static_cast<double>(static_cast<i64>(GetMillisecondTime()) - startCount);
}

void SStopwatch::Pause() {
    if (paused)
        return;
    // Must be taken before paused is set, because the getter returns the stored pausedValue once
    // the flag is up.
    pausedValue = GetElapsedMillisecondsReal();
    paused = true;
}

void SStopwatch::Resume() {
    if (!paused)
        return;
    // Move the start so that counting goes on from the paused value.
    const double value = pausedValue;
    paused = false;
    if (hasCounter) {
        i64 now = 0;
        if (!time_platform::Counter(&now))
            now = nbx::platform::TickCount();
        // Turns the paused milliseconds back into counts: 250 ms at 1,000,000,000 counts per
        // second puts the start 250,000,000 counts before now, so the next reading goes on from
        // 250.
        startCount = now - static_cast<i64>(value * static_cast<double>(frequency) / 1000.0);
    } else {
        startCount = static_cast<i64>(GetMillisecondTime()) - static_cast<i64>(value);
    }
    pausedValue = 0;
}

}  // namespace SSystem
