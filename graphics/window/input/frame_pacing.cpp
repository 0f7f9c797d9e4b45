// Frame pacing: how long an update waits and how it accounts for late
// frames.
#include "graphics/window/input/frame_pacing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/time/time_clock.h"

namespace ZerovaGL {

namespace {

void SystemSleep(u32 milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

double SystemPreciseTime() {
    // The stopwatch starts at the first call, so only differences between two readings mean
    // anything.
    static const SSystem::SStopwatch sinceFirstUse;
    return sinceFirstUse.GetElapsedMillisecondsReal();
}

// These are never null, since SetWindowClock swaps a null for the system's function; PaceFrame can
// therefore call them unchecked.
std::atomic<u64 (*)()> clockTime{&SSystem::GetMillisecondTime};
std::atomic<void (*)(u32)> clockSleep{&SystemSleep};
std::atomic<double (*)()> clockPrecise{&SystemPreciseTime};

}  // namespace

ZGLWindowClock GetWindowClock() {
    return {clockTime.load(), clockSleep.load(), clockPrecise.load()};
}

ZGLWindowClock SetWindowClock(const ZGLWindowClock& clock) {
    // Each exchange yields the old entry, so passing the result back later undoes the change.
    return {clockTime.exchange(clock.millisecondTime ? clock.millisecondTime
                                                     : &SSystem::GetMillisecondTime),
            clockSleep.exchange(clock.sleep ? clock.sleep : &SystemSleep),
            clockPrecise.exchange(clock.preciseTime ? clock.preciseTime : &SystemPreciseTime)};
}

void PaceFrame(UpdateParameter* p, u32 renderMs, u32 monitorHz) {
    const ZGLWindowClock clock = GetWindowClock();
    u64 now = clock.millisecondTime();
    u32 elapsed = static_cast<u32>(now - p->msecLastUpdate);
    p->msecLastUpdate = now;

    const u32 F = p->framesPerSec;
    if (F != 0 && (p->flagsUpdate & UpdateParameter::updateWaitFrames)) {
        // Rounded to the nearest millisecond: at 60 frames per second one period gives 1030 / 60 =
        // 17 and two give 33.
        const u32 target = (p->framesPast * 1000u + F / 2) / F;
        // Earlier lateness shortens the wait: target 17, elapsed 10 and error 2 leave 5.
        i32 wait = static_cast<i32>(target - elapsed) - p->msecFrameError;
        if (wait < 0) {
            // Late: count the periods that passed, at most four.
            p->msecFrameError = -wait;
            // A begun period counts once a tenth of it has gone: at 60, 40 ms are 2.4 periods, and
            // (2400 + 900) / 1000 = 3.
            const u32 passed = static_cast<u32>((u64{F} * elapsed + 900) / 1000);
            if (passed > p->framesPast)
                p->framesPast = passed;
            if (p->framesPast > 4)
                p->framesPast = 4;
        } else {
            if (p->flagsUpdate & UpdateParameter::updateVSync) {
                // Leaves half a refresh period to the synchronized present, 8 ms at 60 Hz.
                if (monitorHz != 0)
                    wait -= static_cast<i32>(500 / monitorHz);
                else
                    wait >>= 1;
            } else {
                wait -= 1;
            }
            if (wait > 0) {
                clock.sleep(static_cast<u32>(wait));
                // A sleep can last longer than asked, so the time is read again and the real
                // length is accounted.
                now = clock.millisecondTime();
                elapsed += static_cast<u32>(now - p->msecLastUpdate);
                p->msecLastUpdate = now;
            }
            p->msecFrameError += static_cast<i32>(elapsed - target);
            if (p->framesPast <= 1) {
                p->framesPast = 1;
            } else {
                // Wait no more periods than rendering needs.
                const u32 margin = F >= 120 ? 1 : 3;
                // Periods needed, rounded up, for the previous frame's rendering and then for this
                // one's; the larger counts. At 60, 20 ms plus margin 3 give (1380 + 999) / 1000 =
                // 2.
                const u32 a = static_cast<u32>(
                    (u64{static_cast<u32>(p->msecRendering) + margin} * F + 999) / 1000);
                const u32 b = static_cast<u32>((u64{renderMs + margin} * F + 999) / 1000);
                const u32 need = std::max(a, b);
                if (need < p->framesPast)
                    p->framesPast = need;
            }
        }
        // An eighth fades per call, 16 to 14, and the clamp holds the rest within four periods, 66
        // ms at 60.
        p->msecFrameError -= p->msecFrameError >> 3;
        const i32 limit = static_cast<i32>(4000 / F);
        p->msecFrameError = std::clamp(p->msecFrameError, -limit, limit);
    }
    p->msecRendering = static_cast<i32>(renderMs);
}

}  // namespace ZerovaGL
