// Outside Windows there is no system font renderer: only registered
// providers (bitmap fonts) draw text.
#include "graphics/font/font.h"

namespace ZerovaGL::zgl_detail {

ZGLFontObject* NewSystemFont() {
    return nullptr;
}

void EnumerateSystemFonts(SSystem::SObjectArray<SSystem::SString>&) {}

}  // namespace ZerovaGL::zgl_detail
