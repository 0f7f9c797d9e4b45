// ZGLWindowMenu: a menu bar or pop-up menu built from a tree of item
// descriptors. Every item has a command name; names map to Win32 command
// ids (4096 upwards) through one process-wide table, and a chosen item
// reaches the window's command listener as its name. Item states change by
// command name. Captions go through the wide menu calls, so any text shows
// whatever the ANSI code page.
#pragma once

#include <vector>

#include "base/types.h"
#include "graphics/window/menus/menu_command_table.h"
#include "runtime/object/object.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

class ZGLAbstractWindow;

// One input descriptor (natural 64-bit layout). A descriptor with no
// flags, texts, sub-items or count ends an array given with count -1.
struct ZGLMenuItemDescriptor {
    u64 flags;
    const char16_t* caption;
    const char16_t* commandName;  // null: the empty name
    const ZGLMenuItemDescriptor* subItems;
    i32 subItemCount;  // -1: up to the terminating descriptor
    u32 reserved;
};

class ZGLWindowMenu : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // Item flags.
    static constexpr u64 itemChecked = 0x1;
    static constexpr u64 itemDisabled = 0x2;
    static constexpr u64 itemCheckMark = 0x10;
    static constexpr u64 itemRadio = 0x20;
    static constexpr u64 itemSeparator = 0x1000;
    static constexpr u64 itemSubMenu = 0x2000;
    // Runs TrackPopupMenu on the window's user-interface thread and
    // deletes itself afterwards.
    class UpdateMenuBarProcedure;

    // The id of the first registered command name.
    static constexpr u32 kFirstCommandId = kFirstMenuCommandId;

    struct Item {
        u64 flags = 0;
        SSystem::SString commandName;
        SSystem::SString caption;
        std::vector<Item*> subItems;
        void* subMenu = nullptr;    // HMENU
        void* ownerMenu = nullptr;  // HMENU the item sits in, once built
        u32 commandId = 0;
    };

    ZGLWindowMenu() = default;
    // Runs DeleteMenu.
    ~ZGLWindowMenu() override;
    ZGLWindowMenu(const ZGLWindowMenu&) = delete;
    ZGLWindowMenu& operator=(const ZGLWindowMenu&) = delete;

    // Appends items built from the descriptors to `list` (null: the root).
    void AddMenuItems(std::vector<Item*>* list, const ZGLMenuItemDescriptor* descriptors,
                      i32 count);
    // Builds the Win32 menu of a list (null: the root, which also becomes
    // this menu's handle); a pop-up menu when `popup`.
    void* BuildMenu(std::vector<Item*>* list, bool popup);
    // Detaches from the window, destroys the Win32 menu and every item.
    void DeleteMenu();
    // Shows the built menu as a pop-up at view coordinates, on the window's
    // user-interface thread. Always 1.
    int ShowPopupMenu(ZGLAbstractWindow* window, double x, double y);

    // 0 done; 1 when no item has the name or the item is not in a built
    // menu (its flag or caption changes anyway).
    [[nodiscard]] int EnableMenuItem(const char16_t* name, bool enable);
    [[nodiscard]] int CheckMenuItem(const char16_t* name, bool check);
    [[nodiscard]] int SetMenuItemText(const char16_t* name, const char16_t* text);

    void* GetMenuHandle() const { return handle; }
    const std::vector<Item*>& GetRootItems() const { return root; }
    // The window this menu is the bar of (set by the window's AttachMenu).
    void SetAttachedWindow(ZGLAbstractWindow* window) { attached = window; }
    ZGLAbstractWindow* GetAttachedWindow() const { return attached; }

    // The process-wide command table (menu_command_table.h): 0 for a null
    // or empty name.
    static u32 RegisterCommandName(const char16_t* name);
    // The name of an id, or null when the id is not in the table.
    static const char16_t* CommandNameFromId(u32 id);

private:
    struct Command {
        SSystem::SString name;
        Item* item;
    };
    // The item the command table's binary search finds for the name.
    Item* FindItem(const char16_t* name);
    // Sets a built item's state on its menu and redraws the bar.
    int ApplyItem(Item* item);
    // Platform steps.
    static void* CreateMenuHandle(bool popup);
    static void InsertItem(void* menu, u32 position, const Item& item);
    static bool UpdateItem(const Item& item);
    static void DestroyMenuHandle(void* menu);
    void RedrawBar();
    void PostPopup(ZGLAbstractWindow* window, i32 x, i32 y);

    void* handle = nullptr;
    ZGLAbstractWindow* attached = nullptr;
    std::vector<Command> commands;  // sorted by name; owns the items
    std::vector<Item*> root;
};

}  // namespace ZerovaGL
