// One frame of the view framework: the paint passes (two for a stereo
// producer, with the sides selected around them), the exterior frame's
// bars, their fills and tiles, and the tile geometry on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/object/smart_image.h"
#include "graphics/tests/support/fake_view_producer.h"
#include "graphics/window/core/abstract_window.h"
#include "graphics/window/core/exterior_frame.h"
#include "graphics/window/core/view_framework.h"
#include "graphics/window/core/window_listeners.h"

namespace view_framework_test {
namespace {

using namespace ZerovaGL;

std::vector<std::string> calls;

// A painter that writes what it is asked to do.
const ZGLViewFramePainter kRecorder = {
    [](ZGLPaintContextInterface*, i32 side) { calls.push_back("side " + std::to_string(side)); },
    [](ZGLPaintContextInterface*) { calls.push_back("reset"); },
    [](ZGLPaintContextInterface*, const Rect& r, u32 rgb) {
        calls.push_back("fill " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                        std::to_string(r.w) + "," + std::to_string(r.h) + " " +
                        std::to_string(rgb));
    },
    [](ZGLPaintContextInterface*, ZGLImageObject*, double x, double y, double scale) {
        calls.push_back("tile " + std::to_string(x) + "," + std::to_string(y) + " x" +
                        std::to_string(scale));
    },
};

class Window : public ZGLAbstractWindow {
public:
    NBXError CaptureMouse(i32) override { return NBX_FAILURE; }
    NBXError ReleaseMouse(i32) override { return NBX_FAILURE; }
    ZGLPaintContextInterface* GetRenderContext() override { return nullptr; }
    void ReleaseRenderContext(ZGLPaintContextInterface*) override {}
    i32 GetViewProducerStatus() override { return 0; }
    void* GetWindowHandle() override { return nullptr; }
    NBXError GetInternalDisplayPosition(Rect* client, Rect* view) override {
        *client = {0, 0, clientWidth, clientHeight};
        *view = viewRect;
        return NBX_SUCCESS;
    }
    i32 clientWidth = 100;
    i32 clientHeight = 50;
    Rect viewRect{20, 0, 60, 50};
};

class Producer : public window_testing::FakeViewProducer {
public:
    bool IsStereo() override { return stereo; }
    ZGLPaintContextInterface* GetDirectRenderContext(ZGLAbstractWindow*, i32, u32, ZGLImageObject*,
                                                     ZGLImageObject*, ZGLImageObject*,
                                                     ZGLImageObject*) override {
        return Context();
    }
    bool stereo = false;
};

struct Listener : ZGLPaintInterface {
    explicit Listener(const char* name) : name(name) {}
    void OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface*) override { calls.push_back(name); }
    std::string name;
};

struct PainterInstalled {
    PainterInstalled() {
        calls.clear();
        zglSetViewFramePainter(&kRecorder);
    }
    ~PainterInstalled() { zglSetViewFramePainter(nullptr); }
};

TEST(ViewFramework, OnePassForMonoTwoSidesForStereo) {
    PainterInstalled installed;
    for (bool stereo : {false, true}) {
        calls.clear();
        auto* producer = new Producer;
        producer->stereo = stereo;
        ZGLWindowViewFramework framework(producer);
        Window window;
        window.viewRect = {0, 0, 100, 50};  // no bars
        Listener paint("paint"), direct("direct");
        framework.Render(&window, &paint, &direct, nullptr, nullptr);
        const std::vector<std::string> mono = {"side -1", "reset", "paint",
                                               "side -1", "reset", "direct"};
        const std::vector<std::string> both = {"side 0", "reset",  "paint",  "side 1",
                                               "reset",  "paint",  "side 0", "reset",
                                               "direct", "side 1", "reset",  "direct"};
        EXPECT_EQ(calls, stereo ? both : mono);
    }
}

TEST(ViewFramework, WithoutPainterTheListenersRunOnce) {
    calls.clear();
    ZGLWindowViewFramework framework(new Producer);
    Window window;
    Listener paint("paint"), direct("direct");
    framework.Render(&window, &paint, &direct, nullptr, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"paint", "direct"}));
}

TEST(ViewFramework, ExteriorBarsAreFilledThenTiledBeforeTheDirectListener) {
    PainterInstalled installed;
    ZGLWindowViewFramework framework(new Producer);
    ZGLSmartImage tile, right;
    ASSERT_EQ(tile.CreateImage(8, 8, formatRGB, 32, 0, 1, 0), 0);
    ASSERT_EQ(right.CreateImage(64, 64, formatRGB, 32, 0, 1, 0), 0);
    framework.SetExteriorBackgroundFrame(
        ZGLWindowViewFramework::exteriorFillColor | ZGLWindowViewFramework::exteriorStretch,
        0x123456, &tile, nullptr, &right, nullptr, nullptr);
    Window window;  // view 60 x 50 at x 20 in 100 x 50: a left and a right bar
    Listener direct("direct");
    framework.Render(&window, nullptr, &direct, nullptr, nullptr);
    // Left bar: the tile scaled to 50 / 8, aligned to its right edge at 20;
    // right bar: its own image scaled to 50 / 64, from its left edge.
    const std::vector<std::string> expected = {
        "side -1",
        "reset",
        "fill 0,0,20,50 1193046",
        "tile -30.000000,0.000000 x6.250000",
        "fill 80,0,20,50 1193046",
        "tile 80.000000,0.000000 x0.781250",
        "direct",
    };
    EXPECT_EQ(calls, expected);
}

TEST(ExteriorFrame, BarsOfALetterboxedView) {
    struct Case {
        Rect view;
        i32 cw, ch;
        std::vector<ZGLExteriorBar> bars;
    } cases[] = {
        {{160, 0, 960, 720}, 1280, 720, {ZGLExteriorBar::kLeft, ZGLExteriorBar::kRight}},
        {{0, 240, 640, 480}, 640, 960, {ZGLExteriorBar::kUpper, ZGLExteriorBar::kUnder}},
        {{0, 0, 640, 480}, 640, 480, {}},
    };
    for (const Case& c : cases) {
        ZGLExteriorBarArea out[4];
        const u32 n = zglExteriorBars(c.view, c.cw, c.ch, out);
        ASSERT_EQ(n, c.bars.size());
        for (u32 i = 0; i < n; ++i)
            EXPECT_EQ(out[i].bar, c.bars[i]);
    }
    ZGLExteriorBarArea out[4];
    ASSERT_EQ(zglExteriorBars({0, 240, 640, 480}, 640, 960, out), 2u);
    EXPECT_EQ(out[0].x0, 0);
    EXPECT_EQ(out[0].y1, 240);
    EXPECT_EQ(out[1].y0, 720);
    EXPECT_EQ(out[1].y1, 960);
}

TEST(ExteriorFrame, TilesCoverTheBarFromTheirAnchor) {
    std::vector<std::pair<double, double>> at;
    auto record = [&](double x, double y) { at.emplace_back(x, y); };
    // A right bar of 100 x 480 with a 64 x 64 image, stretched: one tile of
    // 480 x 480 at the bar's left edge.
    const ZGLExteriorBarArea right{ZGLExteriorBar::kRight, 540, 0, 640, 480};
    const double scale = zglExteriorTileScale(right, 64, 64, true);
    EXPECT_EQ(scale, 7.5);
    EXPECT_EQ(zglForEachExteriorTile(right, 64, 64, scale, record), 1u);
    EXPECT_EQ(at, (std::vector<std::pair<double, double>>{{540, 0}}));
    // An upper bar, not stretched, tiles up from its bottom edge.
    at.clear();
    const ZGLExteriorBarArea upper{ZGLExteriorBar::kUpper, 0, 0, 10, 20};
    EXPECT_EQ(zglExteriorTileScale(upper, 8, 8, false), 1.0);
    EXPECT_EQ(zglForEachExteriorTile(upper, 8, 8, 1.0, record), 6u);
    EXPECT_EQ(at.front(), (std::pair<double, double>{0, -4}));
    EXPECT_EQ(at.back(), (std::pair<double, double>{8, 12}));
}

// A tile under 0.1 pixel would never reach the bar's end: such bars draw
// nothing rather than loop (a client height or view width of 0 with
// stretching, an empty image).
TEST(ExteriorFrame, VanishingTilesDrawNothing) {
    u64 drawn = 0;
    auto count = [&](double, double) { ++drawn; };
    const ZGLExteriorBarArea flat{ZGLExteriorBar::kLeft, 0, 0, 100, 0};
    EXPECT_EQ(zglForEachExteriorTile(flat, 64, 64, zglExteriorTileScale(flat, 64, 64, true), count),
              0u);
    const ZGLExteriorBarArea bar{ZGLExteriorBar::kRight, 0, 0, 100, 480};
    EXPECT_EQ(zglForEachExteriorTile(bar, 0, 0, zglExteriorTileScale(bar, 0, 0, true), count), 0u);
    EXPECT_EQ(zglForEachExteriorTile(bar, 64, 64, 0.001, count), 0u);
    EXPECT_EQ(drawn, 0u);
}

}  // namespace
}  // namespace view_framework_test
