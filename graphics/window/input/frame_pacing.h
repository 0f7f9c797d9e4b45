// UpdateParameter, the update record a caller passes to UpdateWindow, and
// PaceFrame, the step that paces the caller to a target frame rate: it
// sleeps away what is left of the frame and keeps a decaying account of
// how late frames come. The clock and the sleep are replaceable so that
// tests drive the pacing with a fake clock.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

struct UpdateParameter {
    // Bits of flagsUpdate.
    static constexpr u64 updateVSync = 1;       // present with vertical sync, shorter wait
    static constexpr u64 updateWaitFrames = 2;  // pace to framesPerSec

    u64 flagsUpdate = 0;
    u32 framesPerSec = 0;    // 0 disables pacing
    u32 framesPast = 0;      // in: periods to wait for; out: periods that passed (1 to 4)
    u64 msecLastUpdate = 0;  // millisecond time of the last update
    i32 msecRendering = 0;   // how long the last frame's rendering took
    i32 msecFrameError = 0;  // accumulated lateness, decaying, clamped
};

// The time functions PaceFrame and the message loop use.
struct ZGLWindowClock {
    u64 (*millisecondTime)();         // SSystem::GetMillisecondTime
    void (*sleep)(u32 milliseconds);  // the system's sleep
    // Milliseconds of the high-resolution counter since some fixed point
    // (the frame and work stopwatches of the message loop).
    double (*preciseTime)() = nullptr;
};
// The functions in force; tests replace them (a null entry puts the
// system's back). Returns the previous ones.
ZGLWindowClock GetWindowClock();
ZGLWindowClock SetWindowClock(const ZGLWindowClock& clock);

// The pacing step of UpdateWindow: renderMs is how long this frame's
// rendering took, monitorHz the refresh rate (0 when unknown).
void PaceFrame(UpdateParameter* p, u32 renderMs, u32 monitorHz);

}  // namespace ZerovaGL
