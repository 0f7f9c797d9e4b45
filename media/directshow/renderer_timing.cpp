/*
 * Chooses for each frame whether to draw it now, wait or drop it, and keeps the averages behind
 * that choice. Decide compares the frame's stamp with stream time, reports to the supplier, and
 * leaves accuracy_ and frameInterval_, which RenderStart adds to the sums. RenderEnd feeds the
 * measured render time into later decisions and returns the delay that Notify set. Times are in
 * 100 ns units unless a name says milliseconds.
 */
#include "media/directshow/renderer_timing.h"

#include <algorithm>
#include <cmath>

namespace ZerovaGL::directshow {

namespace {

constexpr i64 kSecond = 10000000;
constexpr i32 kNormalProportion = 1000;

// A deviation over n samples from their sum and the sum of their squares,
// in integers wide enough for hours of frames.
i32 Deviation(i64 sum, i64 squares, i64 n) {
    if (n <= 1)
        return 0;
    const __int128 numerator =
        static_cast<__int128>(squares) - static_cast<__int128>(sum) * sum / n;
    const double variance = static_cast<double>(numerator) / static_cast<double>(n - 1);
    return variance > 0 ? static_cast<i32>(std::lround(std::sqrt(variance))) : 0;
}

}  // namespace

i64 RendererTiming::TimeDiff(i64 difference) {
    return std::clamp<i64>(difference, -kTimeDiffLimit, kTimeDiffLimit);
}

void RendererTiming::ResetStatistics() {
    rememberedStamp_ = 0;
    lastDrawTime_ = -1000;
    clockOffset_ = 0;
    earliness_ = 0;
    averageWait_ = 0;
    // -1 means no interval is known yet. Decide sends its first message before it stores a
    // duration, and MakeQualityMessage then keeps the proportion at 1000.
    averageFrameInterval_ = -1;
    // Zero makes Decide adopt the first nonzero duration it meets.
    frameDuration_ = 0;
    normalFrames_ = 0;
    averageRenderTime_ = 0;
    lastRenderTime_ = 0;
    throttle_ = 0;
    framesDropped_ = 0;
    framesDrawn_ = 0;
    accuracy_ = 0;
    frameInterval_ = 0;
    sumAccuracy_ = 0;
    sumAccuracySquares_ = 0;
    sumFrameTimes_ = 0;
    sumFrameTimeSquares_ = 0;
    streamingWatch_.Restart();
    frozenStreaming_ = 0;
    streamingFrozen_ = false;
}

// Only the first call counts; repeated calls keep the time at which streaming was first frozen.
void RendererTiming::FreezeStreamingTime() {
    if (streamingFrozen_)
        return;
    frozenStreaming_ = streamingWatch_.GetElapsedMillisecondsReal();
    streamingFrozen_ = true;
}

double RendererTiming::StreamingMilliseconds() const {
    return streamingFrozen_ ? frozenStreaming_ : streamingWatch_.GetElapsedMillisecondsReal();
}

QualityMessage RendererTiming::MakeQualityMessage(i64 lateness, i64 streamTime) const {
    QualityMessage message{};
    const i64 interval = averageFrameInterval_;
    message.type = interval >= 0 && interval <= 2 * averageRenderTime_ ? 1 : 0;
    i64 proportion = kNormalProportion;
    if (interval >= 0) {
        if (lateness > 0) {
            // 20 ms late asks for 980 of 1000; from 500 ms on the value stays at 500.
            proportion = std::max<i64>(kNormalProportion - lateness / kUnitsPerMillisecond, 500);
        } else if (lateness < -20000 && averageWait_ > 20000) {
            // The quotient first: an early proportion is 1000 or 2000.
            proportion =
                averageWait_ >= interval
                    ? 2000
                    : std::min<i64>(interval / (interval - averageWait_ + 20000) * 1000, 2000);
        }
    }
    message.proportion = static_cast<i32>(proportion);
    message.late = lateness + averageRenderTime_ / 2;
    message.timeStamp = streamTime;
    return message;
}

TimingDecision RendererTiming::Decide(i64* start, i64* stop, bool discontinuity, const Clock& clock,
                                      const QualitySender& send) {
    if (*start >= kStartBias) {
        *start -= kStartBias;
        *stop -= kStartBias;
    }
    rememberedStamp_ = *start;
    const i64 streamTime = clock.clockTime - clock.streamStart;
    clockOffset_ = clock.clockTime - static_cast<i64>(clock.systemMillis) * kUnitsPerMillisecond;
    const i64 lateness = TimeDiff(streamTime - *start);

    // Sent before the averages change. The answer matters below: a supplier that handles quality
    // itself is allowed far more lateness before a frame is dropped.
    const bool supplierHandles = send && send(MakeQualityMessage(lateness, streamTime));

    const i64 duration = *stop - *start;
    // Changes within 1/32 are taken as stamp rounding: after 400000, a duration of 410000 is
    // ignored, while 413000 restarts the average from the new value.
    if (duration > frameDuration_ + frameDuration_ / 32 ||
        duration < frameDuration_ - frameDuration_ / 32) {
        averageFrameInterval_ = duration;
        frameDuration_ = duration;
    }
    const bool justDropped = (supplierHandles && discontinuity) || normalFrames_ == -1;

    // earliness_ is zero or negative. It follows a later frame at once, but when frames come
    // earlier than it allows it shrinks by an eighth, as from -80000 to -70000.
    if (lateness > 0)
        earliness_ = 0;
    else if (lateness >= earliness_ || justDropped)
        earliness_ = lateness;
    else
        earliness_ -= earliness_ / 8;

    const i64 newWait = ((lateness < 0 ? -lateness : 0) + 3 * averageWait_) / 4;
    i64 frameInterval = std::min<i64>(streamTime - lastDrawTime_, kSecond);

    // With a duration of 400000, lateness up to 1600000 is accepted if the supplier adapts,
    // otherwise only below 200000.
    const bool keepingUp = supplierHandles ? lateness <= 4 * duration : 2 * lateness < duration;
    // A drop needs rendering that takes over a third of the frame interval, little recent waiting
    // and a last draw no more than a second ago. That last condition keeps the picture from
    // freezing for good on a slow machine.
    if (averageFrameInterval_ < 3 * averageRenderTime_ && !keepingUp && averageWait_ <= 80000 &&
        streamTime - lastDrawTime_ <= kSecond) {
        averageWait_ = newWait;
        // Marks the drop, so that the next frame counts as justDropped and, unless dropped too,
        // can be drawn without waiting.
        normalFrames_ = -1;
        return TimingDecision::Drop;
    }

    // Draws ahead of time to catch up: after a drop, when the average interval is over 1/16 too
    // long, or when the frame is less than a duration early and there has been little waiting.
    // Frames over 0.9 s early are excluded.
    if (lateness >= -9 * kSecond / 10 &&
        (justDropped ||
         (averageFrameInterval_ > duration + duration / 16 && lateness > -10 * duration) ||
         (duration + lateness > 0 && averageWait_ < 20001))) {
        averageWait_ = 3 * averageWait_ / 4;
        averageFrameInterval_ = (frameInterval + 3 * averageFrameInterval_) / 4;
        lastDrawTime_ = streamTime;
        normalFrames_ = 0;
        accuracy_ = lateness;
        frameInterval_ = frameInterval;
        earliness_ = std::min(earliness_, lateness);
        return TimingDecision::DrawNow;
    }

    ++normalFrames_;
    averageFrameInterval_ = duration;
    *start += std::max(earliness_, -duration);
    averageWait_ = newWait;
    if (lateness >= 0) {
        lastDrawTime_ = streamTime;
        accuracy_ = lateness;
        frameInterval_ = frameInterval;
        return TimingDecision::DrawNow;
    }
    // The caller waits until the changed *start, so the records are based on that planned time,
    // not on the present.
    frameInterval = TimeDiff(*start - lastDrawTime_);
    lastDrawTime_ = *start;
    accuracy_ = TimeDiff(*start - rememberedStamp_);
    frameInterval_ = frameInterval;
    return TimingDecision::Wait;
}

void RendererTiming::RecordAccuracy() {
    const i64 n = framesDrawn_;
    // Outliers are cut to 1000 ms either way, so one long stall cannot dominate the sums. The
    // first two frames stay out of the accuracy sums and the first three out of the frame times.
    i64 a = accuracy_ / kUnitsPerMillisecond;
    if (a < -1000 || a > 1000)
        a = n > 1 ? (a > 0 ? 1000 : -1000) : 0;
    if (n > 1) {
        sumAccuracy_ += a;
        sumAccuracySquares_ += a * a;
    }
    if (n > 2) {
        i64 f = frameInterval_ / kUnitsPerMillisecond;
        if (f > 1000 || f < 0)
            f = 1000;
        sumFrameTimes_ += f;
        sumFrameTimeSquares_ += f * f;
    }
    framesDrawn_ = n + 1;
}

void RendererTiming::RenderStart() {
    RecordAccuracy();
    renderWatch_.Restart();
}

u32 RendererTiming::RenderEnd(double renderMilliseconds) {
    const i64 renderTime = static_cast<i64>(
        std::llround(renderMilliseconds * static_cast<double>(kUnitsPerMillisecond)));
    // A lone slow render is kept out of the average, but a second one like it enters through
    // lastRenderTime_. With both at 40000, a first 200000 changes nothing; the next gives (200000
    // + 120000) / 4 = 80000.
    if (renderTime < 2 * averageRenderTime_ || renderTime < 2 * lastRenderTime_)
        averageRenderTime_ = (renderTime + 3 * averageRenderTime_) / 4;
    lastRenderTime_ = renderTime;
    return throttle_ > 0 ? static_cast<u32>(throttle_ / kUnitsPerMillisecond) : 0;
}

void RendererTiming::WaitEnd(u64 systemMillis, i64 streamStart) {
    const i64 now = static_cast<i64>(systemMillis) * kUnitsPerMillisecond;
    if (rememberedStamp_ != 0) {
        accuracy_ = clockOffset_ - streamStart - rememberedStamp_ + now;
        frameInterval_ = now - rememberedStamp_;
    } else {
        accuracy_ = 0;
        frameInterval_ = 0;
    }
    rememberedStamp_ = now;
}

void RendererTiming::Notify(i32 proportion) {
    if (proportion >= 1000) {
        throttle_ = 0;
        return;
    }
    // At -167 and below the rule divides by zero or turns the throttle
    // negative: such a notification means nothing and changes nothing.
    if (proportion <= -167)
        return;
    // The lower the proportion, the longer the delay per frame: 500 gives 388880000 / 667 - 330000
    // = 253028, about 25 ms.
    throttle_ = 388880000 / (static_cast<i64>(proportion) + 167) - 330000;
}

// The rate is in hundredths of a frame per second: 250 frames in 10000 ms give 2500. A near-zero
// time returns 0 instead of dividing by it.
i32 RendererTiming::AverageFrameRate(bool) const {
    const double milliseconds = StreamingMilliseconds();
    if (milliseconds < 1e-8)
        return 0;
    return static_cast<i32>(
        std::lround(static_cast<double>(framesDrawn_) * 100000.0 / milliseconds));
}

i32 RendererTiming::Jitter(bool hasClock) const {
    return hasClock ? Deviation(sumFrameTimes_, sumFrameTimeSquares_, framesDrawn_ - 2) : 0;
}

i32 RendererTiming::DeviationSyncOffset(bool hasClock) const {
    return hasClock ? Deviation(sumAccuracy_, sumAccuracySquares_, framesDrawn_ - 1) : 0;
}

i32 RendererTiming::AverageSyncOffset(bool hasClock) const {
    return hasClock && framesDrawn_ > 1 ? static_cast<i32>(sumAccuracy_ / (framesDrawn_ - 1)) : 0;
}

}  // namespace ZerovaGL::directshow
