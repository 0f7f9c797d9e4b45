// Menu items, the command-name table and the state operations of
// ZGLWindowMenu; the Win32 menu calls are in window_menu_win32.cpp.
#include "graphics/window/menus/window_menu.h"

#include <algorithm>
#include <cmath>

#include "graphics/window/core/window_link.h"
#include "graphics/window/menus/menu_command_table.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLWindowMenu, SSystem::SObject);

namespace ZerovaGL {

namespace {

// A separator does not end an array, since its flag is not zero; nor does an entry that has only a
// caption. The reserved field is not looked at.
bool IsTerminator(const ZGLMenuItemDescriptor& d) {
    return d.flags == 0 && !d.caption && !d.commandName && !d.subItems && d.subItemCount == 0;
}

bool NameLess(const SSystem::SString& a, const char16_t* b) {
    return SSystem::SString::CompareStrings(a.GetText(), b) < 0;
}

}  // namespace

u32 ZGLWindowMenu::RegisterCommandName(const char16_t* name) {
    return RegisterMenuCommandName(name);
}

const char16_t* ZGLWindowMenu::CommandNameFromId(u32 id) {
    const SSystem::SString* name = MenuCommandNameFromId(id);
    return name ? name->GetText() : nullptr;
}

ZGLWindowMenu::~ZGLWindowMenu() {
    DeleteMenu();
}

void ZGLWindowMenu::AddMenuItems(std::vector<Item*>* list, const ZGLMenuItemDescriptor* descriptors,
                                 i32 count) {
    if (!list)
        list = &root;
    if (!descriptors)
        return;
    // Any negative count means the array is counted up to its terminating descriptor, which must
    // then be there. The terminator itself is not added.
    if (count < 0)
        for (count = 0; !IsTerminator(descriptors[count]);)
            ++count;
    for (i32 i = 0; i < count; ++i) {
        const ZGLMenuItemDescriptor& d = descriptors[i];
        auto* item = new Item;
        item->flags = d.flags;
        item->commandName = d.commandName ? d.commandName : u"";
        if (d.caption)
            item->caption = d.caption;
        // Equal names go after the ones already there.
        auto at = std::upper_bound(commands.begin(), commands.end(), item->commandName,
                                   [](const SSystem::SString& key, const Command& c) {
                                       // This must order names just as NameLess does, since
                                       // FindItem searches the same vector with that test.
                                       return SSystem::SString::CompareStrings(
                                                  key.GetText(), c.name.GetText()) < 0;
                                   });
        // The item is recorded twice: commands owns it and serves the search by name, while the
        // list only gives its place in the menu. When two items share a name, FindItem returns the
        // one added first.
        commands.insert(at, Command{item->commandName, item});
        list->push_back(item);
        if (d.flags & itemSubMenu)
            AddMenuItems(&item->subItems, d.subItems, d.subItemCount);
    }
}

// Works depth first: a submenu is built before its parent item is inserted, because InsertItem
// passes on the handle stored in item->subMenu. A null return for the root leaves handle as it
// was.
void* ZGLWindowMenu::BuildMenu(std::vector<Item*>* list, bool popup) {
    const bool isRoot = !list;
    if (!list)
        list = &root;
    void* menu = CreateMenuHandle(popup);
    if (!menu)
        return nullptr;
    u32 position = 0;
    for (Item* item : *list) {
        item->ownerMenu = menu;
        // Separators take a position but no command id, so ApplyItem answers 1 for them. An item
        // with an empty name also ends up with id 0.
        if (!(item->flags & itemSeparator)) {
            if (item->flags & itemSubMenu)
                item->subMenu = BuildMenu(&item->subItems, true);
            item->commandId = RegisterCommandName(item->commandName.GetText());
        }
        InsertItem(menu, position++, *item);
    }
    if (isRoot)
        handle = menu;
    return menu;
}

void ZGLWindowMenu::DeleteMenu() {
    // The window lets go of the menu first, so that it is not left with a handle that is destroyed
    // two steps later.
    if (attached)
        zglAttachWindowMenu(attached, nullptr);
    // DestroyMenu also destroys the submenus, so one call on the root handle covers the whole
    // tree.
    if (handle)
        DestroyMenuHandle(handle);
    handle = nullptr;
    root.clear();
    // AddMenuItems enters items of every depth in commands, so this flat loop frees nested ones
    // too, and no walk through subItems is needed.
    for (Command& command : commands)
        delete command.item;
    commands.clear();
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    attached = nullptr;
}

int ZGLWindowMenu::ShowPopupMenu(ZGLAbstractWindow* window, double x, double y) {
    if (handle && window) {
        // x and y are converted in place to screen coordinates, then cut towards zero: -3.7
        // becomes -3.
        zglScreenPositionFromClient(window, x, y);
        PostPopup(window, static_cast<i32>(std::trunc(x)), static_cast<i32>(std::trunc(y)));
    }
    return 1;
}

ZGLWindowMenu::Item* ZGLWindowMenu::FindItem(const char16_t* name) {
    if (!name)
        name = u"";
    auto at = std::lower_bound(
        commands.begin(), commands.end(), name,
        [](const Command& c, const char16_t* key) { return NameLess(c.name, key); });
    // The search gives the first name not less than the key, which may be a different, greater
    // name, so equality is tested separately.
    if (at == commands.end() || SSystem::SString::CompareStrings(at->name.GetText(), name) != 0)
        return nullptr;
    return at->item;
}

// Expects the item's flags or caption to be changed already and carries them over to the built
// menu. Without an owner menu or an id there is nothing to address, and the answer is 1.
int ZGLWindowMenu::ApplyItem(Item* item) {
    if (!item->ownerMenu || !item->commandId)
        return 1;
    static_cast<void>(UpdateItem(*item));
    RedrawBar();
    return 0;
}

int ZGLWindowMenu::EnableMenuItem(const char16_t* name, bool enable) {
    Item* item = FindItem(name);
    if (!item)
        return 1;
    // The flag is stored before ApplyItem looks for a built menu, so a change made early shows up
    // when BuildMenu runs later.
    item->flags = enable ? (item->flags & ~itemDisabled) : (item->flags | itemDisabled);
    return ApplyItem(item);
}

int ZGLWindowMenu::CheckMenuItem(const char16_t* name, bool check) {
    Item* item = FindItem(name);
    if (!item)
        return 1;
    item->flags = check ? (item->flags | itemChecked) : (item->flags & ~itemChecked);
    return ApplyItem(item);
}

int ZGLWindowMenu::SetMenuItemText(const char16_t* name, const char16_t* text) {
    Item* item = FindItem(name);
    if (!item)
        return 1;
    item->caption = text ? text : u"";
    return ApplyItem(item);
}

}  // namespace ZerovaGL
