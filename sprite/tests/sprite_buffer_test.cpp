// Off-screen buffers drawn through the standard render context: the
// subtree painted into the buffer's image, only the dirty part repainted,
// the filter pipeline over the image, and the last filter painting the
// sprite on screen.
#include <gtest/gtest.h>

#include <memory>

#include "raster/paint/paint_context.h"
#include "render3d/polygon/standard_render_context.h"
#include "render3d/render_context.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/imager/sprite_imager.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace sprite_buffer_test {
namespace {

using namespace ZerovaGL;
using sprite_test::MakeImage;
using sprite_test::PixelAt;

// A buffered 16 x 16 sprite at (10, 20) holding an opaque red 4 x 4 child
// at (2, 3).
struct BufferedScene {
    BufferedScene() : red(MakeImage(4, 4, 0xFFFF0000)) {
        EXPECT_EQ(0, root.CreateBuffer(16, 16, formatARGB, 32, 0, false, false));
        root.SetPosition(10, 20);
        child.SetImage(red.get(), nullptr);
        child.SetPosition(2, 3);
        root.AddChild(&child);
    }
    ~BufferedScene() { root.DetachChild(&child); }

    ZGLImageObject* BufferImage() { return root.GetBuffer()->GetImage(); }

    std::unique_ptr<ZGLImage> red;
    ZGLSprite root;
    ZGLSprite child;
};

bool IsRed(u32 pixel) {
    return pixel >> 24 == 0xFF && (pixel >> 16 & 0xFF) >= 0xFE && (pixel & 0xFFFF) == 0;
}

TEST(SpriteBuffer, SubtreeIsPaintedIntoTheBuffer) {
    BufferedScene scene;
    S3DRenderContext* context3d = scene.root.GetBuffer()->GetRenderContext();
    ASSERT_NE(nullptr, context3d);
    ZGLPaintContextInterface* inner = context3d->GetInnerContext();
    EXPECT_NE(nullptr, SSystem::DynamicCast<ZGLStandardRenderContext>(inner));
    EXPECT_EQ(0, scene.root.SetFillBackColor(0xFF0000FF, true));
    scene.root.UpdateBuffer(-1);
    EXPECT_EQ(ZGLSprite::kDirtyClean, scene.root.GetDirtyState());
    EXPECT_TRUE(IsRed(PixelAt(scene.BufferImage(), 2, 3)));
    EXPECT_TRUE(IsRed(PixelAt(scene.BufferImage(), 5, 6)));
    EXPECT_EQ(0xFF0000FFu, PixelAt(scene.BufferImage(), 6, 6));
    EXPECT_EQ(0xFF0000FFu, PixelAt(scene.BufferImage(), 0, 0));

    // On screen the buffer's picture stands where the sprite is, without
    // visiting the children again.
    const auto screen = MakeImage(40, 40, 0);
    ZGLPaintContext context;
    ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(screen.get(), nullptr, nullptr));
    scene.child.SetVisible(false);  // invalidates; the cached picture still shows it
    scene.root.Paint(&context, nullptr, -1);
    ASSERT_EQ(NBX_SUCCESS, context.Finish());
    EXPECT_TRUE(IsRed(PixelAt(screen.get(), 12, 23)));
    EXPECT_EQ(0xFF0000FFu, PixelAt(screen.get(), 10, 20));
    EXPECT_EQ(0u, PixelAt(screen.get(), 9, 20));
    ASSERT_EQ(NBX_SUCCESS, context.DetachTargetImage());
}

TEST(SpriteBuffer, OnlyTheDirtyRectangleIsRepainted) {
    BufferedScene scene;
    scene.root.UpdateBuffer(-1);
    // Paint over the picture behind the sprite's back, then invalidate one
    // corner only: the rest keeps the stray colour.
    ZGLImageBufferInfo info;
    u8* p = scene.BufferImage()->LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(nullptr, p);
    for (i32 y = 0; y < 16; ++y) {
        for (i32 x = 0; x < 16; ++x)
            reinterpret_cast<u32*>(p + y * info.pitchLine)[x] = 0xFF00FF00;
    }
    ASSERT_EQ(NBX_SUCCESS, scene.BufferImage()->UnlockBuffer(ZGLImageObject::lockWrite));
    const ZGLRect corner = {0, 0, 3, 3};
    scene.root.Invalidate(&corner);
    scene.root.UpdateBuffer(-1);
    EXPECT_TRUE(IsRed(PixelAt(scene.BufferImage(), 2, 3)));
    EXPECT_EQ(0u, PixelAt(scene.BufferImage(), 1, 1));           // cleared inside the clip
    EXPECT_EQ(0xFF00FF00u, PixelAt(scene.BufferImage(), 5, 5));  // outside: untouched
}

TEST(SpriteBuffer, FiltersRunOverTheBufferAndTheLastOneDraws) {
    BufferedScene scene;
    // The tone filter inverts the red channel in place (its parameter from
    // the sprite's, fully applied at 256); the transparency drawer, last and
    // without a drawer on the sprite, paints the sprite at half strength.
    auto* tone = new ZGLSpriteFilterTone;
    u8 inverted[256];
    for (int i = 0; i < 256; ++i)
        inverted[i] = static_cast<u8>(255 - i);
    tone->SetToneTables(inverted, nullptr, nullptr, nullptr, 0);
    scene.root.AddFilter(tone, true);
    auto* fade = new ZGLSpriteFilterTransparencyDrawer;
    scene.root.AddFilter(fade, true);
    ZGLSprite::Parameter p = scene.root.GetParameter();
    p.paramFilter = 128;
    scene.root.SetParameter(p);
    tone->parameterAffine = {2, 0, 0, 1, 0, 0};  // 128 -> 256 for the tone
    fade->parameterAffine = {1, 0, 0, 1, 0, 0};
    scene.root.UpdateBuffer(-1);
    EXPECT_EQ(256, tone->param1);
    EXPECT_EQ(128, fade->param1);
    const u32 toned = PixelAt(scene.BufferImage(), 2, 3);
    EXPECT_LE(toned >> 16 & 0xFF, 1u);  // red inverted to (nearly) 0
    EXPECT_EQ(0xFFu, toned >> 24);
    EXPECT_EQ(0x00FF0000u,
              PixelAt(scene.BufferImage(), 0, 0) & 0x00FF0000);  // cleared 0 -> red 255

    const auto screen = MakeImage(40, 40, 0);
    ZGLPaintContext context;
    ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(screen.get(), nullptr, nullptr));
    scene.root.Paint(&context, nullptr, -1);
    ASSERT_EQ(NBX_SUCCESS, context.Finish());
    const u32 shown = PixelAt(screen.get(), 12, 23);
    EXPECT_NEAR(0x80, static_cast<int>(shown >> 24), 2);  // half transparent
    ASSERT_EQ(NBX_SUCCESS, context.DetachTargetImage());

    // With a drawer on the sprite the transparency drawer is no final step:
    // it draws into its work image, which the buffer then copies.
    scene.root.SetDrawer(new ZGLSpriteDrawer);
    scene.root.UpdateBuffer(-1);
    EXPECT_NEAR(0x80, static_cast<int>(PixelAt(scene.BufferImage(), 2, 3) >> 24), 2);
}

TEST(SpriteBuffer, StereoEyesPaintTheirOwnImages) {
    BufferedScene scene;
    ASSERT_EQ(0, scene.root.CreateBuffer(16, 16, formatARGB, 32, 0, true, true));
    ASSERT_TRUE(scene.root.GetBuffer()->IsStereo());
    scene.root.Invalidate(nullptr);
    scene.root.UpdateBuffer(0);
    EXPECT_EQ(ZGLSprite::kDirtyAll, scene.root.GetDirtyState());
    EXPECT_TRUE(IsRed(PixelAt(scene.root.GetBuffer()->GetImage(), 2, 3)));
    scene.root.UpdateBuffer(1);
    EXPECT_EQ(ZGLSprite::kDirtyClean, scene.root.GetDirtyState());
    EXPECT_TRUE(IsRed(PixelAt(scene.root.GetBuffer()->GetLeftImage(), 2, 3)));
}

}  // namespace
}  // namespace sprite_buffer_test
