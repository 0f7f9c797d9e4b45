// Without Win32 menus the items and command table still work; nothing is
// built, so the state operations report items outside a built menu.
#include "graphics/window/menus/window_menu.h"

namespace ZerovaGL {

void* ZGLWindowMenu::CreateMenuHandle(bool) {
    return nullptr;
}
void ZGLWindowMenu::InsertItem(void*, u32, const Item&) {}
bool ZGLWindowMenu::UpdateItem(const Item&) {
    return false;
}
void ZGLWindowMenu::DestroyMenuHandle(void*) {}
void ZGLWindowMenu::RedrawBar() {}
void ZGLWindowMenu::PostPopup(ZGLAbstractWindow*, i32, i32) {}

}  // namespace ZerovaGL
