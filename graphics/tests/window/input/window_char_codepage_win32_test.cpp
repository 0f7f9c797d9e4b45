// Characters typed in the ANSI code page reach the char-input listener as
// UTF-16: the two bytes of a double-byte character make one character.
// Captions and the menu bar of an engine window keep every character
// whatever the code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/platform/wide_cast.h"
#include "graphics/window/core/window_win32.h"
#include "graphics/window/menus/window_menu.h"

namespace {

using namespace ZerovaGL;

struct Typed : ZGLCharInputInterface {
    bool OnChar(ZGLAbstractWindow*, char16_t c) override {
        chars.push_back(c);
        return true;
    }
    std::vector<char16_t> chars;
};

TEST(EngineWindowCharacters, LeadAndTrailBytesMakeOneCharacter) {
    ZGLGenericWindow window(nullptr);
    ASSERT_EQ(window.CreateDisplay(u"chars", 0, 160, 120, 0, 0), NBX_SUCCESS);
    Typed typed;
    window.SetCharInputInterface(&typed);
    HWND hwnd = window_win32::AsHwnd(window.GetWindowHandle());
    // Shift_JIS 82 A0 is あ; in code page 1252 the two bytes are two letters.
    SendMessageA(hwnd, WM_CHAR, 0x82, 1);
    SendMessageA(hwnd, WM_CHAR, 0xA0, 1);
    SendMessageA(hwnd, WM_CHAR, 'A', 1);
    if (GetACP() == 932)
        EXPECT_EQ(typed.chars, (std::vector<char16_t>{u'あ', u'A'}));
    else
        EXPECT_EQ(typed.chars, (std::vector<char16_t>{u'\u201A', u'\u00A0', u'A'}));
    // Wide input passes unchanged.
    typed.chars.clear();
    SendMessageW(hwnd, WM_CHAR, 0x72AC, 1);
    EXPECT_EQ(typed.chars, (std::vector<char16_t>{u'\u72AC'}));
    window.SetCharInputInterface(nullptr);
    EXPECT_EQ(window.CloseDisplay(), NBX_SUCCESS);
}

std::u16string Caption(HWND hwnd) {
    wchar_t text[64] = {};
    GetWindowTextW(hwnd, text, 64);
    return nbx::platform::AsUnits(text);
}

struct Commands : ZGLCommandInterface {
    bool OnCommand(ZGLAbstractWindow*, const char16_t* name, i64, i64, i64, i64) override {
        // Activation and size changes of the real window system may come
        // at any time: only menu commands are noted.
        if (std::u16string(name).rfind(u"ID_WINDOW_", 0) != 0)
            names.push_back(name);
        return true;
    }
    std::vector<std::u16string> names;
};

TEST(EngineWindowText, CaptionAndMenuBarKeepJapaneseText) {
    ZGLGenericWindow window(nullptr);
    ASSERT_EQ(window.CreateDisplay(u"日本語の題 ★", 0, 240, 160, 0, 0), NBX_SUCCESS);
    HWND hwnd = window_win32::AsHwnd(window.GetWindowHandle());
    EXPECT_EQ(Caption(hwnd), u"日本語の題 ★");
    EXPECT_EQ(window.SetWindowCaption(u"変更後 Ünïcödé"), NBX_SUCCESS);
    EXPECT_EQ(Caption(hwnd), u"変更後 Ünïcödé");

    const ZGLMenuItemDescriptor items[] = {
        {0, u"ファイル(&F)", u"EngineWindowText.File", nullptr, 0, 0},
        {0, nullptr, nullptr, nullptr, 0, 0},
    };
    ZGLWindowMenu menu;
    menu.AddMenuItems(nullptr, items, -1);
    HMENU bar = static_cast<HMENU>(menu.BuildMenu(nullptr, false));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(window.AttachMenu(&menu), NBX_SUCCESS);
    EXPECT_EQ(GetMenu(hwnd), bar);
    EXPECT_EQ(menu.GetAttachedWindow(), &window);
    wchar_t text[32] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_ID;
    info.dwTypeData = text;
    info.cch = 32;
    ASSERT_TRUE(GetMenuItemInfoW(GetMenu(hwnd), 0, TRUE, &info));
    EXPECT_EQ(std::u16string(nbx::platform::AsUnits(text)), u"ファイル(&F)");
    // Choosing the item reports its name.
    Commands commands;
    window.SetCommandInterface(&commands);
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(info.wID, 0), 0);
    window.SetCommandInterface(nullptr);
    EXPECT_EQ(commands.names, (std::vector<std::u16string>{u"EngineWindowText.File"}));
    // The menu's text changes show in the bar.
    EXPECT_EQ(menu.SetMenuItemText(u"EngineWindowText.File", u"書類"), 0);
    ASSERT_TRUE(GetMenuItemInfoW(GetMenu(hwnd), 0, TRUE, &info));
    EXPECT_EQ(std::u16string(nbx::platform::AsUnits(text)), u"書類");

    ASSERT_EQ(window.AttachMenu(nullptr), NBX_SUCCESS);
    EXPECT_EQ(GetMenu(hwnd), nullptr);
    EXPECT_EQ(menu.GetAttachedWindow(), nullptr);
    EXPECT_EQ(window.CloseDisplay(), NBX_SUCCESS);
}

}  // namespace
