#include "media/directshow/renderer_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ZerovaGL::directshow::QualityMessage;
using ZerovaGL::directshow::RendererTiming;
using ZerovaGL::directshow::TimingDecision;

constexpr i64 kFrame = 333333;  // 30 frames a second
constexpr i64 kMs = 10000;

// Feeds frames of 33 ms whose stream time runs `lateness` behind (or
// ahead, when negative) of their start; returns the decisions.
struct Feed {
    RendererTiming timing;
    std::vector<QualityMessage> sent;
    bool supplierHandles = false;

    TimingDecision Frame(i64 start, i64 streamTime, i64* biasedStart = nullptr,
                         bool discontinuity = false) {
        i64 s = start;
        i64 e = start + kFrame;
        const RendererTiming::Clock clock{streamTime + 5 * kFrame, 5 * kFrame, 1000};
        const TimingDecision decision =
            timing.Decide(&s, &e, discontinuity, clock, [this](const QualityMessage& m) {
                sent.push_back(m);
                return supplierHandles;
            });
        if (biasedStart)
            *biasedStart = s;
        if (decision != TimingDecision::Drop) {
            timing.RenderStart();
            timing.RenderEnd(2.0);
        }
        return decision;
    }
};

TEST(RendererTiming, StartsEightMillisecondsEarlyExceptRightAtTheStreamStart) {
    const struct {
        i64 start;
        i64 expected;
    } table[] = {{0, 0}, {79999, 79999}, {80000, 0}, {10 * kFrame, 10 * kFrame - 80000}};
    for (const auto& row : table) {
        Feed feed;
        i64 start = row.start;
        i64 stop = row.start + kFrame;
        const RendererTiming::Clock clock{row.start - 1000000, 0, 0};  // 100 ms early
        NBX_IGNORE_STATUS(
            static_cast<int>(feed.timing.Decide(&start, &stop, false, clock, nullptr)),
            "the times are what is checked");
        // A waited-for frame moves by the earliness (0 for the first one).
        EXPECT_EQ(row.expected, start) << row.start;
        EXPECT_EQ(kFrame, stop - start);
    }
}

TEST(RendererTiming, QualityProportionsStayBetween500And2000) {
    Feed feed;
    // Late by ever more, then early by ever more, then on time.
    for (i64 i = 0; i < 40; ++i)
        feed.Frame(i * kFrame, i * kFrame + i * 100 * kMs);
    for (i64 i = 40; i < 80; ++i)
        feed.Frame(i * kFrame, i * kFrame - (i - 40) * 30 * kMs);
    for (i64 i = 80; i < 100; ++i)
        feed.Frame(i * kFrame, i * kFrame);
    ASSERT_EQ(100u, feed.sent.size());
    bool sawLate = false;
    bool sawEarly = false;
    for (const QualityMessage& m : feed.sent) {
        EXPECT_GE(m.proportion, 500);
        EXPECT_LE(m.proportion, 2000);
        sawLate |= m.proportion < 1000;
        sawEarly |= m.proportion > 1000;
        if (m.proportion > 1000) {
            EXPECT_EQ(2000, m.proportion);  // the quotient comes first
        }
    }
    EXPECT_TRUE(sawLate);
    EXPECT_TRUE(sawEarly);
}

TEST(RendererTiming, ThrottleFollowsTheProportionAndSurvivesNonsense) {
    const struct {
        i32 proportion;
        i64 throttle;
        u32 sleep;
    } table[] = {
        {500, 388880000 / 667 - 330000, 25},
        {1000, 0, 0},
        {2000, 0, 0},
        {999, 388880000 / 1166 - 330000, 0},
        {-166, 388880000 - 330000, 38855},
    };
    for (const auto& row : table) {
        RendererTiming timing;
        timing.Notify(row.proportion);
        EXPECT_EQ(row.throttle, timing.Throttle()) << row.proportion;
        EXPECT_EQ(row.sleep, timing.RenderEnd(1.0)) << row.proportion;
    }
    // At -167 and below the rule would divide by zero: the throttle stays.
    for (i32 proportion : {-167, -168, -1000000, INT32_MIN}) {
        RendererTiming timing;
        timing.Notify(500);
        timing.Notify(proportion);
        EXPECT_EQ(388880000 / 667 - 330000, timing.Throttle()) << proportion;
    }
    RendererTiming timing;
    timing.Notify(500);
    timing.ResetStatistics();
    EXPECT_EQ(0, timing.Throttle());  // until the next start of streaming
}

TEST(RendererTiming, AFrameMoreThanASecondLateIsDrawnAfterASecondWithoutFrames) {
    Feed feed;
    for (i64 i = 0; i < 10; ++i)
        ASSERT_NE(TimingDecision::Drop, feed.Frame(i * kFrame, i * kFrame));
    // Nothing for two seconds, then a frame 1.5 s late.
    const i64 start = 12 * kFrame;
    EXPECT_EQ(TimingDecision::DrawNow, feed.Frame(start, start + 15000000 + 80000));
}

TEST(RendererTiming, ADurationChangeBeyondAThirtySecondResetsTheInterval) {
    const struct {
        i64 next;
        bool resets;
    } table[] = {{kFrame + kFrame / 32 + 1, true},
                 {kFrame + kFrame / 32, false},
                 {kFrame - kFrame / 32 - 1, true},
                 {2 * kFrame, true}};
    for (const auto& row : table) {
        RendererTiming timing;
        i64 start = 0;
        i64 stop = kFrame;
        const RendererTiming::Clock clock{0, 0, 0};
        timing.Decide(&start, &stop, false, clock, nullptr);
        ASSERT_EQ(kFrame, timing.FrameDuration());
        start = 0;
        stop = row.next;
        timing.Decide(&start, &stop, false, clock, nullptr);
        EXPECT_EQ(row.resets ? row.next : kFrame, timing.FrameDuration()) << row.next;
    }
}

TEST(RendererTiming, SumsDoNotWrapOverHoursOfFrames) {
    // Three hours at 30 frames a second, each one drawn 500 ms late: the
    // sum of the accuracies' squares passes 2^31 within minutes.
    RendererTiming timing;
    i64 start = 0;
    const int frames = 3 * 3600 * 30;
    for (int i = 0; i < frames; ++i) {
        i64 s = start;
        i64 e = start + kFrame;
        const RendererTiming::Clock clock{start - 80000 + 500 * kMs, 0, 0};
        ASSERT_EQ(TimingDecision::DrawNow, timing.Decide(&s, &e, false, clock, nullptr)) << i;
        timing.RenderStart();
        timing.RenderEnd(1.0);
        start += kFrame;
    }
    EXPECT_EQ(frames, timing.FramesDrawn());
    // The sums hold the accuracies from the third frame on (all 500 ms) and
    // are divided as if they held one more: 499 and a deviation of 1. Sums
    // that wrapped would give anything.
    EXPECT_EQ(499, timing.AverageSyncOffset(true));
    EXPECT_EQ(1, timing.DeviationSyncOffset(true));
    EXPECT_EQ(0, timing.Jitter(true));
    EXPECT_EQ(0, timing.AverageSyncOffset(false));
}

}  // namespace
