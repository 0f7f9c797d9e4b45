// Window menus built from descriptor trees in script memory: counted and
// zero-terminated arrays, separators, sub-menus, a second build replacing
// the first, unreadable texts and arrays, trees refused for their depth
// (a cycle) or size, item state by command name, and the `this` checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "natives/window_menu_object.h"

namespace window_menu_natives_test {
namespace {

using namespace ULCZerova2;
using ZerovaGL::ZGLWindowMenu;

struct Item {
    u32 flags = 0;
    u32 id = 0;
    u64 caption = 0;
    u64 name = 0;
    u64 sub = 0;
    i32 count = 0;
    u32 reserved = 0;
};
static_assert(sizeof(Item) == 40);

struct MenuFixture : Testing::NativeCallFixture {
    // The descriptors at an unaligned address of a block of their own.
    u64 Array(const std::vector<Item>& items, u32 extraBytes = 0) {
        const u32 bytes = static_cast<u32>(items.size() * sizeof(Item)) + extraBytes;
        const u64 block = p.NewBlock(bytes + 1) + 1;
        std::memset(p.Host<u8>(block, bytes), 0, bytes);
        std::memcpy(p.Host<u8>(block, bytes), items.data(), items.size() * sizeof(Item));
        return block;
    }
    Item Named(const std::u16string& caption, const std::u16string& name, u32 flags = 0) {
        Item item;
        item.flags = flags;
        item.caption = Text(caption);
        item.name = Text(name);
        return item;
    }
    WindowMenuObject* Menu(u64 reference) {
        return static_cast<WindowMenuObject*>(p.vm->GetObject(SlotHandle(reference)));
    }
    static std::u16string Caption(const ZGLWindowMenu::Item* item) {
        return std::u16string(item->caption.GetText(), item->caption.GetLength());
    }
    static std::u16string Name(const ZGLWindowMenu::Item* item) {
        return std::u16string(item->commandName.GetText(), item->commandName.GetLength());
    }
};

TEST_F(MenuFixture, TreesBuildFromCountedAndTerminatedArrays) {
    const u64 menu = New(ulc_new_object_ZerovaGL_WindowMenu);
    Item sub = Named(u"Sub", u"ID_SUB");
    const u64 subArray = Array({sub}, sizeof(Item));  // and a zero descriptor
    Item parent = Named(u"File", u"ID_FILE", ZGLWindowMenu::itemSubMenu);
    parent.sub = subArray;
    parent.count = -1;
    Item separator = Named(u"ignored", u"", ZGLWindowMenu::itemSeparator);
    Item unreadable;
    unreadable.caption = 0x7FFFFFF000ull;  // maps nowhere: empty
    unreadable.name = Text(u"ID_X");
    const u64 root = Array({parent, separator, unreadable}, sizeof(Item));

    // Count -1 stops at the zero descriptor after the three items.
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_CreateMenu, {menu, root, u64(-1)}), 0u);
    const auto& items = Menu(menu)->GetRootItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(Caption(items[0]), u"File");
    ASSERT_EQ(items[0]->subItems.size(), 1u);
    EXPECT_EQ(Name(items[0]->subItems[0]), u"ID_SUB");
    EXPECT_TRUE(items[1]->flags & ZGLWindowMenu::itemSeparator);
    EXPECT_EQ(Caption(items[2]), u"");
    EXPECT_EQ(Name(items[2]), u"ID_X");

    // Items change by name; a name no item has answers 1.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_EnableMenuItem, {menu, Text(u"ID_NONE"), 1}),
              1u);
    (void)Call(ulc_nakedcall_ZerovaGL_WindowMenu_CheckMenuItem, {menu, Text(u"ID_SUB"), 1});
    EXPECT_TRUE(items[0]->subItems[0]->flags & ZGLWindowMenu::itemChecked);
    (void)Call(ulc_nakedcall_ZerovaGL_WindowMenu_SetMenuItemText,
               {menu, Text(u"ID_X"), Text(u"Exit")});
    EXPECT_EQ(Caption(items[2]), u"Exit");

    // A second build replaces the first; counts cut an array short.
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_CreatePopupMenu, {menu, root, 1}), 0u);
    ASSERT_EQ(Menu(menu)->GetRootItems().size(), 1u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_SetMenuItemText,
                   {menu, Text(u"ID_X"), Text(u"gone")}),
              1u);

    // An array beyond script memory ends where the memory does; an
    // address that maps nowhere is an empty menu.
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_CreateMenu, {menu, subArray, 5}), 0u);
    EXPECT_EQ(Menu(menu)->GetRootItems().size(), 2u);  // the item and the zero one
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_CreateMenu, {menu, 0x7FFFFFF000ull, 3}), 0u);
    EXPECT_TRUE(Menu(menu)->GetRootItems().empty());
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_DeleteMenu, {menu}), 0u);
}

TEST_F(MenuFixture, CyclesAndHugeTreesAreRefusedKeepingTheMenu) {
    const u64 menu = New(ulc_new_object_ZerovaGL_WindowMenu);
    const u64 plain = Array({Named(u"A", u"ID_A")});
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_CreateMenu, {menu, plain, 1}), 0u);

    // An item whose sub-menu is its own array.
    Item self = Named(u"Loop", u"ID_LOOP", ZGLWindowMenu::itemSubMenu);
    self.count = 1;
    const u64 cyclic = Array({self});
    Item patched = self;
    patched.sub = cyclic;
    std::memcpy(p.Host<u8>(cyclic, sizeof(Item)), &patched, sizeof(Item));
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_CreateMenu, {menu, cyclic, 1}), 1u);
    ASSERT_EQ(Menu(menu)->GetRootItems().size(), 1u);
    EXPECT_EQ(Caption(Menu(menu)->GetRootItems()[0]), u"A");

    // Sixteen levels are built, seventeen are not.
    for (const int levels : {16, 17}) {
        u64 below = 0;
        for (int level = 0; level < levels; ++level) {
            Item item = Named(u"L", u"ID_L", below ? ZGLWindowMenu::itemSubMenu : 0);
            item.sub = below;
            item.count = below ? 1 : 0;
            below = Array({item});
        }
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_CreateMenu, {menu, below, 1}),
                  levels <= WindowMenuObject::kMaxDepth ? 0u : 1u)
            << levels;
    }

    // 256 items of 256 sub-items each: more than a menu takes, refused
    // before anything is built; two of them are built.
    const u64 leaves = Array(std::vector<Item>(256, Named(u"B", u"ID_B")));
    Item branch = Named(u"A", u"ID_A", ZGLWindowMenu::itemSubMenu);
    branch.sub = leaves;
    branch.count = 256;
    const u64 branches = Array(std::vector<Item>(256, branch));
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_CreateMenu, {menu, branches, 256}), 1u);
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_CreateMenu, {menu, branches, 2}), 0u);
    EXPECT_EQ(Menu(menu)->GetRootItems().size(), 2u);
}

TEST_F(MenuFixture, ThisMustBeAWindowMenu) {
    const u64 other = p.NewBlock(8);
    const u64 notMenu = New(ulc_new_object_ZerovaGL_AudioPlayer);
#define MENU_CASE(m) {ulc_nakedcall_ZerovaGL_WindowMenu_##m, u"WindowMenu::" #m},
    const struct {
        NativeFunction native;
        const char16_t* method;
    } cases[] = {MENU_CASE(CreateMenu) MENU_CASE(CreatePopupMenu) MENU_CASE(DeleteMenu)
                     MENU_CASE(ShowPopupMenu) MENU_CASE(EnableMenuItem) MENU_CASE(CheckMenuItem)
                         MENU_CASE(SetMenuItemText)};
#undef MENU_CASE
    for (const auto& test : cases) {
        const std::u16string text = std::u16string(u"invalid this pointer at ") + test.method;
        for (const u64 self : {u64{0}, other, notMenu})
            EXPECT_EQ(Message(test.native, {self, 0, 0}), text);
    }
    // A pop-up over something that is not a window answers 1.
    const u64 menu = New(ulc_new_object_ZerovaGL_WindowMenu);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_WindowMenu_ShowPopupMenu, {menu, menu, 0, 0}), 1u);
}

}  // namespace
}  // namespace window_menu_natives_test
