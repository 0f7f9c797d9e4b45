/*
 * Runs PlaceVideoWindow over a table of views and display areas. The view's size is scaled by the
 * area's size over the display's, separately for each axis, while its position is only shifted by
 * the area's origin.
 */
#include "media/directshow/video_window_layout.h"

#include <gtest/gtest.h>

namespace {

using ZerovaGL::directshow::PlaceVideoWindow;

TEST(VideoWindowLayout, ViewFollowsTheDisplayAreaAndItsScale) {
    const struct {
        const char* name;
        Rect view;
        // When this is false, or the display has a zero side, the view is expected back unchanged,
        // whatever the area says.
        bool known;
        i32 width, height;
        Rect area;
        // In the centred case x is 40 + 10 = 50, not 60, as the position is not scaled. Sizes
        // round down: 101 * 960 / 640 = 151.5 gives 151. The huge view needs a product wider than
        // 32 bits: 2000000000 * 500 / 1000 = 1000000000.
        Rect expected;
    } table[] = {
        {"display at the origin, unscaled",
         {10, 20, 320, 240},
         true,
         640,
         480,
         {0, 0, 640, 480},
         {10, 20, 320, 240}},
        {"display scaled by two",
         {0, 0, 320, 240},
         true,
         640,
         480,
         {0, 0, 1280, 960},
         {0, 0, 640, 480}},
        {"centred, scaled by two",
         {10, 20, 320, 240},
         true,
         640,
         480,
         {40, 30, 1280, 960},
         {50, 50, 640, 480}},
        {"letterboxed, unscaled",
         {10, 20, 320, 240},
         true,
         640,
         480,
         {0, 60, 640, 480},
         {10, 80, 320, 240}},
        {"truncating scale", {0, 0, 101, 33}, true, 640, 480, {0, 0, 960, 720}, {0, 0, 151, 49}},
        {"display unknown",
         {10, 20, 320, 240},
         false,
         640,
         480,
         {40, 30, 1280, 960},
         {10, 20, 320, 240}},
        {"display without size",
         {10, 20, 320, 240},
         true,
         0,
         480,
         {40, 30, 1280, 960},
         {10, 20, 320, 240}},
        {"huge view",
         {0, 0, 2000000000, 2000000000},
         true,
         1000,
         1000,
         {0, 0, 1000, 500},
         {0, 0, 2000000000, 1000000000}},
    };
    for (const auto& row : table) {
        const Rect placed = PlaceVideoWindow(row.view, row.known, row.width, row.height, row.area);
        EXPECT_EQ(row.expected.x, placed.x) << row.name;
        EXPECT_EQ(row.expected.y, placed.y) << row.name;
        EXPECT_EQ(row.expected.w, placed.w) << row.name;
        EXPECT_EQ(row.expected.h, placed.h) << row.name;
    }
}

}  // namespace
