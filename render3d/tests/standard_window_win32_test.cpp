// An engine window with the standard producer on the screen: a software
// 3-D scene drawn into its view, letterboxed in the exterior colour when
// the client area is wider than the view.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/window/core/window_win32.h"
#include "graphics/window/display/display_method_producer.h"
#include "graphics/window/input/frame_pacing.h"
#include "render3d/material.h"
#include "render3d/render_context_interface.h"
#include "render3d/window/standard_window_producer.h"
#include "testing/png_writer.h"
#include "testing/ui_driver.h"

namespace {

using namespace ZerovaGL;

// White ground, a red rectangle (2-D) and a green quad (3-D) in front of
// the camera, covering 64 x 64 pixels around the view's centre.
struct Scene : ZGLPaintInterface {
    void OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface* paint) override {
        (void)paint->FillClearTarget(0xFFFFFFFF, 0);
        (void)paint->FillRectangle(4, 4, 20, 10, 0xFFFF0000, 0, 0);
        auto* context = static_cast<S3DRenderContextInterface*>(
            paint->DynamicCast(&S3DRenderContextInterface::classInfo));
        if (!context)
            return;
        const S3DProjectionScreen screen{80, 60, 160};
        (void)context->SetProjectionScreen(&screen, 1.0);
        S3DSurfaceAttribute surface;
        surface.colorBase = {0, 0x00FF00};  // multiplier 0, additive green
        material.SetSurfaceAttribute(surface);
        const float positions[16] = {-20, -20, 100, 0, 20,  -20, 100, 0,
                                     20,  20,  100, 0, -20, 20,  100, 0};
        const u32 indices[6] = {0, 1, 2, 0, 2, 3};
        drawn = context->GetRenderBufferInterface()->AddIndexedTriangleList(
            &material, 0, 2, 4, positions, nullptr, nullptr, nullptr, indices);
    }
    S3DMaterial material;
    NBXError drawn = 1;
};

// The window's pixels; At reads them in client coordinates.
struct Shot {
    int width = 0, height = 0;
    POINT client{};  // the client area's origin in the capture
    std::vector<u8> rgba;
    u32 At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y + client.y) * width + x + client.x) * 4;
        return u32{rgba[i]} << 16 | u32{rgba[i + 1]} << 8 | rgba[i + 2];
    }
};

Shot Shoot(HWND window) {
    Shot shot;
    RECT outer{};
    GetWindowRect(window, &outer);
    ClientToScreen(window, &shot.client);
    shot.client.x -= outer.left;
    shot.client.y -= outer.top;
    GdiFlush();
    EXPECT_TRUE(nbx_test::Capture(window, shot.width, shot.height, shot.rgba));
    if (const char* folder = std::getenv("NBX_SCREENSHOT_DIR"); folder && !shot.rgba.empty()) {
        const std::vector<u8> png = nbx_test::EncodePng(shot.width, shot.height, shot.rgba);
        if (FILE* file = std::fopen((std::string(folder) + "/letterbox.png").c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), file);
            std::fclose(file);
        }
    }
    return shot;
}

TEST(StandardWindow, AThreeDSceneShowsLetterboxedInTheExteriorColour) {
    RegisterStandardWindowProducer();
    ZGLWindow window;
    auto* producer = nbxCast<ZGLQuarnVKS3WindowProducer>(window.GetViewProducer());
    ASSERT_NE(producer, nullptr);
    Scene scene;
    window.SetOptionalFlags(ZGLWindowConstants::flagVariableWindowSize);
    ASSERT_EQ(window.CreateDisplay(u"scene", 0, 160, 120, 0, 0), NBX_SUCCESS);
    window.SetPaintInterface(&scene);
    (void)window.SetExteriorBackgroundFrame(ZGLWindowViewFramework::exteriorFillColor, 0x2040C0,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    HWND hwnd = window_win32::AsHwnd(window.GetWindowHandle());
    // Twice as wide a client area: bars of 80 pixels left and right.
    struct Widen {
        HWND hwnd;
    } widen{hwnd};
    (void)window.CallMethodOnUIThread(
        [](ZGLGenericWindow*, void* data) -> i32 {
            HWND h = static_cast<Widen*>(data)->hwnd;
            RECT outer{}, inner{};
            GetWindowRect(h, &outer);
            GetClientRect(h, &inner);
            MoveWindow(h, outer.left, outer.top, outer.right - outer.left + 160,
                       outer.bottom - outer.top, TRUE);
            return 0;
        },
        &widen);
    Rect view;
    producer->GetViewRect(&view);
    EXPECT_EQ(view.x, 80);
    EXPECT_EQ(view.w, 160);
    // The update waits 100 ms for the UI thread's paint; a loaded machine
    // may take longer, and the frame then shows later. So the window is
    // updated until its frame shows the wider layout, for at most 10 s.
    Shot shot;
    for (int attempt = 0; attempt < 100; ++attempt) {
        UpdateParameter record{};
        ASSERT_EQ(window.UpdateWindow(&record), NBX_SUCCESS);
        shot = Shoot(hwnd);
        const bool whole = shot.width >= shot.client.x + 320 &&
                           shot.height >= shot.client.y + 120 &&
                           shot.rgba.size() == size_t(shot.width) * shot.height * 4;
        if (whole && shot.At(20, 60) == 0x2040C0u && shot.At(80 + 80, 60) == 0x00FF00u)
            break;
        Sleep(100);
    }
    EXPECT_EQ(scene.drawn, NBX_SUCCESS);
    window.SetPaintInterface(nullptr);
    ASSERT_GE(shot.width, shot.client.x + 320);
    ASSERT_GE(shot.height, shot.client.y + 120);
    ASSERT_EQ(shot.rgba.size(), size_t(shot.width) * shot.height * 4);
    EXPECT_EQ(shot.At(20, 60), 0x2040C0u);         // left bar
    EXPECT_EQ(shot.At(300, 60), 0x2040C0u);        // right bar
    EXPECT_EQ(shot.At(80 + 150, 110), 0xFFFFFFu);  // the view's ground
    EXPECT_EQ(shot.At(80 + 10, 8), 0xFF0000u);     // its rectangle
    EXPECT_EQ(shot.At(80 + 80, 60), 0x00FF00u);    // the quad at the centre
    EXPECT_EQ(window.CloseDisplay(), NBX_SUCCESS);
}

struct SidePainter : ZGLPaintInterface {
    void OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface* paint) override {
        auto* context = static_cast<S3DRenderContextInterface*>(
            paint->DynamicCast(&S3DRenderContextInterface::classInfo));
        sides.push_back(context ? context->CurrentParallaxView() : -9);
    }
    std::vector<i32> sides;
};

TEST(StandardWindow, AnaglyphWrapsTheStandardProducerAndMonoViewUnwrapsIt) {
    RegisterStandardWindowProducer();
    ZGLWindow window;
    ZGLWindowViewProducer* standard = window.GetViewProducer();
    ASSERT_NE(nbxCast<ZGLQuarnVKS3WindowProducer>(standard), nullptr);
    ASSERT_EQ(window.CreateDisplay(u"stereo", 0, 160, 120, 0, 0), NBX_SUCCESS);
    EXPECT_EQ(window.SetStereoDisplayMode(u"AnaglyphView", 0), NBX_SUCCESS);
    auto* wrapper = nbxCast<ZGLWindowDisplayMethodProducer>(window.GetViewProducer());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetInnerProducer(), standard);
    // A stereo frame paints side 0, then side 1.
    SidePainter painter;
    window.SetPaintInterface(&painter);
    UpdateParameter record{};
    ASSERT_EQ(window.UpdateWindow(&record), NBX_SUCCESS);
    window.SetPaintInterface(nullptr);
    ASSERT_GE(painter.sides.size(), 2u);
    EXPECT_EQ(painter.sides[painter.sides.size() - 2], 0);
    EXPECT_EQ(painter.sides.back(), 1);
    EXPECT_EQ(window.SetStereoDisplayMode(u"MonoView", 0), NBX_SUCCESS);
    EXPECT_EQ(window.GetViewProducer(), standard);
    EXPECT_EQ(window.CloseDisplay(), NBX_SUCCESS);
}

}  // namespace
