// Under wine: 10,000 one-character replacements typed into the middle of a
// 10,000-line text, by an edit sprite (ReplaceSelection) and by a native
// multi-line EDIT control (EM_REPLACESEL), both with the same GDI face and
// size and a view of the same size. Both texts must come out equal before
// the times are printed with their ratio (EDIT time / edit sprite time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/window/core/window_win32.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/edit/sprite_edit.h"

namespace {

using namespace ZerovaGL;

// Builds one long text and types the same letters at the same spot into two editors, one after the
// other, with the clock running only around the replacement loops. Each timing function returns
// its seconds, or -1 when its editor could not be created, and hands back the final text for main
// to compare. The typed count is shared state: main sets it before either side runs, and both
// loops and the final length check read it.
constexpr int kLines = 10000;
int typed = 10000;  // the first argument may ask for fewer
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFontSize = 16;
constexpr wchar_t kFace[] = L"Tahoma";

std::u16string StartText() {
    std::u16string text;
    for (int i = 0; i < kLines; ++i) {
        // The lines need the pair \r\n because a multi-line EDIT control breaks lines there;
        // MiddlePosition only looks for the \n.
        const std::string line = "line " + std::to_string(i) + " of the text to edit\r\n";
        text.append(line.begin(), line.end());
    }
    return text;
}

// Where the typing starts: five characters into the middle line.
std::size_t MiddlePosition(const std::u16string& text) {
    std::size_t at = 0;
    for (int line = 0; line < kLines / 2; ++line)
        at = text.find(u'\n', at) + 1;
    return at + 5;
}

// Cycles through the alphabet: 0 gives a, 25 gives z and 26 gives a again.
char16_t Typed(int i) {
    return static_cast<char16_t>(u'a' + i % 26);
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double EditSpriteSeconds(const std::u16string& text, std::u16string* result) {
    ZGLSpriteEdit edit;
    // Taken before the clock starts and held until the function returns, so the timed loop does
    // not include taking it.
    SpriteLock lock;
    if (edit.CreateBuffer(kWidth, kHeight, formatARGB, 32, 0, false, false) != 0)
        return -1;
    ZGLSpriteEdit::EditStyle style;
    // The cast relies on wchar_t being 16 bits wide, as it is on Windows.
    style.textStyle.font.strFace = SSystem::SString(reinterpret_cast<const char16_t*>(kFace));
    style.textStyle.font.nSize = kFontSize;
    style.nEditFlags = ZGLSpriteEdit::styleMultiLine | ZGLSpriteEdit::styleAcceptReturn;
    edit.SetEditStyle(style);
    edit.SetText(SSystem::SString(text.c_str(), static_cast<int>(text.size())));
    const i32 at = static_cast<i32>(MiddlePosition(text));
    // Equal ends make an empty selection, so each replacement inserts one character and removes
    // none.
    edit.SetSelection(at, at);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < typed; ++i) {
        const char16_t one = Typed(i);
        edit.ReplaceSelection(SSystem::SString(&one, 1));
    }
    const double seconds = Seconds(start);
    const SSystem::SString got = edit.GetText();
    result->assign(got.GetText(), static_cast<std::size_t>(got.GetLength()));
    return seconds;
}

double EditControlSeconds(const std::u16string& text, std::u16string* result) {
    HWND parent =
        CreateWindowExW(0, L"STATIC", L"peer", WS_OVERLAPPEDWINDOW, 0, 0, kWidth + 40, kHeight + 60,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND control = CreateWindowExW(
        0, L"EDIT", L"",
        WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN, 0,
        0, kWidth, kHeight, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!parent || !control)
        return -1;
    // A negative height asks for the character height rather than the cell height.
    HFONT font =
        CreateFontW(-kFontSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, kFace);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // Zero raises the limit to the control's maximum. The start text has 308,890 characters, far
    // above the default limit of a multi-line control.
    SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
    ShowWindow(parent, SW_SHOW);
    SetWindowTextW(control, reinterpret_cast<const wchar_t*>(text.c_str()));
    const WPARAM at = MiddlePosition(text);
    SendMessageW(control, EM_SETSEL, at, at);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < typed; ++i) {
        // EM_REPLACESEL takes no length, so the character needs a terminating zero.
        const wchar_t one[2] = {static_cast<wchar_t>(Typed(i)), 0};
        SendMessageW(control, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(one));
    }
    const double seconds = Seconds(start);
    const int length = GetWindowTextLengthW(control);
    // The extra element holds the terminator that GetWindowTextW writes; the resize below drops it
    // again.
    std::wstring got(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control, got.data(), length + 1);
    got.resize(static_cast<std::size_t>(length));
    result->assign(got.begin(), got.end());
    // This also destroys the child control, which must be gone before the font it uses is deleted.
    DestroyWindow(parent);
    DeleteObject(font);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so both "abc" and "-5" end up as 1.
    if (argc > 1)
        typed = std::max(1, std::atoi(argv[1]));
    const std::u16string text = StartText();
    std::u16string fromControl, fromSprite;
    const double control = EditControlSeconds(text, &fromControl);
    std::printf("EDIT control done: %.3f s\n", control);
    std::fflush(stdout);
    const double sprite = EditSpriteSeconds(text, &fromSprite);
    if (control < 0 || sprite < 0) {
        std::printf("edit_replace_rate: a side could not be set up\n");
        return 1;
    }
    // Equal texts alone would also pass if both sides had ignored the typing. With 10,000
    // replacements the length must grow from 308,890 to 318,890.
    if (fromControl != fromSprite || fromSprite.size() != text.size() + typed) {
        std::printf("edit_replace_rate: the texts differ (%zu and %zu characters)\n",
                    fromControl.size(), fromSprite.size());
        return 1;
    }
    std::printf("%d one-character replacements in the middle of %d lines\n", typed, kLines);
    std::printf("EDIT control (EM_REPLACESEL): %.3f s\n", control);
    std::printf("edit sprite (ReplaceSelection): %.3f s\n", sprite);
    std::printf("ratio EDIT / edit sprite: %.2f\n", control / sprite);
    return 0;
}
