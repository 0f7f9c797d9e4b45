/*
 * These tests check command-name registration and menu trees filled from descriptor arrays,
 * without attaching a menu to a window. Registration goes through static functions, so ids outlive
 * a single Menu object, and each test uses names of its own. The item test fills a menu, changes
 * items by command name, then reads the outcome back from the tree that GetRootItems exposes.
 */
#include "graphics/window/menus/window_menu.h"

#include <gtest/gtest.h>

namespace window_menu_test {
namespace {

using namespace ZerovaGL;
using Menu = ZGLWindowMenu;

TEST(MenuCommandNames, IdsFrom4096AndLookups) {
    const u32 first = Menu::RegisterCommandName(u"CommandNames.First");
    EXPECT_GE(first, Menu::kFirstCommandId);
    EXPECT_EQ(Menu::RegisterCommandName(u"CommandNames.First"), first);
    const u32 second = Menu::RegisterCommandName(u"CommandNames.Second");
    // Registering the first name twice must not use up an id, or the second name would land at
    // first + 2.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(Menu::RegisterCommandName(u""), 0u);
    EXPECT_EQ(Menu::RegisterCommandName(nullptr), 0u);
    EXPECT_EQ(
        SSystem::SString::CompareStrings(Menu::CommandNameFromId(second), u"CommandNames.Second"),
        0);
    EXPECT_EQ(Menu::CommandNameFromId(100), nullptr);
    EXPECT_EQ(Menu::CommandNameFromId(0), nullptr);
    EXPECT_EQ(Menu::CommandNameFromId(second + 1000), nullptr);
}

// The last row ends the list. The separator has null texts too, so a null caption alone cannot be
// taken as the end; its flag tells the two apart.
const ZGLMenuItemDescriptor kFileItems[] = {
    {0, u"Open", u"ID_OPEN", nullptr, 0, 0},
    {Menu::itemSeparator, nullptr, nullptr, nullptr, 0, 0},
    {Menu::itemRadio | Menu::itemChecked, u"Radio", u"ID_RADIO", nullptr, 0, 0},
    {0, nullptr, nullptr, nullptr, 0, 0},
};

TEST(MenuItems, TerminatedListsSubMenusAndUnbuiltStates) {
    const ZGLMenuItemDescriptor top[] = {
        {Menu::itemSubMenu, u"File", u"", kFileItems, -1, 0},
        {0, u"Same", u"ID_SAME", nullptr, 0, 0},
        {0, u"Same again", u"ID_SAME", nullptr, 0, 0},
        {0, nullptr, nullptr, nullptr, 0, 0},
    };
    Menu menu;
    // A count of -1 reads up to the terminating row, which gives three root items here. The -1 in
    // the File row does the same for kFileItems, giving Open, the separator and Radio.
    menu.AddMenuItems(nullptr, top, -1);
    ASSERT_EQ(menu.GetRootItems().size(), 3u);
    EXPECT_EQ(menu.GetRootItems()[0]->subItems.size(), 3u);
    // Not built: the flag changes, the result says so.
    EXPECT_EQ(menu.EnableMenuItem(u"ID_OPEN", false), 1);
    EXPECT_TRUE(menu.GetRootItems()[0]->subItems[0]->flags & Menu::itemDisabled);
    EXPECT_EQ(menu.CheckMenuItem(u"ID_NONE", true), 1);
    // Two items of one name: exactly one of them is reached.
    EXPECT_EQ(menu.EnableMenuItem(u"ID_SAME", false), 1);
    const bool firstDisabled = menu.GetRootItems()[1]->flags & Menu::itemDisabled;
    const bool secondDisabled = menu.GetRootItems()[2]->flags & Menu::itemDisabled;
    EXPECT_NE(firstDisabled, secondDisabled);
    // The result is 1 because no native menu exists, yet the caption in the tree has changed, as
    // the next check shows.
    EXPECT_EQ(menu.SetMenuItemText(u"ID_RADIO", u"Renamed"), 1);
    EXPECT_EQ(menu.GetRootItems()[0]->subItems[2]->caption.CompareWide(u"Renamed"), 0);
    // A count limits the list even before a terminator.
    Menu counted;
    // With a count of 1 only Open is taken, although three more rows follow.
    counted.AddMenuItems(nullptr, kFileItems, 1);
    EXPECT_EQ(counted.GetRootItems().size(), 1u);
}

}  // namespace
}  // namespace window_menu_test
