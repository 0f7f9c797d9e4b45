/*
 * Drives the GDI display methods against a real window and judges them by the pixels that reach
 * the screen. Fill makes one-colour views, Present composes them into the window, and Shoot
 * captures the result so that At can compare single pixels. The display mode tests draw nothing:
 * one checks clamping and monitor lookup against the primary screen's size, the other replaces the
 * process-wide mode enumeration with a short list and puts it back afterwards.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/tests/support/test_window.h"
#include "graphics/window/display/display_method.h"
#include "graphics/window/display/display_mode.h"
#include "testing/png_writer.h"
#include "testing/ui_driver.h"

namespace {

using namespace ZerovaGL;
using window_testing::TestWindow;
using window_testing::TestWindowLink;

// A one-colour 32-bit view.
void Fill(ZGLImage& image, int width, int height, u32 colour) {
    // The ASSERT macros return from the function they stand in, which is why Fill returns void. A
    // failure here ends Fill, and the calling test still goes on.
    ASSERT_EQ(image.CreateImage(width, height, formatARGB, 32, 0, 1, 0), NBX_SUCCESS);
    ZGLImageBufferInfo info;
    u8* pixels = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(pixels, nullptr);
    // Rows are found through pitchLine, since an image may use more bytes for a line than width *
    // 4.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(pixels + y * info.pitchLine + x * 4, &colour, 4);
    ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), NBX_SUCCESS);
}

// The window as it is on the screen; also kept as a PNG in the folder
// NBX_SCREENSHOT_DIR names, when set, for a look at a failure.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<u8> rgba;
    // {R, G, B} at (x, y).
    std::vector<int> At(int x, int y) const {
        // Four bytes per pixel without padding: (5, 1) in a 32 pixel wide shot starts at (32 + 5)
        // * 4 = 148. The coordinates must lie inside the shot, as nothing is checked here.
        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};
Screenshot Shoot(HWND window, const char* name) {
    Screenshot shot;
    // GDI batches drawing calls per thread. Without the flush the capture could run before the
    // last Present has been carried out.
    GdiFlush();
    EXPECT_TRUE(nbx_test::Capture(window, shot.width, shot.height, shot.rgba));
    const char* folder = std::getenv("NBX_SCREENSHOT_DIR");
    if (folder && !shot.rgba.empty()) {
        const std::vector<u8> png = nbx_test::EncodePng(shot.width, shot.height, shot.rgba);
        const std::string path = std::string(folder) + "/" + name + ".png";
        // Binary mode keeps the runtime from turning newline bytes inside the PNG into two bytes.
        // A file that cannot be opened is passed over, so the picture is an extra and does not
        // decide the test.
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), file);
            std::fclose(file);
        }
    }
    return shot;
}

TEST(GDIDisplayMethods, AnaglyphOfWhiteAndBlackOnTheScreen) {
    TestWindow window(50, 60, 64, 48);
    ASSERT_NE(window.Handle(), nullptr);
    TestWindowLink link;
    ZGLImage white, black;
    Fill(white, 64, 48, 0xFFFFFFFFu);
    Fill(black, 64, 48, 0xFF000000u);
    ZGLAnaglyphGDIDisplayMethod method;
    // An id that belongs to another method is refused with -1; the method's own id returns 0.
    EXPECT_EQ(method.SetMode(window.AsWindow(), u"InterleavedView", 0), -1);
    EXPECT_EQ(method.SetMode(window.AsWindow(), kAnaglyphViewId, 5), 0);
    EXPECT_TRUE(method.IsSupported(window.AsWindow(), kAnaglyphViewId));
    method.Resize(window.AsWindow(), 64, 48);
    ASSERT_EQ(method.Present(window.AsWindow(), &white, &black), 0);
    const Screenshot shot = Shoot(window.Handle(), "anaglyph");
    ASSERT_EQ(shot.width, 64);
    // Red is taken from the black second view and is 0, green from the white first view and is
    // 255, blue is the mean of both, (255 + 0) >> 1 = 127. The far corner below shows that the
    // whole client area was drawn.
    EXPECT_EQ(shot.At(0, 0), (std::vector<int>{0, 255, 127}));
    EXPECT_EQ(shot.At(63, 47), (std::vector<int>{0, 255, 127}));
    // Without a second view the first goes out unchanged.
    ASSERT_EQ(method.Present(window.AsWindow(), &white, nullptr), 0);
    EXPECT_EQ(Shoot(window.Handle(), "anaglyph_mono").At(10, 10),
              (std::vector<int>{255, 255, 255}));
    // A view that cannot be locked skips the frame: the window keeps what it
    // showed.
    ZGLImage empty;
    // Either view can be the one that fails, so both places are tried. The white left by the mono
    // frame would be replaced if a skipped frame drew anything.
    EXPECT_EQ(method.Present(window.AsWindow(), &white, &empty), 1);
    EXPECT_EQ(method.Present(window.AsWindow(), &empty, &black), 1);
    EXPECT_EQ(Shoot(window.Handle(), "anaglyph_skipped").At(10, 10),
              (std::vector<int>{255, 255, 255}));
}

TEST(GDIDisplayMethods, InterleavedLinesFollowTheWindowsParity) {
    // Client origin at an odd y: parity 2, line 0 from the second view.
    TestWindow window(40, 51, 32, 16);
    ASSERT_NE(window.Handle(), nullptr);
    TestWindowLink link;
    ZGLImage red, blue;
    Fill(red, 32, 16, 0xFFFF0000u);
    Fill(blue, 32, 16, 0xFF0000FFu);
    ZGLInterleavedGDIDisplayMethod method;
    method.Resize(window.AsWindow(), 32, 16);
    method.OnWindowMoved(window.AsWindow());
    EXPECT_EQ(method.GetParity(), 2);
    // The change of parity posts one update, because the picture on the screen now has its lines
    // assigned the wrong way round. The second move below brings the count to 2.
    EXPECT_EQ(window.UpdatesPosted(), 1);
    ASSERT_EQ(method.Present(window.AsWindow(), &red, &blue), 0);
    Screenshot shot = Shoot(window.Handle(), "interleaved_odd_y");
    EXPECT_EQ(shot.At(5, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(shot.At(5, 1), (std::vector<int>{255, 0, 0}));

    // One pixel down: the parity flips and the views change lines.
    SetWindowPos(window.Handle(), nullptr, 40, 52, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    method.OnWindowMoved(window.AsWindow());
    EXPECT_EQ(method.GetParity(), 0);
    EXPECT_EQ(window.UpdatesPosted(), 2);
    ASSERT_EQ(method.Present(window.AsWindow(), &red, &blue), 0);
    shot = Shoot(window.Handle(), "interleaved_even_y");
    EXPECT_EQ(shot.At(5, 0), (std::vector<int>{255, 0, 0}));

    // Column mode at an even x: even columns from the first view.
    EXPECT_EQ(method.SetMode(window.AsWindow(), kInterleavedViewId, 1), 0);
    EXPECT_EQ(method.GetParameter(), 1u);
    ASSERT_EQ(method.Present(window.AsWindow(), &red, &blue), 0);
    shot = Shoot(window.Handle(), "interleaved_columns");
    EXPECT_EQ(shot.At(4, 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(shot.At(5, 3), (std::vector<int>{0, 0, 255}));
    // The same parameter again changes nothing; only the low 32 bits count
    // when the 64-bit value differs.
    EXPECT_EQ(method.SetMode(window.AsWindow(), kInterleavedViewId, 1), 0);
    // The low half of this value is 0, so the stored parameter goes from 1 to 0. The i64 is needed
    // because shifting a 32-bit int by 32 is undefined.
    EXPECT_EQ(method.SetMode(window.AsWindow(), kInterleavedViewId, (i64{1} << 32) | 0), 0);
    EXPECT_EQ(method.GetParameter(), 0u);
}

TEST(DisplayModeObject, ClampToTheVirtualScreen) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    ZGLDisplayMode mode;
    // The right edge would lie 200 pixels outside, so the window is moved and keeps its size: on a
    // 1920 wide screen x goes from 1820 to 1620.
    Point position{screenWidth - 100, 10};
    Size size{300, 200};
    mode.ClampToMonitor(&position, &size, true);
    EXPECT_EQ(position.x, screenWidth - 300);
    EXPECT_EQ(size.width, 300);
    position = {100, screenHeight - 50};
    // Too wide by 80, so moving is not enough: the width is cut to the screen's and x becomes 0.
    // The height fits, so y just moves up by 50.
    size = {screenWidth + 80, 100};
    mode.ClampToMonitor(&position, &size, false);
    EXPECT_EQ(position.x, 0);
    EXPECT_EQ(position.y, screenHeight - 100);
    EXPECT_EQ(size.width, screenWidth);

    SSystem::SString device;
    void* monitor = nullptr;
    const Rect rect{10, 10, 100, 100};
    // The device name found for the rectangle is fed to the lookup by name, so the two functions
    // check each other without a fixed monitor name.
    ASSERT_NE(mode.FindMonitorDevice(device, &rect, &monitor), nullptr);
    Rect whole, work;
    ASSERT_EQ(mode.FindMonitorByName(device.GetText(), &whole, &work, nullptr), NBX_SUCCESS);
    EXPECT_EQ(whole.w, screenWidth);
    EXPECT_EQ(mode.FindMonitorByName(u"\\\\.\\NO_SUCH_DISPLAY", &whole, &work, nullptr),
              NBX_FAILURE);
}

TEST(DisplayModeObject, FindsAModeInAFakeList) {
    // The call table is shared by the whole process. Restoring it in a destructor covers an early
    // return too, so later tests do not see the fake list.
    struct Restore {
        ZGLDisplayModeCalls saved = zglDisplayModeCalls();
        ~Restore() { zglDisplayModeCalls() = saved; }
    } restore;
    zglDisplayModeCalls().enumMode = [](const char16_t*, u32 index, ZGLModeEntry* out) {
        static const ZGLModeEntry modes[] = {{1024, 768, 32, 60}, {800, 600, 16, 60}};
        // Returning false past the second entry is what ends the enumeration.
        if (index >= 2)
            return false;
        *out = modes[index];
        return true;
    };
    ZGLDisplayMode mode;
    // 1024x768 is merely large enough, level 1. 800x600 then fits exactly but has 16 bits instead
    // of 32, which gives level 2 and makes it the chosen mode.
    EXPECT_EQ(mode.FindDisplayMode(800, 600, 32, 60, nullptr), 2);
    DEVMODEW chosen;
    // The chosen mode is copied out as bytes into a real DEVMODEW before its fields are read.
    std::memcpy(&chosen, mode.chosenMode, sizeof chosen);
    EXPECT_EQ(chosen.dmBitsPerPel, 16u);
    EXPECT_EQ(chosen.dmPelsWidth, 800u);
    EXPECT_EQ(chosen.dmFields, 0x7C0000u);
    // Finding a mode does not count as changing the display settings.
    EXPECT_FALSE(mode.IsDisplaySettingsChanged());
}

}  // namespace
