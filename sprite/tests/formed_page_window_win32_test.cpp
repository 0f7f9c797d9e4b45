// A formed page from a skin package written at test time, shown in a real
// window sprite and clicked with posted mouse messages: the page shows its
// background and buttons, a click sends the button's command up to the
// window's post listener and plays the button's sound, and radio buttons
// joined by their "group" attribute check each other off.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/window/core/window_win32.h"
#include "graphics/window/input/frame_pacing.h"
#include "media/audio_player.h"
#include "media/direct_sound_player.h"
#include "media/tests/frame_index_decoder.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/tests/support/skin_package.h"
#include "sprite/widgets/sprite_formed.h"
#include "sprite/window/window_sprite.h"
#include "testing/eventually.h"
#include "testing/memory_file.h"
#include "testing/ui_driver.h"

namespace {

using namespace ZerovaGL;
using sprite_test::SkinPackage;
using sprite_test::SolidPicture;
using sprite_test::Utf8Bytes;

constexpr u32 kBackground = 0xFF3050A0;
constexpr u32 kNormal = 0xFF20C040;
constexpr u32 kPushed = 0xFFE02020;

const char kSkin[] = R"xml(<skin>
<resource>
  <image id="bg" src="bg.tvq"/>
  <image id="normal" src="normal.tvq"/>
  <image id="pushed" src="pushed.tvq"/>
  <sound id="click" src="click.fidx" way="static"/>
</resource>
<declare_style>
  <style id="push"><normal image="normal"/><pushed image="pushed"/></style>
  <style id="radio"><arrange type="radio"/><normal image="normal"/><pushed image="pushed"/></style>
</declare_style>
<window id="dialog" bg="bg">
  <button id="ok" style="push" x="10" y="10" width="40" height="20" pushed_se="click"/>
  <button id="one" style="radio" x="10" y="50" width="40" height="20"/>
  <button id="two" style="radio" x="60" y="50" width="40" height="20" group="false"/>
</window>
</skin>)xml";

class Commands : public ZGLSpriteKeyListener {
public:
    bool OnCommand(ZGLSprite*, const SSystem::SString& command, i64, i64, i32, bool) override {
        std::lock_guard<std::mutex> hold(lock);
        seen.emplace_back(command.GetText());
        return true;
    }
    bool Has(const std::u16string& command) {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::u16string& c : seen) {
            if (c == command)
                return true;
        }
        return false;
    }

private:
    std::mutex lock;
    std::vector<std::u16string> seen;
};

constexpr i32 kPageX = 20;
constexpr i32 kPageY = 10;

class FormedPageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The process's sound device, as a host opens it at start-up: the
        // test's own sound server.
        const ZGLSoundFormat format{1, 44100, 2, 16};
        ASSERT_EQ(NBX_SUCCESS, ZGLDirectSoundPlayer::SetPrimaryFormat(&format));
        media_test::FrameIndexHeader header;
        header.frames = 44100;  // a second: still playing when looked at
        const std::vector<u8> package =
            SkinPackage({{u"system.inf", Utf8Bytes(kSkin)},
                         {u"bg.tvq", SolidPicture(120, 90, kBackground)},
                         {u"normal.tvq", SolidPicture(40, 20, kNormal)},
                         {u"pushed.tvq", SolidPicture(40, 20, kPushed)},
                         {u"click.fidx", media_test::FrameIndexFile(header)}});
        ASSERT_FALSE(package.empty());
        nbx_test::MemoryFile file(package);
        ASSERT_EQ(0, skin.ReadSkinFile(&file, true));
        page = skin.CreateFormedPage(u"dialog");
        ASSERT_NE(nullptr, page);
        page->SetID(SSystem::SString(u"dialog"));
        page->SetPosition(kPageX, kPageY);
        window.AddOwnedChild(page);
        ASSERT_EQ(0, window.SetFillBackColor(0xFF000000, true));
        window.GetKeyAdapter().AttachListener(&commands);
        ASSERT_EQ(window.CreateDisplay(u"formed page", 0, 200, 150, 0, 0), NBX_SUCCESS);
        hwnd = static_cast<HWND>(window.GetWindowHandle());
        ASSERT_NE(nullptr, hwnd);
    }
    void TearDown() override {
        NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
    }
    void Settle() {
        static_cast<void>(window.CallMethodOnUIThread(
            [](ZGLGenericWindow*, void*) -> i32 { return 0; }, nullptr));
    }
    ZGLSprite* Item(const char16_t* id) {
        SpriteLock lock;
        return page->FindSprite(SSystem::SString(id));
    }
    bool Checked(const char16_t* id) {
        SpriteLock lock;
        ZGLSprite* item = page->FindSprite(SSystem::SString(id));
        return item && item->IsButtonChecked();
    }

    media_test::FrameIndexRegistration decoder;
    ZGLSkinManager skin;
    Commands commands;
    ZGLWindowSprite window;
    ZGLSpriteFormed* page = nullptr;  // the window's child
    HWND hwnd = nullptr;
};

TEST_F(FormedPageWindow, ThePageShowsItsBackgroundAndButtons) {
    struct Spot {
        int x, y;
        u32 colour;
    };
    const Spot spots[] = {
        {5, 5, 0},                                 // the window outside the page
        {kPageX + 2, kPageY + 2, kBackground},     // the background
        {kPageX + 110, kPageY + 80, kBackground},  // its far corner
        {kPageX + 15, kPageY + 15, kNormal},       // "ok"
        {kPageX + 65, kPageY + 55, kNormal},       // "two"
        {kPageX + 55, kPageY + 15, kBackground},   // between the buttons
        {kPageX + 125, kPageY + 50, 0},            // right of the page
    };
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> shown;
    auto rgb = [&](int x, int y) {
        const std::uint8_t* p = &shown[(static_cast<size_t>(y) * width + x) * 4];
        return (u32{p[0]} << 16) | (u32{p[1]} << 8) | p[2];
    };
    auto showsAllSpots = [&] {
        for (const Spot& s : spots) {
            if (rgb(s.x, s.y) != (s.colour & 0xFFFFFF))
                return false;
        }
        return true;
    };
    // The pointer is moved out of the buttons. The display's real pointer
    // may rest over the window (where another program on the display left
    // it): the window then hears of it after the move posted here, since
    // input comes after posted messages, and the button under it lights
    // up as it should. So the move is posted again, a bounded number of
    // times, until a frame shows the page with the pointer outside.
    bool captured = false;
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(nbx_test::PostMouse(hwnd, WM_MOUSEMOVE, 5, 5));
        Settle();
        UpdateParameter frame{};
        ASSERT_EQ(NBX_SUCCESS, window.UpdateWindow(&frame));
        Settle();
        captured = nbx_test::CaptureClient(hwnd, width, height, shown);
        if (captured && width == 200 && height == 150 && showsAllSpots())
            break;
        Sleep(20);
    }
    ASSERT_TRUE(captured);
    ASSERT_EQ(200, width);
    ASSERT_EQ(150, height);
    for (const Spot& s : spots)
        EXPECT_EQ(s.colour & 0xFFFFFF, rgb(s.x, s.y)) << s.x << "," << s.y;
}

TEST_F(FormedPageWindow, AClickSendsTheCommandAndPlaysTheSound) {
    auto* click = skin.GetSound(u"click");
    ASSERT_NE(nullptr, click);
    EXPECT_FALSE(click->IsPlaying());
    ASSERT_TRUE(nbx_test::PostClick(hwnd, kPageX + 20, kPageY + 15));
    ASSERT_TRUE(nbx_test::Eventually([&] { return commands.Has(u"dialog\\ok"); }));
    EXPECT_TRUE(nbx_test::Eventually([&] {
        return click->IsPlaying() || click->GetPosition() > 0;
    })) << "the pushed sound plays";
    // A click beside the buttons sends nothing.
    ASSERT_TRUE(nbx_test::PostClick(hwnd, kPageX + 55, kPageY + 15));
    Settle();
    EXPECT_FALSE(commands.Has(u"dialog"));
}

TEST_F(FormedPageWindow, RadioButtonsOfOneGroupCheckEachOtherOff) {
    ASSERT_NE(nullptr, Item(u"one"));
    ASSERT_TRUE(nbx_test::PostClick(hwnd, kPageX + 20, kPageY + 55));
    ASSERT_TRUE(nbx_test::Eventually([&] { return Checked(u"one"); }));
    ASSERT_TRUE(nbx_test::PostClick(hwnd, kPageX + 70, kPageY + 55));
    ASSERT_TRUE(nbx_test::Eventually([&] { return Checked(u"two"); }));
    EXPECT_FALSE(Checked(u"one")) << "\"two\" continues the group of \"one\"";
    EXPECT_TRUE(commands.Has(u"dialog\\two"));
}

}  // namespace
