// Painting: the placement transform (2-D, 3-D and stereo), rectangles and
// coordinate conversions, repaint requests and dirty states, the paint
// order of 3-D runs, the rectangle drawer, and pixels painted through a
// real paint context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "raster/paint/paint_context.h"
#include "raster/tests/support/recording_painter.h"
#include "sprite/core/sprite.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace sprite_paint_test {
namespace {

using namespace ZerovaGL;
using sprite_test::MakeImage;
using sprite_test::PixelAt;
using sprite_test::ProbeSprite;

// Records also the transformation in force at each image and each fill.
class SpritePainter : public raster_test::RecordingPainter {
public:
    // One recorded FillRectangle call. The transparency is the one in force in the painter, not an
    // argument of the call, and transformed tells whether a transformation was in force too.
    struct Fill {
        i32 x, y, width, height;
        u32 argb;
        i32 transparency;
        bool transformed;
    };
    // The state is recorded before the call is passed on, so entry i of both stack vectors belongs
    // to images[i] of the base class. With no transformation in force the identity is stored,
    // which keeps the indexes in step.
    [[nodiscard]] NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                     const Rect* clip) override {
        ZGLAffine current;
        stackAffines.push_back(
            CurrentAffine(&current) == NBX_SUCCESS ? current : ZGLAffine{1, 0, 0, 1, 0, 0});
        stackTransparencies.push_back(CurrentTransparency());
        return RecordingPainter::DrawImage(param, source, clip);
    }
    // Fills are kept here and not passed to the base class. The two unnamed arguments are ignored.
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 w, i32 h, u32 argb, double,
                                         i32) override {
        ZGLAffine current;
        fills.push_back(
            {x, y, w, h, argb, CurrentTransparency(), CurrentAffine(&current) == NBX_SUCCESS});
        return NBX_SUCCESS;
    }
    std::vector<ZGLAffine> stackAffines;
    std::vector<i32> stackTransparencies;
    std::vector<Fill> fills;
};

TEST(SpritePaint, TransformTable) {
    // The eye is -1 for a single picture, 0 for left and 1 for right. The expected affine lists
    // its members as a11, a21, a12, a22, a13, a23, so the two columns come first and the
    // translation last.
    struct Case {
        const char* name;
        double x, y, z;
        double zoomX, zoomY, angle;
        bool placed3D;
        int eye;
        bool placed;
        ZGLAffine expected;
    };
    // The mono 3-D row fits a screen centre of (320, 240) and a distance of 512: the scale is 512
    // / 1024 = 0.5 and x is 320 + (420 - 320) * 0.5 = 370, while y stays at the centre. Without
    // the 3-D flag, depth leaves the scale alone and moves only the stereo pictures, here by 10 to
    // either side.
    const Case cases[] = {
        {"zoom 2 x 3", 7, 9, 0, 2, 3, 0, false, -1, true, {2, 0, 0, 3, 7, 9}},
        {"90 degrees", 50, 50, 0, 1, 1, 90, false, -1, true, {0, 1, -1, 0, 50, 50}},
        {"stereo left", 100, 0, 256, 1, 1, 0, false, 0, true, {1, 0, 0, 1, 90, 0}},
        {"stereo right", 100, 0, 256, 1, 1, 0, false, 1, true, {1, 0, 0, 1, 110, 0}},
        {"stereo single", 100, 0, 256, 1, 1, 0, false, -1, true, {1, 0, 0, 1, 100, 0}},
        {"3-D mono", 420, 240, 1024, 1, 1, 0, true, -1, true, {0.5f, 0, 0, 0.5f, 370, 240}},
        {"3-D left", 420, 240, 1024, 1, 1, 0, true, 0, true, {0.5f, 0, 0, 0.5f, 375, 240}},
        {"3-D right", 420, 240, 1024, 1, 1, 0, true, 1, true, {0.5f, 0, 0, 0.5f, 365, 240}},
        {"3-D behind", 420, 240, 0.5, 1, 1, 0, true, -1, false, {}},
    };
    // These sprites have no parent, so the projection is handed to ComputeTransform directly.
    const ZGLSprite::ProjectionRecord projection;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZGLSprite sprite;
        ZGLSprite::Parameter p;
        p.vDst = {c.x, c.y, c.z};
        p.vZoom = {c.zoomX, c.zoomY};
        p.zAngle = c.angle;
        p.nSpriteFlags = c.placed3D ? ZGLSprite::flagZScale : 0;
        p.nTransparency = 12;
        sprite.SetParameter(p);
        ZGLPaintParameter paint;
        ZGLAffine a;
        ASSERT_EQ(c.placed, sprite.ComputeTransform(&paint, &a, &projection, c.eye));
        // A sprite that cannot be placed has no result to compare, so the outputs are not read.
        if (!c.placed)
            continue;
        EXPECT_NEAR(c.expected.a11, a.a11, 1e-6);
        EXPECT_NEAR(c.expected.a21, a.a21, 1e-6);
        EXPECT_NEAR(c.expected.a12, a.a12, 1e-6);
        EXPECT_NEAR(c.expected.a22, a.a22, 1e-6);
        // The translation gets a wider tolerance than the matrix: near 400, neighbouring float
        // values are already about 3e-5 apart.
        EXPECT_NEAR(c.expected.a13, a.a13, 1e-4);
        EXPECT_NEAR(c.expected.a23, a.a23, 1e-4);
        // The parameter only points to the caller's affine, so the affine must live as long as the
        // parameter is used.
        EXPECT_EQ(&a, paint.pAffine);
        EXPECT_EQ(16u | 0x100u, paint.nFlags);
        EXPECT_EQ(12, paint.nTransparency);
        EXPECT_EQ(static_cast<float>(c.placed3D ? c.z : c.z), paint.zOrder);
    }
}

// The placement keeps the cosines and sines of recent angles: whatever the
// order of the angles, every affine equals the one the trigonometric
// functions give directly.
TEST(SpritePaint, RecentAnglesGiveTheSameTransformAsTheFunctions) {
    // The values are chosen to upset a lookup by angle. 0.0 and -0.0 compare equal but have sines
    // of different sign, 30 comes twice with different crosses (90, then 60), and a NaN never
    // equals itself. The last 0.0 comes with a cross of 91 instead of 90.
    const double angles[] = {0.0, -0.0, 30.0, 30.0, 0.0, 90.0, -45.0, 1e9, std::nan(""), 0.0};
    const double crosses[] = {90.0, 90.0, 90.0, 60.0, 90.0, -0.0, 90.0, 90.0, 90.0, 91.0};
    const double kDegrees = 3.14159265358979323846 / 180.0;
    // The second round starts with the angles of the first one already kept, so the same inputs
    // are also checked against a filled store.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < sizeof angles / sizeof angles[0]; ++i) {
            SCOPED_TRACE(i);
            ZGLSprite sprite;
            ZGLSprite::Parameter p;
            p.vDst = {7, 9, 0};
            p.vCenter = {3, 4};
            p.vZoom = {2, 0.5};
            p.zAngle = angles[i];
            p.xyCross = crosses[i];
            sprite.SetParameter(p);
            ZGLPaintParameter param;
            ZGLAffine affine;
            ASSERT_TRUE(sprite.ComputeTransform(&param, &affine, nullptr, -1));
            // The work is done in double and narrowed to float only at the end. Rounding earlier,
            // or in another order, could change the last bit and fail the exact comparison below.
            const double a = angles[i] * kDegrees;
            const double b = a + crosses[i] * kDegrees;
            const double a11 = std::cos(a) * 2, a21 = std::sin(a) * 2;
            const double a12 = std::cos(b) * 0.5, a22 = std::sin(b) * 0.5;
            // The translation puts the centre (3, 4) on the position (7, 9). At angle 0 with a
            // cross of 90, a11 is 2 and a22 is 0.5, so a13 = 7 - 2 * 3 = 1 and a23 = 9 - 0.5 * 4 =
            // 7.
            const float want[6] = {static_cast<float>(a11),
                                   static_cast<float>(a12),
                                   static_cast<float>(a21),
                                   static_cast<float>(a22),
                                   static_cast<float>(7 - a11 * 3 - a12 * 4),
                                   static_cast<float>(9 - a21 * 3 - a22 * 4)};
            const float got[6] = {affine.a11, affine.a12, affine.a21,
                                  affine.a22, affine.a13, affine.a23};
            // Bit for bit: the sign of a zero and NaNs included.
            EXPECT_EQ(0, std::memcmp(want, got, sizeof want));
        }
    }
}

TEST(SpritePaint, RectanglesMapToTheParent) {
    const auto image = MakeImage(10, 10);
    ZGLSprite sprite;
    sprite.SetImage(image.get(), nullptr);
    sprite.SetPosition(10.5, 20.25);
    ZGLRect rect;
    ASSERT_TRUE(sprite.GetRectangle(&rect));
    // Right and bottom are inclusive and the fraction of the position is dropped: ten columns from
    // 10.5 give 10 .. 19, ten rows from 20.25 give 20 .. 29.
    EXPECT_EQ(10, rect.left);
    EXPECT_EQ(20, rect.top);
    EXPECT_EQ(19, rect.right);
    EXPECT_EQ(29, rect.bottom);

    sprite.SetPosition(50, 50);
    sprite.SetRotation(90);
    ASSERT_TRUE(sprite.GetRectangle(&rect));
    // Turned by 90 degrees, (u, v) lands on (50 - v, 50 + u), so the image covers x 40 .. 50 and y
    // 50 .. 60. The rectangle of a turned sprite reaches one further on the right and at the
    // bottom, to 51 and 61.
    EXPECT_EQ(40, rect.left);  // floor(-10) + 50
    EXPECT_EQ(50, rect.top);
    EXPECT_EQ(51, rect.right);
    EXPECT_EQ(61, rect.bottom);

    ZGLSprite::Point point = {2, 3};
    // The point is changed in place: (2, 3) becomes (50 - 3, 50 + 2) = (47, 52). The same variable
    // then goes back through the inverse.
    ASSERT_TRUE(sprite.MapPointToParent(&point));
    EXPECT_NEAR(47, point.x, 1e-5);
    EXPECT_NEAR(52, point.y, 1e-5);
    ASSERT_TRUE(sprite.MapPointFromParent(&point));
    EXPECT_NEAR(2, point.x, 1e-5);
    EXPECT_NEAR(3, point.y, 1e-5);

    // Far out, edges stop at the 32-bit range (turned or not); a position
    // that is not a number gives edges at 0 instead of a wild conversion.
    for (const double angle : {0.0, 90.0}) {
        sprite.SetRotation(angle);
        // 3e9 is beyond INT32_MAX (2147483647). Both edges of an axis stop at the same limit, so
        // the rectangle no longer has the width of the image.
        sprite.SetPosition(3e9, -3e9);
        ASSERT_TRUE(sprite.GetRectangle(&rect));
        EXPECT_EQ(INT32_MAX, rect.left);
        EXPECT_EQ(INT32_MAX, rect.right);
        EXPECT_EQ(INT32_MIN, rect.top);
        EXPECT_EQ(INT32_MIN, rect.bottom);
    }
    sprite.SetRotation(0);
    sprite.SetPosition(std::nan(""), 0);
    ASSERT_TRUE(sprite.GetRectangle(&rect));
    EXPECT_EQ(0, rect.left);
    // Only x is not a number. The y axis still gives the usual result, 0 + 10 - 1 = 9.
    EXPECT_EQ(9, rect.bottom);
}

TEST(SpritePaint, RegulateCenterKeepsTheImageInPlace) {
    const auto image = MakeImage(100, 20);
    ZGLSprite sprite;
    sprite.SetImage(image.get(), nullptr);
    sprite.SetPosition(50, 60);
    sprite.SetZoom(2, 1);
    ZGLRect before;
    ASSERT_TRUE(sprite.GetRectangle(&before));
    // The centre goes to the last column and the first row, (99, 0). To keep the picture still,
    // the position must move by the zoomed distance, which gives x = 50 + 2 * 99 = 248; y does not
    // change.
    ASSERT_TRUE(sprite.RegulateCenter(ZGLSprite::regRight | ZGLSprite::regTop, 0, 0));
    EXPECT_EQ(99, sprite.GetParameter().vCenter.x);
    EXPECT_EQ(0, sprite.GetParameter().vCenter.y);
    EXPECT_EQ(50 + 2 * 99, sprite.GetParameter().vDst.x);
    ZGLRect after;
    ASSERT_TRUE(sprite.GetRectangle(&after));
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    EXPECT_EQ(before.right, after.right);
    EXPECT_EQ(before.bottom, after.bottom);

    // A sprite behind the view point has no transform to keep.
    ZGLSprite parent;
    // The projection is set on the parent and used for its children, so the child below has to be
    // added before its placement is asked for.
    parent.SetProjectionScreen(320, 240, 512, 1);
    ZGLSprite behind;
    ZGLSprite::Parameter p;
    p.nSpriteFlags = ZGLSprite::flagZScale;
    p.vDst.z = 0.5;
    behind.SetParameter(p);
    parent.AddChild(&behind);
    // Both calls report failure through their result, since z 0.5 gives no transform.
    EXPECT_FALSE(behind.RegulateCenter(ZGLSprite::regLeft, 0, 0));
    EXPECT_FALSE(behind.GetRectangle(&after));
    parent.DetachChild(&behind);
}

TEST(SpritePaint, SettersAskTheParentToRepaintOnlyOnChange) {
    const auto image = MakeImage(4, 4);
    ProbeSprite parent;
    ZGLSprite child;
    child.SetImage(image.get(), nullptr);
    parent.AddChild(&child);
    // Adding the child may already have sent requests, so counting starts from here.
    parent.calls.clear();
    child.SetPosition(5, 6);
    // A move needs two requests, one for the area left behind and one for the new area. Without
    // the first, the old picture would stay on the parent.
    ASSERT_EQ(2u, parent.calls.size());
    EXPECT_EQ(0, parent.calls[0].rect.left);  // where it was
    EXPECT_EQ(5, parent.calls[1].rect.left);  // where it is
    // Setting the same position, or writing back an unchanged parameter block, sends nothing: the
    // count stays at 2.
    child.SetPosition(5, 6);
    const ZGLSprite::Parameter same = child.GetParameter();
    child.SetParameter(same);
    EXPECT_EQ(2u, parent.calls.size());
    child.SetTransparency(10);
    EXPECT_EQ(3u, parent.calls.size());  // after only
    // The name, the UI flags and the clickable area do not alter the picture, so they send no
    // request.
    child.SetID(u"quiet");
    child.ModifyUIFlags(0x1000, 0);
    child.SetClickableRect(1, 1, 1, 1);
    EXPECT_EQ(3u, parent.calls.size());
    child.SetEnable(false);
    // The repeated call changes nothing, so the pair adds one request, from 3 to 4.
    child.SetEnable(false);
    EXPECT_EQ(4u, parent.calls.size());
    parent.DetachChild(&child);
}

TEST(SpritePaint, InvalidateStatesOfABufferedSprite) {
    ProbeSprite parent;
    ZGLSprite child;
    parent.AddChild(&child);
    ASSERT_EQ(0, child.CreateBuffer(10, 10, formatARGB, 32, 0, false, false));
    // Painting the buffer once brings it to the clean state, from which the following steps are
    // counted.
    child.UpdateBuffer(-1);
    ASSERT_EQ(ZGLSprite::kDirtyClean, child.GetDirtyState());
    child.SetPosition(100, 200);
    parent.calls.clear();

    // The members are left, top, right and bottom. The parent gets the same area moved by the
    // child's position: 2 + 100 = 102 up to 4 + 100 = 104, and 3 + 200 = 203 up to 5 + 200 = 205.
    const ZGLRect part = {2, 3, 4, 5};
    child.Invalidate(&part);
    EXPECT_EQ(ZGLSprite::kDirtyRectangle, child.GetDirtyState());
    ASSERT_EQ(1u, parent.calls.size());
    EXPECT_EQ(102, parent.calls[0].rect.left);
    EXPECT_EQ(203, parent.calls[0].rect.top);
    EXPECT_EQ(104, parent.calls[0].rect.right);
    EXPECT_EQ(205, parent.calls[0].rect.bottom);

    // Dirty areas are joined into one enclosing rectangle. This one covers columns 0 .. 9 and rows
    // 0 .. 8, and the single pixel (0, 9) stretches it to row 9. That is the whole 10 x 10 buffer,
    // so the state becomes all dirty although most of the last row was never named.
    const ZGLRect rest = {0, 0, 9, 8};
    child.Invalidate(&rest);
    const ZGLRect lastRow = {0, 9, 0, 9};
    child.Invalidate(&lastRow);
    EXPECT_EQ(ZGLSprite::kDirtyAll, child.GetDirtyState());
    // Once everything is dirty, further requests add nothing and are not passed to the parent.
    const size_t reached = parent.calls.size();
    child.Invalidate(&part);
    child.Invalidate(nullptr);
    EXPECT_EQ(reached, parent.calls.size());
    parent.DetachChild(&child);
}

TEST(SpritePaint, StereoBufferStaysDirtyUntilTheRightEye) {
    ZGLSprite sprite;
    // The last argument asks for stereo, which gives the buffer a second image for the other eye.
    ASSERT_EQ(0, sprite.CreateBuffer(8, 8, formatARGB, 32, 0, false, true));
    ASSERT_NE(nullptr, sprite.GetAlternateImage());
    sprite.Invalidate(nullptr);
    // Redrawing the left picture must not clear the state, or the right one would keep its old
    // contents.
    sprite.RedrawBuffer(0);
    EXPECT_EQ(ZGLSprite::kDirtyAll, sprite.GetDirtyState());
    sprite.RedrawBuffer(1);
    EXPECT_EQ(ZGLSprite::kDirtyClean, sprite.GetDirtyState());
}

TEST(SpritePaint, ThreeDimensionalRunPaintsFarToNear) {
    std::vector<std::unique_ptr<ZGLImage>> images;
    // The parent is declared after the images and so is destroyed before them. Its children use
    // the images through plain pointers, so this order matters.
    ZGLSprite parent;
    parent.SetProjectionScreen(320, 240, 512, 1);
    std::vector<ZGLSprite*> sprites;
    for (double z : {1.0, 3.0, 2.0}) {
        images.push_back(MakeImage(2, 2));
        auto* child = new ZGLSprite;
        ZGLSprite::Parameter p;
        p.nSpriteFlags = ZGLSprite::flagZScale;
        p.vDst = {0, 0, z};
        child->SetParameter(p);
        child->SetImage(images.back().get(), nullptr);
        // The parent takes over the child, so unlike the stack sprites of the other tests it is
        // not detached at the end.
        parent.AddOwnedChild(child);
    }
    // A flat child of another priority ends the run.
    images.push_back(MakeImage(2, 2));
    auto* flat = new ZGLSprite;
    // The flat child has another priority than the run. It is not sorted by depth with the others
    // and is painted after them.
    flat->ChangePriority(-1);
    flat->SetImage(images.back().get(), nullptr);
    parent.AddOwnedChild(flat);

    SpritePainter painter;
    parent.Paint(&painter, nullptr, -1);
    ASSERT_EQ(4u, painter.images.size());
    // Equal priorities: the last added stands first, so the walk from the
    // end meets z 1, 3, 2; the run is painted 3, 2, 1, then the front child.
    EXPECT_EQ(images[1].get(), painter.images[0].source);
    EXPECT_EQ(images[2].get(), painter.images[1].source);
    EXPECT_EQ(images[0].get(), painter.images[2].source);
    EXPECT_EQ(images[3].get(), painter.images[3].source);
    // The depth of the sprite also reaches the painter, as the z order of the image.
    EXPECT_EQ(3.0f, painter.images[0].param.zOrder);
}

TEST(SpritePaint, ChildrenPaintUnderTheParentsTransform) {
    const auto image = MakeImage(4, 4);
    ZGLSprite parent;
    parent.SetPosition(10, 20);
    parent.SetTransparency(64);
    ZGLSprite child;
    child.SetImage(image.get(), nullptr);
    child.SetPosition(1, 2);
    child.SetTransparency(128);
    parent.AddChild(&child);
    SpritePainter painter;
    parent.Paint(&painter, nullptr, -1);
    ASSERT_EQ(1u, painter.images.size());
    // The two placements are not multiplied together by the sprites. The image carries only the
    // child's own values (128 and x 1), while the parent's (64 and 10, 20) are in force in the
    // painter during the call.
    EXPECT_EQ(128, painter.images[0].param.nTransparency);
    EXPECT_FLOAT_EQ(1, painter.images[0].affine.a13);
    EXPECT_FLOAT_EQ(10, painter.stackAffines[0].a13);
    EXPECT_FLOAT_EQ(20, painter.stackAffines[0].a23);
    EXPECT_EQ(64, painter.stackTransparencies[0]);
    // The pop fails because nothing is left: Paint takes back each transformation it puts on.
    EXPECT_NE(NBX_SUCCESS, painter.PopTransformation());  // popped again
    child.SetVisible(false);
    // The hidden child is skipped, so the second paint leaves the count at 1.
    parent.Paint(&painter, nullptr, -1);
    EXPECT_EQ(1u, painter.images.size());
    parent.DetachChild(&child);
}

TEST(SpritePaint, RectangleDrawerScalesItsColour) {
    ZGLSpriteRectangle::ZGLRectDrawer drawer;
    drawer.argb = 0xFF804021;
    drawer.width = 3;
    drawer.height = 4;
    // Transparency runs from 0 (opaque) to 256 (nothing drawn), and a negative value draws nothing
    // either. At 128 all four channels are halved and rounded down: FF gives 7F, 80 gives 40, 40
    // gives 20 and 21 gives 10. With flag 0x40 the paint point is in 16.16 fixed point, so 5 << 16
    // means 5.
    struct Case {
        i32 transparency;
        u32 flags;
        i32 x;
        bool drawn;
        u32 argb;
    } const cases[] = {
        {0, 0, 5, true, 0xFF804021}, {128, 0, 5, true, 0x7F402010},        {256, 0, 5, false, 0},
        {-1, 0, 5, false, 0},        {0, 0x40, 5 << 16, true, 0xFF804021},
    };
    for (const Case& c : cases) {
        SpritePainter painter;
        ZGLPaintParameter p;
        p.nTransparency = c.transparency;
        p.nFlags = c.flags;
        // The y value follows the same rule as x: 7 as it stands, or 7 * 65536 when the flag is
        // set. Both must arrive as 7.
        p.ptPaint = {c.x, 7 * (c.flags ? 65536 : 1)};
        drawer.Draw(&painter, &p, nullptr);
        ASSERT_EQ(c.drawn ? 1u : 0u, painter.fills.size()) << c.transparency;
        if (!c.drawn)
            continue;
        EXPECT_EQ(c.argb, painter.fills[0].argb);
        EXPECT_EQ(5, painter.fills[0].x);
        EXPECT_EQ(7, painter.fills[0].y);
        EXPECT_EQ(3, painter.fills[0].width);
    }
    // With an affine the transparency goes to the context, the colour stays.
    SpritePainter painter;
    const ZGLAffine shift = {1, 0, 0, 1, 2, 3};
    ZGLPaintParameter p;
    p.pAffine = &shift;
    p.nTransparency = 128;
    drawer.Draw(&painter, &p, nullptr);
    ASSERT_EQ(1u, painter.fills.size());
    EXPECT_EQ(0xFF804021u, painter.fills[0].argb);
    EXPECT_EQ(128, painter.fills[0].transparency);

    // The hit area ends before the width: 2.9 is still in the last of three columns, while 3 is
    // outside.
    EXPECT_TRUE(drawer.HitTest(nullptr, 2.9, 3.5));
    EXPECT_FALSE(drawer.HitTest(nullptr, 3, 0));
    EXPECT_FALSE(drawer.HitTest(nullptr, -0.5 - 1, 0));
    // Alpha counts as well as the area. Inside the rectangle, a colour with alpha 7F is not hit.
    drawer.argb = 0x7FFFFFFF;
    EXPECT_FALSE(drawer.HitTest(nullptr, 1, 1));
}

TEST(SpritePaint, RectangleSpriteDrawsOnlyOnceStyled) {
    ZGLSpriteRectangle sprite;
    // The drawer is made by the first call that styles the sprite, so a plain new sprite has none.
    EXPECT_EQ(nullptr, sprite.GetDrawer());
    sprite.SetRectangleColor(0xFF00FF00);
    auto* drawer = SSystem::DynamicCast<ZGLSpriteRectangle::ZGLRectDrawer>(sprite.GetDrawer());
    ASSERT_NE(nullptr, drawer);
    EXPECT_EQ(0, drawer->width);
    SpritePainter painter;
    sprite.Paint(&painter, nullptr, -1);
    ASSERT_EQ(1u, painter.fills.size());  // a 0 x 0 fill draws nothing
    EXPECT_EQ(0, painter.fills[0].width);
    sprite.SetRectangleSize(6, 2);
    // The second setter changes the drawer that is already there, which keeps the colour set
    // before.
    EXPECT_EQ(drawer, sprite.GetDrawer());
    EXPECT_EQ(6, drawer->width);
    EXPECT_EQ(0xFF00FF00u, drawer->argb);
    ZGLRect rect;
    ASSERT_TRUE(sprite.GetRectangle(&rect));
    // The sprite has no image, so its rectangle comes from the drawer's size, with inclusive
    // edges: 6 x 2 gives right 5 and bottom 1.
    EXPECT_EQ(5, rect.right);
    EXPECT_EQ(1, rect.bottom);
}

TEST(SpritePaint, BaseDrawerHitTestsTransparentPixels) {
    // The two alphas stand on either side of the limit: 80 is hit and 7F is not.
    const auto alpha = MakeImage(4, 4, 0x80000000);
    sprite_test::SetPixel(alpha.get(), 1, 1, 0x7FFFFFFF);
    const auto keyed = MakeImage(4, 4, 3, formatGray | formatFlagClipping, 8);
    ZGLSpriteDrawer drawer;
    EXPECT_TRUE(drawer.HitTest(alpha.get(), 0.5, 0.5));
    // The fractions are dropped, so (1.5, 1.2) asks for the pixel (1, 1) that was made more
    // transparent.
    EXPECT_FALSE(drawer.HitTest(alpha.get(), 1.5, 1.2));
    // Points beyond the image, on either side, and a missing image all give no hit.
    EXPECT_FALSE(drawer.HitTest(alpha.get(), 4, 0));
    EXPECT_FALSE(drawer.HitTest(alpha.get(), -1, 0));
    EXPECT_FALSE(drawer.HitTest(nullptr, 0, 0));
    Rect r;
    ASSERT_TRUE(drawer.GetDrawRect(&r, alpha.get()));
    EXPECT_EQ(4, r.w);
    if (keyed) {
        ZGLImageBufferInfo info;
        // The clip colour is read from the image itself, so the test does not depend on its value.
        ASSERT_EQ(NBX_SUCCESS, keyed->GetImageInfo(&info));
        sprite_test::SetPixel(keyed.get(), 2, 2, info.colorClip, 1);
        EXPECT_FALSE(drawer.HitTest(keyed.get(), 2, 2));
        // The other pixels still hold 3. They are hit unless 3 happens to be the clip colour, so
        // the expected result is worked out from it.
        EXPECT_EQ(static_cast<u8>(info.colorClip) != 3, drawer.HitTest(keyed.get(), 0, 0));
    }
}

// Integer placements land exactly; a zoomed draw covers the hand-computed
// pixels.
TEST(SpritePaint, PixelsThroughAPaintContext) {
    const auto target = MakeImage(16, 16, 0);
    const auto red = MakeImage(4, 4, 0xFFFF0000);
    ZGLSprite root;
    root.SetPosition(1, 1);
    ZGLSprite child;
    child.SetImage(red.get(), nullptr);
    child.SetPosition(2, 3);
    root.AddChild(&child);
    ZGLPaintContext context;
    ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(target.get(), nullptr, nullptr));
    root.Paint(&context, nullptr, -1);
    // The pixels are read only after the context has finished its drawing.
    ASSERT_EQ(NBX_SUCCESS, context.Finish());
    for (i32 y = 0; y < 16; ++y) {
        for (i32 x = 0; x < 16; ++x) {
            // The offsets add up: (1, 1) of the root and (2, 3) of the child put the 4 x 4 image
            // at x 3 .. 6 and y 4 .. 7.
            const bool inside = x >= 3 && x < 7 && y >= 4 && y < 8;
            // The blend may round the red channel down by one.
            const u32 pixel = PixelAt(target.get(), x, y);
            if (inside)
                ASSERT_TRUE(pixel >> 24 == 0xFF && (pixel >> 16 & 0xFF) >= 0xFE) << x << "," << y;
            else
                ASSERT_EQ(0u, pixel) << x << "," << y;
        }
    }
    // Zoomed 2 x: an 8 x 8 block from (3, 4); edges within a pixel.
    child.SetZoom(2, 2);
    // Each picture gets a fresh, empty target, so pixels of the previous one cannot pass for a
    // result. The context moves to the new target without a detach in between.
    const auto second = MakeImage(16, 16, 0);
    ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(second.get(), nullptr, nullptr));
    root.Paint(&context, nullptr, -1);
    ASSERT_EQ(NBX_SUCCESS, context.Finish());
    // The block covers x 3 .. 10 and y 4 .. 11. The probes lie at least one pixel inside or
    // outside it, so the rounding of a zoomed edge does not matter.
    EXPECT_EQ(0xFFu, PixelAt(second.get(), 4, 5) >> 24);
    EXPECT_EQ(0xFFu, PixelAt(second.get(), 9, 10) >> 24);
    EXPECT_EQ(0u, PixelAt(second.get(), 12, 13));
    EXPECT_EQ(0u, PixelAt(second.get(), 1, 2));
    // Turned by 90 degrees about its corner at (10, 2): (u, v) lands on
    // (11 - v, 3 + u), so the picture covers x 7 .. 10 and y 3 .. 6.
    child.SetZoom(1, 1);
    child.SetPosition(10, 2);
    child.SetRotation(90);
    const auto third = MakeImage(16, 16, 0);
    ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(third.get(), nullptr, nullptr));
    root.Paint(&context, nullptr, -1);
    ASSERT_EQ(NBX_SUCCESS, context.Finish());
    // By the mapping above, (8, 4) shows the source pixel (1, 3) and (9, 5) shows (2, 2).
    EXPECT_EQ(0xFFu, PixelAt(third.get(), 8, 4) >> 24);
    EXPECT_EQ(0xFFu, PixelAt(third.get(), 9, 5) >> 24);
    // There is one probe on each of the four sides, two pixels off the edge of the turned picture.
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{12, 5}, std::pair{9, 1}, std::pair{9, 8}})
        EXPECT_EQ(0u, PixelAt(third.get(), x, y)) << x << "," << y;
    // The later targets are declared after the context and so are destroyed before it. Detaching
    // here keeps the context from holding an image that is gone.
    ASSERT_EQ(NBX_SUCCESS, context.DetachTargetImage());
    root.DetachChild(&child);
}

}  // namespace
}  // namespace sprite_paint_test
