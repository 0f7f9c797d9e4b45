// The standard view producer: fitting the view into the client area, the
// conversions, its render contexts (the stereo pair, the scaled copy into
// the client image, the direct context) and a whole frame with the
// exterior frame painted around a letterboxed view.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/window/core/abstract_window.h"
#include "graphics/window/core/view_framework.h"
#include "graphics/window/core/window_listeners.h"
#include "render3d/window/standard_window_producer.h"

namespace ZerovaGL {
namespace {

bool SameRect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The smaller of the two ratios sets the scale and the rest is split into equal bars. For 640x480
// in 1280x720 the ratios are 2 and 1.5, so the view becomes 960x720 with (1280 - 960) / 2 = 160 on
// the left. An odd remainder rounds down: (321 - 160) / 2 gives 80.
TEST(StandardProducer, FitsTheViewKeepingItsAspect) {
    struct Case {
        i32 w, h, cw, ch;
        Rect expected;
    } cases[] = {
        {640, 480, 1280, 720, {160, 0, 960, 720}}, {640, 480, 640, 960, {0, 240, 640, 480}},
        {640, 480, 640, 480, {0, 0, 640, 480}},    {160, 120, 321, 120, {80, 0, 160, 120}},
        {0, 480, 300, 200, {0, 0, 300, 200}},  // no view yet: the whole client
    };
    for (const Case& c : cases) {
        const Rect r = ZGLQuarnVKS3WindowProducer::FitView(c.w, c.h, c.cw, c.ch);
        EXPECT_TRUE(SameRect(r, c.expected))
            << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch << ": " << r.x << "," << r.y
            << "," << r.w << "," << r.h;
    }
}

// Conversion uses the fitted rectangle: scale 1.5 and offset 160 take view x 320 to 160 + 480 =
// 640 and y 240 to 360. ClientToView must undo this exactly.
TEST(StandardProducer, ViewAndClientCoordinates) {
    ZGLQuarnVKS3WindowProducer producer;
    producer.SetViewSize(nullptr, 640, 480);
    producer.SetClientSize(nullptr, 1280, 720);
    Rect view;
    producer.GetViewRect(&view);
    EXPECT_TRUE(SameRect(view, {160, 0, 960, 720}));
    Vector2D p{320, 240};
    producer.ViewToClient(&p);
    EXPECT_EQ(p.x, 640);
    EXPECT_EQ(p.y, 360);
    producer.ClientToView(&p);
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 240);
    i32 aspect[2];
    producer.GetAspectSize(&aspect);
    // The aspect size is the view's own size, not the fitted 960x720.
    EXPECT_EQ(aspect[0], 640);
    EXPECT_EQ(aspect[1], 480);
    EXPECT_TRUE(producer.IsSupportedStereoDisplayMode(nullptr, u""));
    EXPECT_FALSE(producer.IsSupportedStereoDisplayMode(nullptr, u"AnaglyphView"));
    EXPECT_EQ(producer.GetProducerFlags(), 1u);
    EXPECT_STREQ(producer.GetRenderer().GetClassName(),
                 "ZerovaGL::ZGLQuarnVKS3WindowProducer::StandardRenderer");
}

// Reads one pixel of an image with 32 bits per pixel. The pitch is a byte count, as it steps a
// byte pointer from row to row. The result is 0 when the lock yields no memory.
u32 PixelOf(ZGLImageObject* image, i32 x, i32 y) {
    ZGLImageBufferInfo info;
    u8* p = image->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    u32 v = 0;
    if (p)
        std::memcpy(&v, p + y * info.pitchLine + 4 * x, 4);
    (void)image->UnlockBuffer(ZGLImageObject::lockRead);
    // Drops the top byte, so callers compare colour without alpha: 0xFF00FF00 reads as 0x00FF00.
    return v & 0xFFFFFF;
}

TEST(StandardProducer, AViewOfAnotherSizeIsScaledIntoTheClientImage) {
    ZGLQuarnVKS3WindowProducer producer;
    producer.SetViewSize(nullptr, 40, 30);
    // The height ratio of 1 limits the fit, so the view keeps its size and only moves 40 pixels to
    // the right.
    producer.SetClientSize(nullptr, 120, 30);  // view (40, 0, 40, 30)
    // With no target images given, the producer hands out its own renderer.
    ZGLPaintContextInterface* context =
        producer.GetRenderContext(nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(context, &producer.GetRenderer());
    ASSERT_EQ(context->FillClearTarget(0xFF0000FF, 1), 0);
    ASSERT_EQ(context->FillRectangle(0, 0, 20, 30, 0xFF00FF00, 0, 0), 0);
    // The client image is read only after this release, which ends the drawing.
    producer.ReleaseRenderContext(nullptr, context, 1);
    EXPECT_EQ(producer.PresentedImage(), producer.GetClientImage());
    ZGLImageObject* client = producer.GetClientImage();
    // Client x 45 is view x 5, inside the green 20 pixels; client x 75 is view x 35, where the
    // blue clear still shows. The bars cover x 0 to 39 and 80 to 119.
    EXPECT_EQ(PixelOf(client, 45, 15), 0x00FF00u);  // left half of the view
    EXPECT_EQ(PixelOf(client, 75, 15), 0x0000FFu);  // right half
    EXPECT_EQ(PixelOf(client, 10, 15), 0u);         // the bars stay for the frame
    EXPECT_EQ(PixelOf(client, 110, 15), 0u);
}

TEST(StandardProducer, TwoTargetsMakeAStereoPair) {
    ZGLQuarnVKS3WindowProducer producer;
    ZGLImage first, second;
    ASSERT_EQ(first.CreateImage(8, 8, formatRGB, 32, 0, 1, 0), 0);
    ASSERT_EQ(second.CreateImage(8, 8, formatRGB, 32, 0, 1, 0), 0);
    auto* context = static_cast<S3DRenderContextInterface*>(
        producer.GetRenderContext(nullptr, 1, 0, &first, nullptr, &second, nullptr));
    // The context starts on view 1, the second target, so view 0 has to be selected before drawing
    // to the first.
    EXPECT_EQ(context->CurrentParallaxView(), 1);
    EXPECT_EQ(context->GetTargetImage(), &second);
    ASSERT_EQ(context->SelectParallaxView(0), 0);
    EXPECT_EQ(context->GetTargetImage(), &first);
    // Each view is cleared in its own colour, so a clear that reached the wrong target would show
    // in the pixels read below.
    ASSERT_EQ(context->FillClearTarget(0xFFFF0000, 1), 0);
    ASSERT_EQ(context->SelectParallaxView(1), 0);
    ASSERT_EQ(context->FillClearTarget(0xFF00FF00, 1), 0);
    producer.ReleaseRenderContext(nullptr, context, 1);
    EXPECT_EQ(PixelOf(&first, 3, 3), 0xFF0000u);
    EXPECT_EQ(PixelOf(&second, 3, 3), 0x00FF00u);
}

// A window whose client area and view are given.
class Window : public ZGLAbstractWindow {
public:
    // Keeps a plain pointer to the producer and does not own it.
    explicit Window(ZGLQuarnVKS3WindowProducer* producer) : producer(producer) {}
    NBXError CaptureMouse(i32) override { return NBX_FAILURE; }
    NBXError ReleaseMouse(i32) override { return NBX_FAILURE; }
    ZGLPaintContextInterface* GetRenderContext() override { return nullptr; }
    void ReleaseRenderContext(ZGLPaintContextInterface*) override {}
    i32 GetViewProducerStatus() override { return 0; }
    void* GetWindowHandle() override { return nullptr; }
    // The one override here with real content: the view rectangle comes from the producer and the
    // client area from the size of its client image, so both follow the sizes set on the producer.
    NBXError GetInternalDisplayPosition(Rect* client, Rect* view) override {
        producer->GetViewRect(view);
        ZGLImageBufferInfo info;
        (void)producer->GetClientImage()->GetImageInfo(&info);
        *client = {0, 0, info.width, info.height};
        return NBX_SUCCESS;
    }
    ZGLQuarnVKS3WindowProducer* producer;
};

// Paints in view coordinates and knows nothing of the bars: white everywhere, then a red rectangle
// 20 wide and 10 high at (10, 10).
struct Scene : ZGLPaintInterface {
    void OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface* context) override {
        (void)context->FillClearTarget(0xFFFFFFFF, 0);
        (void)context->FillRectangle(10, 10, 20, 10, 0xFFFF0000, 0, 0);
    }
};

TEST(StandardProducer, AFrameIsLetterboxedInTheExteriorColour) {
    RegisterStandardWindowProducer();
    auto* producer = new ZGLQuarnVKS3WindowProducer;
    // The framework gets the producer by pointer and the test never deletes it. Window and scene
    // are declared later, so they are destroyed before the framework.
    ZGLWindowViewFramework framework(producer);
    producer->SetViewSize(nullptr, 40, 30);
    // Here the width limits the fit at scale 1, and (60 - 30) / 2 = 15 rows are left above and
    // below.
    producer->SetClientSize(nullptr, 40, 60);  // view (0, 15, 40, 30)
    framework.SetExteriorBackgroundFrame(ZGLWindowViewFramework::exteriorFillColor, 0x123456,
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
    Window window(producer);
    Scene scene;
    framework.Render(&window, &scene, nullptr, nullptr, nullptr);
    ZGLImageObject* shown = producer->PresentedImage();
    // Positions are in client coordinates. Rows 0 to 14 and 45 to 59 are bars; (15, 30) is view
    // point (15, 15), inside the red rectangle.
    EXPECT_EQ(PixelOf(shown, 20, 5), 0x123456u);   // upper bar
    EXPECT_EQ(PixelOf(shown, 20, 55), 0x123456u);  // under bar
    EXPECT_EQ(PixelOf(shown, 5, 20), 0xFFFFFFu);   // the view's white
    EXPECT_EQ(PixelOf(shown, 15, 30), 0xFF0000u);  // its red rectangle at (10, 10)
}

}  // namespace
}  // namespace ZerovaGL
