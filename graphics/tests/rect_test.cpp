// The inclusive rectangle's union.
#include <gtest/gtest.h>

#include "graphics/rect.h"

namespace {

bool Same(const ZGLRect& a, const ZGLRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(RectUnion, TakesTheOuterEdges) {
    struct Case {
        ZGLRect a, b, expected;
    };
    const Case cases[] = {
        {{0, 0, 9, 9}, {20, 20, 24, 24}, {0, 0, 24, 24}},
        {{5, -3, 6, 2}, {-1, 0, 3, 10}, {-1, -3, 6, 10}},
        {{2, 2, 4, 4}, {0, 0, 9, 9}, {0, 0, 9, 9}},
        // The empty rectangle takes part like any other.
        {{0, 0, -1, -1}, {5, 5, 7, 7}, {0, 0, 7, 7}},
    };
    for (const Case& c : cases) {
        ZGLRect r = c.a;
        r.Union(c.b);
        EXPECT_TRUE(Same(c.expected, r));
        ZGLRect out = {};
        ZGLRect::Union(out, c.a, c.b);
        EXPECT_TRUE(Same(c.expected, out));
        // The output may be one of the inputs.
        ZGLRect b = c.b;
        ZGLRect::Union(b, c.a, b);
        EXPECT_TRUE(Same(c.expected, b));
    }
}

}  // namespace
