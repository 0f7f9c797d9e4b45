// Characters typed in the ANSI code page reach the char-input listener as
// UTF-16: the two bytes of a double-byte character make one character.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/window/window_win32.h"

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

}  // namespace
