// Pieces shared by the value widgets and the button.
#include "sprite/widgets/widget_values.h"

#include <algorithm>

#include "runtime/xml/xml_document.h"

namespace ZerovaGL {

i32 zglHeldScrollPosition(i32 value, i32 range) {
    return std::max(0, std::min(value, range));
}

bool zglReadBarElement(const SSystem::SXMLDocument* command, i32* position, i32* range) {
    if (!command || command->GetKind() != SSystem::SXMLDocument::typeElement ||
        command->GetTag().CompareWide(u"bar") != 0)
        return false;
    *position = static_cast<i32>(command->GetAttributeNumber(u"pos", *position));
    *range = static_cast<i32>(command->GetAttributeNumber(u"range", *range));
    return true;
}

void zglJoinInParent(ZGLSprite& sprite, ZGLRect local, ZGLRect* joined, bool* any) {
    if (!sprite.MapRectToParent(&local))
        return;
    if (*any)
        joined->Union(local);
    else
        *joined = local;
    *any = true;
}

}  // namespace ZerovaGL
