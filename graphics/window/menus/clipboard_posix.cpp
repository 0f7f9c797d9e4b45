// No system clipboard outside Windows.
#include "graphics/window/menus/clipboard.h"

namespace ZerovaGL::ZGLClipboard {

bool GetPlaneText(SSystem::SString&) {
    return false;
}
bool SetPlaneText(const char16_t*) {
    return false;
}

}  // namespace ZerovaGL::ZGLClipboard
