// Win32 side of ZGLWindowMenu: menu handles, items through the wide calls,
// and the pop-up on the window's user-interface thread.
#include <windows.h>

#include "base/platform/wide_cast.h"
#include "graphics/window/core/window_link.h"
#include "graphics/window/menus/window_menu.h"
#include "runtime/thread/procedure.h"

namespace ZerovaGL {

// Holds its own copies of the handles and the screen position, so Run does not use the
// ZGLWindowMenu. The menu handle must still exist when Run is reached.
class ZGLWindowMenu::UpdateMenuBarProcedure : public SSystem::SProcedure {
public:
    UpdateMenuBarProcedure(HMENU menu, i32 x, i32 y, HWND window)
        : menu_(menu), x_(x), y_(y), window_(window) {}
    NBXError Run() override {
        // TrackPopupMenu needs a window that belongs to the calling thread, which is why this is
        // posted and not called directly. It returns once the pop-up has closed.
        TrackPopupMenu(menu_, 0, x_, y_, 0, window_, nullptr);
        return NBX_SUCCESS;
    }
    void OnEnd() override { delete this; }

private:
    HMENU menu_;
    i32 x_;
    i32 y_;
    HWND window_;
};

namespace {

// The item's menu information; `caption` must outlive its use.
MENUITEMINFOW ItemInfo(const ZGLWindowMenu::Item& item) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // A separator carries only its type; text, state and id are left out of the mask.
    if (item.flags & ZGLWindowMenu::itemSeparator) {
        info.fMask = MIIM_FTYPE;
        info.fType = MFT_SEPARATOR;
        return info;
    }
    info.fMask = MIIM_STATE | MIIM_STRING;
    // The field is not const because the same structure also serves for reading text back;
    // inserting and setting only read from it.
    info.dwTypeData = const_cast<wchar_t*>(nbx::platform::AsWide(item.caption.GetText()));
    const bool checked = (item.flags & ZGLWindowMenu::itemChecked) != 0;
    // Radio takes precedence over check mark, and itemChecked shows only together with one of
    // them: flags 0x21 give a checked radio item, while 0x1 alone gives no mark.
    if (item.flags & ZGLWindowMenu::itemRadio) {
        info.fMask |= MIIM_FTYPE;
        info.fType |= MFT_RADIOCHECK;
        info.fState = checked ? MFS_CHECKED : 0;
    } else if (item.flags & ZGLWindowMenu::itemCheckMark) {
        info.fState = checked ? MFS_CHECKED : 0;
    }
    // Added with OR so that a checked item stays checked while greyed.
    if (item.flags & ZGLWindowMenu::itemDisabled)
        info.fState |= MFS_GRAYED;
    if (item.flags & ZGLWindowMenu::itemSubMenu) {
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = static_cast<HMENU>(item.subMenu);
    }
    if (item.commandId) {
        info.fMask |= MIIM_ID;
        info.wID = item.commandId;
    }
    return info;
}

}  // namespace

void* ZGLWindowMenu::CreateMenuHandle(bool popup) {
    return popup ? CreatePopupMenu() : CreateMenu();
}

void ZGLWindowMenu::InsertItem(void* menu, u32 position, const Item& item) {
    const MENUITEMINFOW info = ItemInfo(item);
    // TRUE makes the second argument a position, so items land in list order, separators included.
    InsertMenuItemW(static_cast<HMENU>(menu), position, TRUE, &info);
}

bool ZGLWindowMenu::UpdateItem(const Item& item) {
    const MENUITEMINFOW info = ItemInfo(item);
    // FALSE makes the second argument a command id, which is why ApplyItem turns away items whose
    // id is 0.
    return SetMenuItemInfoW(static_cast<HMENU>(item.ownerMenu), item.commandId, FALSE, &info) != 0;
}

void ZGLWindowMenu::DestroyMenuHandle(void* menu) {
    DestroyMenu(static_cast<HMENU>(menu));
}

void ZGLWindowMenu::RedrawBar() {
    // The handle is null for a menu that is not attached, such as a pure pop-up, and nothing is
    // redrawn. For a bar the call is needed because changing an item does not repaint it.
    if (HWND window = static_cast<HWND>(zglWindowHandleOf(attached)))
        DrawMenuBar(window);
}

void ZGLWindowMenu::PostPopup(ZGLAbstractWindow* window, i32 x, i32 y) {
    auto* procedure = new UpdateMenuBarProcedure(static_cast<HMENU>(handle), x, y,
                                                 static_cast<HWND>(zglWindowHandleOf(window)));
    // Once posted, the procedure deletes itself in OnEnd and must not be touched here; only a
    // refused one is still ours to delete.
    if (zglPostToWindowThread(window, procedure) != NBX_SUCCESS)
        delete procedure;
}

}  // namespace ZerovaGL
