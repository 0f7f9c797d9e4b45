/*
 * Checks two pieces of window arithmetic that need no display: choosing a screen mode from a list,
 * and fitting a rectangle into a monitor's area. The walk pulls modes through a callback, one
 * index at a time, and returns a level for how good the match is, along with the index taken.
 */
#include "graphics/window/display_mode_walk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ZerovaGL;

// Returning false past the end is what ends the walk. context must point to a vector of
// ZGLModeEntry.
bool FromList(void* context, u32 index, ZGLModeEntry* out) {
    const auto& list = *static_cast<const std::vector<ZGLModeEntry>*>(context);
    if (index >= list.size())
        return false;
    *out = list[index];
    return true;
}

// The levels run from 0, nothing fits, through 1, a larger mode, 2, the exact size with fewer
// bits, and 3, enough bits at another frequency, to 4, an exact match.
struct WalkCase {
    const char* name;
    std::vector<ZGLModeEntry> modes;
    ZGLModeEntry wanted;
    int level;
    u32 taken;
};

TEST(DisplayModeWalk, LevelsAndTakenMode) {
    const WalkCase cases[] = {
        {"larger, then exact size with fewer bits",
         {{1024, 768, 32, 60}, {800, 600, 16, 60}},
         {800, 600, 32, 60},
         2,
         1},
        {"nothing large enough", {{640, 480, 32, 60}}, {800, 600, 32, 60}, 0, 0},
        {"smallest larger mode wins",
         {{1280, 1024, 32, 60}, {1024, 768, 32, 60}, {1600, 1200, 32, 60}},
         {800, 600, 32, 60},
         1,
         1},
        {"same size, matching bits replaces",
         {{1024, 768, 16, 60}, {1024, 768, 32, 60}, {1024, 768, 8, 60}},
         {800, 600, 32, 60},
         1,
         1},
        {"enough bits, other frequency",
         {{800, 600, 32, 75}, {800, 600, 16, 60}},
         {800, 600, 32, 60},
         3,
         0},
        {"exact match stops the walk",
         {{800, 600, 32, 75}, {800, 600, 32, 60}, {800, 600, 32, 60}},
         {800, 600, 32, 60},
         4,
         1},
    };
    for (const WalkCase& c : cases) {
        u32 taken = 99;
        // The callback takes a plain void pointer, so it is given a copy that is not const.
        auto modes = c.modes;
        EXPECT_EQ(zglWalkDisplayModes(FromList, &modes, c.wanted.width, c.wanted.height,
                                      c.wanted.bits, c.wanted.frequency, &taken),
                  c.level)
            << c.name;
        // At level 0 no mode was taken and the index means nothing.
        if (c.level != 0) {
            EXPECT_EQ(taken, c.taken) << c.name;
        }
    }
}

TEST(DisplayModeClamp, KeepsTheRectangleOnTheMonitor) {
    i32 x = 1800, y = 10, w = 300, h = 200;
    zglClampToArea(0, 0, 1920, 1080, x, y, w, h, false);
    // 1800 + 300 passes 1920, so x moves back to 1920 - 300 = 1620.
    EXPECT_EQ(x, 1620);
    EXPECT_EQ(w, 300);

    x = 100, y = -50, w = 2000, h = 200;
    zglClampToArea(0, 0, 1920, 1080, x, y, w, h, false);
    // 2000 is wider than the area, so the width is cut to 1920 and x goes to its left edge.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 1920);

    x = 100, y = 1000, w = 2000, h = 200;
    // With the last argument true the size is kept: 2000 still sticks out on the right, x is 0 and
    // y becomes 1080 - 200 = 880.
    zglClampToArea(0, 0, 1920, 1080, x, y, w, h, true);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 880);
    EXPECT_EQ(w, 2000);

    // A second monitor to the right.
    x = 1900, y = 0, w = 300, h = 300;
    zglClampToArea(1920, 0, 1280, 1024, x, y, w, h, false);
    // The bounds are those of the monitor given: 1900 lies left of its edge at 1920.
    EXPECT_EQ(x, 1920);
}

}  // namespace
