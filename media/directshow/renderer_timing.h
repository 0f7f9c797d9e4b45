// The frame renderer's timing and quality control: for every sample the
// decision to draw it now, wait for its time or drop it; the quality
// messages sent upstream; the throttle a quality notification sets; and
// the statistics that IQualProp reports. Times are in 100 ns units unless
// named otherwise. Every time, average and sum is 64-bit: the 32-bit forms
// of these fields wrap within minutes of playing.
//
// Portable: the renderer filter supplies the clock readings and sends the
// messages through the callback.
#pragma once

#include <functional>

#include "base/types.h"
#include "runtime/time/time_clock.h"

namespace ZerovaGL::directshow {

struct QualityMessage {
    u32 type;        // 0 famine, 1 flood
    i32 proportion;  // 1000 = keep the rate
    i64 late;
    i64 timeStamp;
};

enum class TimingDecision { DrawNow, Wait, Drop };

class RendererTiming {
public:
    static constexpr i64 kTimeDiffLimit = 500000000;
    static constexpr i64 kStartBias = 80000;  // frames are presented 8 ms early
    static constexpr i64 kUnitsPerMillisecond = 10000;

    // The clock readings of one decision.
    struct Clock {
        i64 clockTime;     // the reference clock
        i64 streamStart;   // from Run
        u64 systemMillis;  // the system's millisecond time
    };

    RendererTiming() { ResetStatistics(); }

    // Sends a quality message upstream; true when the supplier took it
    // (answered S_OK), so that it handles quality itself.
    using QualitySender = std::function<bool(const QualityMessage&)>;

    // Decides about a sample with times `start` and `stop` (moved by the
    // bias, and a waited-for start by the earliness).
    TimingDecision Decide(i64* start, i64* stop, bool discontinuity, const Clock& clock,
                          const QualitySender& send);

    // Render start: records the accuracy pair and restarts the render
    // stopwatch.
    void RenderStart();
    // Render end with the frame's render time (ms): updates the averages
    // and returns the throttle's sleep in ms.
    u32 RenderEnd(double renderMilliseconds);
    // Render end measured by the render stopwatch.
    u32 RenderEnd() { return RenderEnd(renderWatch_.GetElapsedMillisecondsReal()); }
    // After a wait for the sample's time (statistics only).
    void WaitEnd(u64 systemMillis, i64 streamStart);
    // At every start of streaming: every statistic 0, the throttle too.
    void ResetStatistics();
    // When streaming stops (once until the next reset).
    void FreezeStreamingTime();

    // A quality notification: sets the throttle from its proportion.
    void Notify(i32 proportion);

    // The renderer counts a frame it cannot schedule (a drop decided
    // above, or a clock that refused the advice), once.
    void CountDropped() { ++framesDropped_; }

    // IQualProp.
    i32 FramesDropped() const { return static_cast<i32>(framesDropped_); }
    i32 FramesDrawn() const { return static_cast<i32>(framesDrawn_); }
    // Frames per 100 seconds.
    i32 AverageFrameRate(bool hasClock) const;
    i32 Jitter(bool hasClock) const;
    i32 AverageSyncOffset(bool hasClock) const;
    i32 DeviationSyncOffset(bool hasClock) const;

    i64 Throttle() const { return throttle_; }
    i64 AverageFrameInterval() const { return averageFrameInterval_; }
    i64 FrameDuration() const { return frameDuration_; }
    i64 AverageRenderTime() const { return averageRenderTime_; }
    i64 AverageWait() const { return averageWait_; }
    i64 Earliness() const { return earliness_; }
    i64 LastDrawTime() const { return lastDrawTime_; }

    // The quality message the renderer would send for `lateness` now.
    QualityMessage MakeQualityMessage(i64 lateness, i64 streamTime) const;
    // The statistics' streaming time in ms (frozen once streaming stopped).
    double StreamingMilliseconds() const;

    static i64 TimeDiff(i64 difference);

private:
    void RecordAccuracy();

    i64 rememberedStamp_ = 0;
    i64 lastDrawTime_ = 0;
    i64 clockOffset_ = 0;
    i64 earliness_ = 0;
    i64 averageWait_ = 0;
    i64 averageFrameInterval_ = 0;
    i64 frameDuration_ = 0;
    i64 normalFrames_ = 0;
    i64 averageRenderTime_ = 0;
    i64 lastRenderTime_ = 0;
    i64 throttle_ = 0;
    i64 framesDropped_ = 0;
    i64 framesDrawn_ = 0;
    i64 accuracy_ = 0;
    i64 frameInterval_ = 0;
    i64 sumAccuracy_ = 0;
    i64 sumAccuracySquares_ = 0;
    i64 sumFrameTimes_ = 0;
    i64 sumFrameTimeSquares_ = 0;
    SSystem::SStopwatch renderWatch_;
    SSystem::SStopwatch streamingWatch_;
    double frozenStreaming_ = 0;
    bool streamingFrozen_ = false;
};

}  // namespace ZerovaGL::directshow
