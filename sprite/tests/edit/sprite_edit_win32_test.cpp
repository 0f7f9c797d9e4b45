// The edit sprite with the real Windows clipboard and its context menu as
// a real pop-up in a window sprite. The clipboard is shared by the whole
// wine prefix: the file's tests run alone, in code pages 1252 and 932.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "graphics/window/core/window_win32.h"
#include "graphics/window/menus/clipboard.h"
#include "graphics/window/menus/window_menu.h"
#include "runtime/system/platform_utilities.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/sprite_registration.h"
#include "sprite/widgets/edit/sprite_edit.h"
#include "sprite/window/window_sprite.h"
#include "testing/eventually.h"
#include "testing/letter_test_font.h"
#include "testing/platform_facts.h"
#include "testing/ui_driver.h"

namespace {

using SSystem::SString;
using namespace ZerovaGL;

// Wine's clipboard manager opens the clipboard for a moment after every
// change, to hand the data to the X server: each call that opens it is
// tried again for up to two seconds; one that keeps failing fails the test.
template <typename Call>
bool WhenClipboardFree(Call call) {
    for (int tries = 0; tries < 200; ++tries) {
        if (call())
            return true;
        Sleep(10);
    }
    return false;
}

bool OpenWhenFree() {
    return WhenClipboardFree([] { return OpenClipboard(nullptr) != FALSE; });
}

bool PutAnsiOnly(const char* text) {
    if (!OpenWhenFree())
        return false;
    EmptyClipboard();
    const size_t size = std::strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), text, size);
    GlobalUnlock(block);
    const bool put = SetClipboardData(CF_TEXT, block) != nullptr;
    CloseClipboard();
    return put;
}

bool EmptyTheClipboard() {
    if (!OpenWhenFree())
        return false;
    EmptyClipboard();
    CloseClipboard();
    return true;
}

std::u16string Unicode() {
    SString text;
    if (!WhenClipboardFree([&] { return ZGLClipboard::GetPlaneText(text); }))
        return u"<none>";
    return std::u16string(text.GetText(), text.GetLength());
}

std::u16string Text(ZGLSpriteEdit& e) {
    const SString s = e.GetText();
    return std::u16string(s.GetText(), s.GetLength());
}

std::unique_ptr<ZGLSpriteEdit> MakeEdit(u32 flags, const char16_t* text) {
    auto e = std::make_unique<ZGLSpriteEdit>();
    EXPECT_EQ(0, e->CreateBuffer(200, 64, formatARGB, 32, 0, false, false));
    ZGLSpriteEdit::EditStyle s;
    s.textStyle.font.strFace = SString(nbx_test::kLetterTestFace);
    s.nEditFlags = flags;
    e->SetEditStyle(s);
    e->SetText(SString(text));
    return e;
}

// Pastes until the clipboard lets the edit read it (the text changes).
bool PasteWhenFree(ZGLSpriteEdit& e) {
    const std::u16string before = Text(e);
    return WhenClipboardFree([&] {
        e.Paste();
        return Text(e) != before;
    });
}

class SpriteEditClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        ASSERT_EQ(0, zglRegisterSpriteClasses());
        ASSERT_EQ(nbx_test::ExpectedCodePage(), GetACP());
    }
};

TEST_F(SpriteEditClipboard, CutCopyAndPasteGoThroughTheClipboard) {
    auto e = MakeEdit(0x33, u"クリップ ★ Ünï end");
    e->SetSelection(0, 10);
    ASSERT_TRUE(WhenClipboardFree([&] {
        e->Cut();
        return Text(*e) == u" end";
    }));
    EXPECT_EQ(u"クリップ ★ Ünï", Unicode());
    e->SetSelection(-1, -1);
    ASSERT_TRUE(PasteWhenFree(*e));
    EXPECT_EQ(u" endクリップ ★ Ünï", Text(*e));
    // Cut and paste undo as changes.
    EXPECT_EQ(2u, e->GetUndoCount());
    e->Undo();
    EXPECT_EQ(u" end", Text(*e));

    // With nothing selected the whole line goes, with its line break.
    auto lines = MakeEdit(0x33, u"one\r\ntwo\r\nthree");
    lines->SetSelection(7, 7);
    lines->Copy();
    ASSERT_TRUE(nbx_test::Eventually([&] { return Unicode() == u"two\r\n"; }));
    // The ANSI form is there too.
    SString ansi;
    ASSERT_TRUE(OpenWhenFree());
    EXPECT_NE(nullptr, GetClipboardData(CF_TEXT));
    CloseClipboard();
}

TEST_F(SpriteEditClipboard, AnsiTextIsReadInTheCodePage) {
    // "Über" in code page 1252, "あい" in 932.
    const bool japanese = GetACP() == 932;
    ASSERT_TRUE(PutAnsiOnly(japanese ? "\x82\xA0\x82\xA2"
                                     : "\xDC"
                                       "ber"));
    auto e = MakeEdit(0x33, u"");
    ASSERT_TRUE(PasteWhenFree(*e));
    EXPECT_EQ(japanese ? u"あい" : u"Über", Text(*e));
}

TEST_F(SpriteEditClipboard, PasteGoesThroughTheFilter) {
    ASSERT_TRUE(WhenClipboardFree([] { return ZGLClipboard::SetPlaneText(u"a1b2"); }));
    auto e = MakeEdit(ZGLSpriteEdit::styleNumber, u"");
    ASSERT_TRUE(PasteWhenFree(*e));
    EXPECT_EQ(u"12", Text(*e));
}

TEST_F(SpriteEditClipboard, CanPasteAsksTheClipboard) {
    auto e = MakeEdit(0x33, u"x");
    ASSERT_TRUE(WhenClipboardFree([] { return ZGLClipboard::SetPlaneText(u"t"); }));
    EXPECT_TRUE(WhenClipboardFree([&] { return e->CanPaste(); }));
    ASSERT_TRUE(PutAnsiOnly("ansi"));
    EXPECT_TRUE(WhenClipboardFree([&] { return e->CanPaste(); }));
    ZGLSpriteEdit::EditStyle s = e->GetEditStyle();
    s.nEditFlags |= ZGLSpriteEdit::styleReadOnly;
    e->SetEditStyle(s);
    EXPECT_FALSE(e->CanPaste());
    e->Paste();
    EXPECT_EQ(u"x", Text(*e));
    ASSERT_TRUE(EmptyTheClipboard());
    s.nEditFlags &= ~ZGLSpriteEdit::styleReadOnly;
    e->SetEditStyle(s);
    // Empty: no text however often it is asked.
    EXPECT_FALSE(WhenClipboardFree([&] { return e->CanPaste(); }));
    e->Paste();
    EXPECT_EQ(u"x", Text(*e));
}

// Under the device's platform code a click asks for the whole text in the
// engine's text-input dialog, on a stock thread.
class SpriteEditTextEntry : public SpriteEditClipboard {
protected:
    void SetUp() override {
        SpriteEditClipboard::SetUp();
        SSystem::SetPlatformCode(ZGLSpriteEdit::kTextEntryPlatform);
    }
    void TearDown() override { SSystem::SetPlatformCode(0); }

    static constexpr int kEditId = 1005;
    // Clicks the edit and answers its dialog with the text (IDOK) or
    // cancels it; false when no dialog came or it did not go.
    static bool Answer(ZGLSpriteEdit& e, const char16_t* caption, const wchar_t* text, int button) {
        {
            SpriteLock lock;
            if (!e.OnLButtonDown(4, 8, 0, 0) || e.OnLButtonUp(4, 8, 0, 0))
                return false;
        }
        HWND dialog = nbx_test::WaitForDialog(GetCurrentProcessId(), caption);
        if (!dialog)
            return false;
        if (text)
            SetDlgItemTextW(dialog, kEditId, text);
        return nbx_test::Press(dialog, button) && nbx_test::WaitGone(dialog);
    }
};

TEST_F(SpriteEditTextEntry, TheDialogsTextReplacesTheEditsThroughTheFilter) {
    auto e = MakeEdit(ZGLSpriteEdit::styleNumber, u"12");
    e->SetItemName(SString(u"Amount"));
    ASSERT_TRUE(Answer(*e, u"Amount", L"3a4", IDOK));
    EXPECT_TRUE(nbx_test::Eventually([&] {
        SpriteLock lock;
        return Text(*e) == u"34";
    }));
    // Cancelled, the text stays.
    ASSERT_TRUE(Answer(*e, u"Amount", L"99", IDCANCEL));
    Sleep(200);
    {
        SpriteLock lock;
        EXPECT_EQ(u"34", Text(*e));
    }
    // A drag asks for nothing.
    {
        SpriteLock lock;
        ASSERT_TRUE(e->OnLButtonDown(1, 8, 0, 0));
        ASSERT_TRUE(e->OnMouseMove(12, 8, 0, 0));
        EXPECT_FALSE(e->OnLButtonUp(12, 8, 0, 0));
    }
    Sleep(300);
    EXPECT_TRUE(nbx_test::VisibleDialogs(GetCurrentProcessId()).empty());
}

TEST_F(SpriteEditTextEntry, AnEditGoneBeforeTheAnswerIsLeftAlone) {
    auto e = MakeEdit(0x33, u"x");
    e->SetItemName(SString(u"Gone"));
    {
        SpriteLock lock;
        ASSERT_TRUE(e->OnLButtonDown(4, 8, 0, 0));
        EXPECT_FALSE(e->OnLButtonUp(4, 8, 0, 0));
    }
    HWND dialog = nbx_test::WaitForDialog(GetCurrentProcessId(), u"Gone");
    ASSERT_NE(nullptr, dialog);
    e.reset();
    SetDlgItemTextW(dialog, kEditId, L"late");
    ASSERT_TRUE(nbx_test::Press(dialog, IDOK));
    EXPECT_TRUE(nbx_test::WaitGone(dialog));
    Sleep(200);  // the stock thread finds no edit and ends
}

// The edit in a real window: right-clicks posted to the window open its
// context menu, and keys posted to the menu choose an item.
class SpriteEditMenu : public SpriteEditClipboard {
protected:
    void SetUp() override {
        SpriteEditClipboard::SetUp();
        edit = MakeEdit(0x33, u"abc def").release();
        edit->SetPosition(10, 10);
        window.AddOwnedChild(edit);
        ASSERT_EQ(window.CreateDisplay(u"edit", 0, 240, 120, 0, 0), NBX_SUCCESS);
        hwnd = static_cast<HWND>(window.GetWindowHandle());
        ASSERT_NE(nullptr, hwnd);
    }
    void TearDown() override {
        // A menu a failed step left open runs on the window's thread with
        // the graphics lock held: close it before closing the window.
        CloseOpenMenu();
        NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
    }
    void CloseOpenMenu() {
        for (int tries = 0; tries < 20 && FindPopupMenu(); ++tries) {
            PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
            Sleep(50);
        }
    }
    // Runs `read` under the graphics lock, or answers false when the lock
    // is not free within a moment: the window's thread holds it while a
    // pop-up menu runs, and a poll must not wait for ever behind a menu
    // that a lost key left open.
    template <class Read>
    static bool UnderLock(Read read) {
        ZerovaGL::SpriteTimedLock lock(100);
        return lock.Held() && read();
    }
    // The process's visible pop-up menu window, or null.
    static HWND FindPopupMenu() {
        struct Search {
            HWND found = nullptr;
        } search;
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                wchar_t name[16] = {};
                GetClassNameW(w, name, 16);
                DWORD process = 0;
                GetWindowThreadProcessId(w, &process);
                if (process == GetCurrentProcessId() && IsWindowVisible(w) &&
                    std::wstring(name) == L"#32768") {
                    reinterpret_cast<Search*>(p)->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    // Opens the menu with a right click at the window point and picks the
    // item `downs` steps down from the top.
    void Choose(int x, int y, int downs) {
        ASSERT_TRUE(nbx_test::PostMouse(hwnd, WM_RBUTTONDOWN, x, y, MK_RBUTTON));
        ASSERT_TRUE(nbx_test::PostMouse(hwnd, WM_RBUTTONUP, x, y, 0));
        HWND menu = nullptr;
        ASSERT_TRUE(nbx_test::Eventually([&] { return (menu = FindPopupMenu()) != nullptr; }));
        for (int i = 0; i < downs; ++i) {
            ASSERT_TRUE(PostMessageW(hwnd, WM_KEYDOWN, VK_DOWN, 0));
        }
        ASSERT_TRUE(PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0));
        EXPECT_TRUE(nbx_test::Eventually([&] { return FindPopupMenu() == nullptr; }));
    }

    ZGLWindowSprite window;
    ZGLSpriteEdit* edit = nullptr;
    HWND hwnd = nullptr;
};

TEST_F(SpriteEditMenu, PickedItemsArriveAsEditCommands) {
    ASSERT_TRUE(WhenClipboardFree([] { return ZGLClipboard::SetPlaneText(u"P"); }));
    {
        SpriteLock lock;
        edit->SetSelection(0, 3);
    }
    // Inside the selection the click keeps it, and every item down to
    // "select all" can run: the fifth item selects everything.
    Choose(10 + 4, 10 + 8, 5);
    ASSERT_TRUE(nbx_test::Eventually([&] {
        return UnderLock([&] {
            u32 s = 0, t = 0;
            edit->GetSelection(&s, &t);
            return s == 0 && t == 7;
        });
    }));
    EXPECT_NE(nullptr, edit->GetContextMenu());
    // The first item cuts the selection.
    Choose(10 + 12, 10 + 8, 1);
    ASSERT_TRUE(
        nbx_test::Eventually([&] { return UnderLock([&] { return Text(*edit).empty(); }); }));
    EXPECT_EQ(u"abc def", Unicode());
}

TEST_F(SpriteEditMenu, ReadOnlyGreysTheChangingItems) {
    {
        SpriteLock lock;
        ZGLSpriteEdit::EditStyle s = edit->GetEditStyle();
        s.nEditFlags |= ZGLSpriteEdit::styleReadOnly;
        edit->SetEditStyle(s);
        edit->SetSelection(0, 3);
    }
    ASSERT_TRUE(nbx_test::PostMouse(hwnd, WM_RBUTTONDOWN, 14, 18, MK_RBUTTON));
    ASSERT_TRUE(nbx_test::PostMouse(hwnd, WM_RBUTTONUP, 14, 18, 0));
    HWND popup = nullptr;
    ASSERT_TRUE(nbx_test::Eventually([&] { return (popup = FindPopupMenu()) != nullptr; }));
    // (The menu's own window names it: the sprite tree is not touched while
    // the menu runs on the window's thread.)
    const HMENU handle = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    ASSERT_NE(nullptr, handle);
    ASSERT_EQ(8, GetMenuItemCount(handle));
    const bool greyed[8] = {true, false, true, true, false, false, true, true};
    for (int i = 0; i < 8; ++i) {
        if (i == 5) {
            EXPECT_TRUE(GetMenuState(handle, i, MF_BYPOSITION) & MF_SEPARATOR);
            continue;
        }
        EXPECT_EQ(greyed[i], (GetMenuState(handle, i, MF_BYPOSITION) & MF_GRAYED) != 0) << i;
        wchar_t caption[64] = {};
        GetMenuStringW(handle, i, caption, 64, MF_BYPOSITION);
        EXPECT_NE(nullptr, std::wcschr(caption, L'\t')) << i;
    }
    ASSERT_TRUE(PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0));
    EXPECT_TRUE(nbx_test::Eventually([&] { return FindPopupMenu() == nullptr; }));
}

}  // namespace
