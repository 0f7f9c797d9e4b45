// Frame pacing against a fake clock: how long an update sleeps and how the
// record counts periods and lateness.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/window/input/frame_pacing.h"

namespace {

using ZerovaGL::UpdateParameter;

// The fake clock: reads return `now`; a sleep advances it by its length
// (plus `oversleep`, a late wake-up).
u64 now = 0;
u32 oversleep = 0;
std::vector<u32> sleeps;

u64 FakeTime() {
    return now;
}
void FakeSleep(u32 ms) {
    sleeps.push_back(ms);
    now += ms + oversleep;
}

class FramePacing : public ::testing::Test {
protected:
    void SetUp() override {
        previous = ZerovaGL::SetWindowClock({FakeTime, FakeSleep});
        now = 100000;
        oversleep = 0;
        sleeps.clear();
    }
    void TearDown() override { ZerovaGL::SetWindowClock(previous); }

    // A record whose last update was `elapsed` ms ago.
    static UpdateParameter Record(u32 fps, u32 framesPast, u32 elapsed, u64 flags) {
        UpdateParameter p;
        p.flagsUpdate = flags;
        p.framesPerSec = fps;
        p.framesPast = framesPast;
        p.msecLastUpdate = now - elapsed;
        return p;
    }

    ZerovaGL::ZGLWindowClock previous{};
};

struct Case {
    const char* what;
    u32 fps;
    u32 framesPast;
    u32 elapsed;
    u64 flags;
    u32 hz;
    i32 errorBefore;
    i32 renderingBefore;
    u32 renderMs;
    // expected
    std::vector<u32> sleeps;
    u32 framesPast2;
    i32 error;
};

constexpr u64 kWait = UpdateParameter::updateWaitFrames;
constexpr u64 kSync = UpdateParameter::updateVSync;

TEST_F(FramePacing, SleepsWhatIsLeftOfTheFrameAndKeepsTheLatenessAccount) {
    const Case cases[] = {
        // Target 17 ms, 10 passed: 7 left, less 1 ms: sleeps 6; 16 passed
        // then, error 16 - 17 = -1, which decays to -1 - (-1 >> 3) = 0.
        {"early, plain", 60, 1, 10, kWait, 0, 0, 0, 5, {6}, 1, 0},
        // Late: 100 ms passed for a 17 ms target: framesPast (60*100+900)/1000
        // = 6, capped at 4; error 83, 73 after decay, clamped to 4000/60 = 66.
        {"late", 60, 1, 100, kWait, 0, 0, 0, 5, {}, 4, 66},
        // Vertical sync at 60 Hz: 500/60 = 8 ms less: 7 - 8 < 0, no sleep;
        // error 10 - 17 = -7, decays to -7 - (-7 >> 3) = -6.
        {"vsync 60 Hz", 60, 1, 10, kWait | kSync, 60, 0, 0, 5, {}, 1, -6},
        // Vertical sync with an unknown rate: half the wait, 7 >> 1 = 3.
        {"vsync 0 Hz", 60, 1, 10, kWait | kSync, 0, 0, 0, 5, {3}, 1, -3},
        // An accumulated error of 5 shortens the wait: 17 - 10 - 5 = 2, less
        // 1; then 5 + (11 - 17) = -1, which decays to 0.
        {"error shortens", 60, 1, 10, kWait, 0, 5, 0, 5, {1}, 1, 0},
        // Two periods asked: target 33; rendering needs ceil((5+3)*60/1000) = 1
        // period, so framesPast drops to 1.
        {"fewer periods", 60, 2, 10, kWait, 0, 0, 5, 5, {22}, 1, 0},
        // At 120 fps and more the margin is 1 ms: (16+1)*120/1000 -> 3
        // periods of the asked 4 (target 33 ms).
        {"fast rate margin", 120, 4, 10, kWait, 0, 0, 16, 2, {22}, 3, 0},
        // Without the wait flag nothing but the times changes.
        {"no wait flag", 60, 1, 10, 0, 0, 9, 0, 5, {}, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sleeps.clear();
        UpdateParameter p = Record(c.fps, c.framesPast, c.elapsed, c.flags);
        p.msecFrameError = c.errorBefore;
        p.msecRendering = c.renderingBefore;
        ZerovaGL::PaceFrame(&p, c.renderMs, c.hz);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(p.framesPast, c.framesPast2);
        EXPECT_EQ(p.msecFrameError, c.error);
        EXPECT_EQ(p.msecLastUpdate, now);
        EXPECT_EQ(p.msecRendering, static_cast<i32>(c.renderMs));
    }
}

TEST_F(FramePacing, ZeroRateChangesOnlyTheTimes) {
    UpdateParameter p = Record(0, 3, 50, kWait);
    p.msecFrameError = 12;
    ZerovaGL::PaceFrame(&p, 9, 60);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(p.framesPast, 3u);
    EXPECT_EQ(p.msecFrameError, 12);
    EXPECT_EQ(p.msecLastUpdate, now);
    EXPECT_EQ(p.msecRendering, 9);
}

TEST_F(FramePacing, ALateWakeUpCountsAsElapsedTime) {
    oversleep = 4;
    UpdateParameter p = Record(60, 1, 10, kWait);
    ZerovaGL::PaceFrame(&p, 5, 0);
    ASSERT_EQ(sleeps, std::vector<u32>{6});
    // 10 + 6 + 4 = 20 ms passed for a 17 ms frame: 3 late, 3 - (3 >> 3) = 3.
    EXPECT_EQ(p.msecFrameError, 3);
    EXPECT_EQ(p.msecLastUpdate, now);
}

}  // namespace
