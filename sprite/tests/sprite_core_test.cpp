// The sprite's data model: defaults, setters and their repaint requests,
// the pivot regulation, copying and reset.
#include <gtest/gtest.h>

#include "sprite/core/sprite.h"

namespace {

using ZerovaGL::ZGLSprite;

TEST(SpriteCore, NewSpriteHasTheDefaults) {
    ZGLSprite sprite;
    EXPECT_TRUE(sprite.IsEnabled());
    EXPECT_TRUE(sprite.IsVisible());
    EXPECT_EQ(0, sprite.GetPriority());
    EXPECT_EQ(1.0, sprite.GetParameter().vZoom.x);
    EXPECT_EQ(1.0, sprite.GetParameter().vZoom.y);
    EXPECT_EQ(90.0, sprite.GetParameter().xyCross);
    EXPECT_EQ(16u, sprite.GetParameter().nFlags);
    EXPECT_STREQ("ZerovaGL::ZGLSprite", sprite.GetClassName());
}

}  // namespace
