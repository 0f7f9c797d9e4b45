// Menus and clipboard text under the ANSI code page of the run (1252, and
// 932 in the Japanese run): the wide calls keep every character.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/platform/wide_cast.h"
#include "graphics/tests/support/test_window.h"
#include "graphics/window/menus/window_menu.h"
#include "testing/platform_facts.h"

namespace {

using namespace ZerovaGL;
using Menu = ZGLWindowMenu;

// Guards the run itself: under a different ANSI code page the text checks below could still pass
// without proving anything about the intended one.
TEST(MenuCodePage, RunsUnderTheExpectedCodePage) {
    EXPECT_EQ(GetACP(), nbx_test::ExpectedCodePage());
}

// Looks the item up by position, not by id, through the wide call, so the text never passes
// through the ANSI code page. The marker for a failed lookup differs from an empty text.
std::u16string ItemText(HMENU menu, UINT position) {
    wchar_t text[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    // Goes in as the room in characters, terminator included, and comes back as the text length,
    // so the struct is filled afresh for every call.
    info.cch = 128;
    if (!GetMenuItemInfoW(menu, position, TRUE, &info))
        return u"<none>";
    return nbx::platform::AsUnits(text);
}

// A failed lookup is recorded as a test failure, but the zeroed struct is still returned and the
// caller carries on with it.
MENUITEMINFOW ItemInfo(HMENU menu, UINT position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
    EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
    return info;
}

const ZGLMenuItemDescriptor kViewItems[] = {
    {Menu::itemRadio | Menu::itemChecked, u"立体表示", u"MenuCP.Stereo", nullptr, 0, 0},
    {Menu::itemRadio, u"Ünïcödé ★", u"MenuCP.Plain", nullptr, 0, 0},
    {Menu::itemSeparator, nullptr, nullptr, nullptr, 0, 0},
    {Menu::itemChecked, u"No mark", u"MenuCP.NoMark", nullptr, 0, 0},
    {Menu::itemCheckMark | Menu::itemChecked | Menu::itemDisabled, u"Mark", u"MenuCP.Mark", nullptr,
     0, 0},
    {0, nullptr, nullptr, nullptr, 0, 0},
};
// The submenu is given with a count of -1, so its end is found from the empty last entry of
// kViewItems: six entries make five items. The separator also has null texts, but its type keeps
// it from ending the list.
const ZGLMenuItemDescriptor kBar[] = {
    {Menu::itemSubMenu, u"表示(&V)", u"", kViewItems, -1, 0},
    {0, u"終了", u"MenuCP.Exit", nullptr, 0, 0},
};

TEST(MenuCodePage, BuiltMenuKeepsIdsStatesAndJapaneseText) {
    Menu menu;
    menu.AddMenuItems(nullptr, kBar, 2);
    HMENU bar = static_cast<HMENU>(menu.BuildMenu(nullptr, false));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(menu.GetMenuHandle(), bar);
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(ItemText(bar, 0), u"表示(&V)");
    EXPECT_EQ(ItemText(bar, 1), u"終了");
    const MENUITEMINFOW exit = ItemInfo(bar, 1);
    // Registering a name again must return the id it already has, and the id must lead back to the
    // name.
    EXPECT_EQ(exit.wID, Menu::RegisterCommandName(u"MenuCP.Exit"));
    EXPECT_STREQ(nbx::platform::AsWide(Menu::CommandNameFromId(exit.wID)), L"MenuCP.Exit");

    HMENU view = ItemInfo(bar, 0).hSubMenu;
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(GetMenuItemCount(view), 5);
    EXPECT_EQ(ItemText(view, 0), u"立体表示");
    EXPECT_EQ(ItemText(view, 1), u"Ünïcödé ★");
    const MENUITEMINFOW stereo = ItemInfo(view, 0);
    EXPECT_TRUE(stereo.fType & MFT_RADIOCHECK);
    EXPECT_TRUE(stereo.fState & MFS_CHECKED);
    EXPECT_FALSE(ItemInfo(view, 1).fState & MFS_CHECKED);
    EXPECT_TRUE(ItemInfo(view, 2).fType & MFT_SEPARATOR);
    EXPECT_EQ(ItemInfo(view, 2).wID, 0u);
    EXPECT_FALSE(ItemInfo(view, 3).fState & MFS_CHECKED);  // a plain item shows no check
    const MENUITEMINFOW mark = ItemInfo(view, 4);
    // The same checked flag that has no effect on the plain item above shows here, because C++
    // side itemCheckMark is set as well.
    EXPECT_TRUE(mark.fState & MFS_CHECKED);
    EXPECT_TRUE(mark.fState & MFS_GRAYED);

    // State changes by name reach the built items.
    EXPECT_EQ(menu.CheckMenuItem(u"MenuCP.Stereo", false), 0);
    EXPECT_EQ(menu.CheckMenuItem(u"MenuCP.Plain", true), 0);
    EXPECT_FALSE(ItemInfo(view, 0).fState & MFS_CHECKED);
    EXPECT_TRUE(ItemInfo(view, 1).fState & MFS_CHECKED);
    EXPECT_EQ(menu.EnableMenuItem(u"MenuCP.Mark", true), 0);
    EXPECT_FALSE(ItemInfo(view, 4).fState & MFS_GRAYED);
    EXPECT_EQ(menu.SetMenuItemText(u"MenuCP.Exit", u"閉じる"), 0);
    EXPECT_EQ(ItemText(bar, 1), u"閉じる");
    // An unknown command name is answered with 1, where a successful change gives 0.
    EXPECT_EQ(menu.EnableMenuItem(u"MenuCP.Missing", true), 1);

    menu.DeleteMenu();
    EXPECT_EQ(menu.GetMenuHandle(), nullptr);
    // The local copy of the handle shows that the Windows menu itself was destroyed and not merely
    // forgotten by the object.
    EXPECT_FALSE(IsMenu(bar));
}

TEST(MenuCodePage, ShownAsTheWindowsBar) {
    window_testing::TestWindow window(30, 30, 320, 200, WS_OVERLAPPEDWINDOW);
    ASSERT_NE(window.Handle(), nullptr);
    window_testing::TestWindowLink link;
    // Declared after the window and the link, so it is destroyed before them.
    Menu menu;
    menu.AddMenuItems(nullptr, kBar, 2);
    HMENU bar = static_cast<HMENU>(menu.BuildMenu(nullptr, false));
    ASSERT_TRUE(SetMenu(window.Handle(), bar));
    menu.SetAttachedWindow(window.AsWindow());
    EXPECT_EQ(GetMenu(window.Handle()), bar);
    EXPECT_EQ(menu.SetMenuItemText(u"MenuCP.Exit", u"おわり"), 0);
    // Reads the text through the window's own bar, which shows that the change reached the menu on
    // display.
    EXPECT_EQ(ItemText(GetMenu(window.Handle()), 1), u"おわり");
    // Nothing attaches here, so the bar is taken off by hand before the
    // menu goes.
    SetMenu(window.Handle(), nullptr);
    // Detaches the object as well, so it does not keep referring to a window that no longer shows
    // its bar.
    menu.SetAttachedWindow(nullptr);
}

}  // namespace
