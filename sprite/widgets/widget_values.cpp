// Pieces shared by the value widgets and the button.
#include "sprite/widgets/widget_values.h"

#include <algorithm>
#include <cstdint>

#include "runtime/xml/xml_document.h"

namespace ZerovaGL {

// Stateless helpers for scaling by a fraction, narrowing to 32 bits, holding a scroll position,
// reading a bar element and growing a bounding rectangle.
i64 zglMulDiv(i64 a, i64 b, i64 c) {
    if (c == 0)
        return 0;
    // The product is formed in 128 bits, so INT64_MAX * 2 / 4 gives 2^62 - 1 instead of
    // overflowing.
    const __int128 q = static_cast<__int128>(a) * b / c;
    if (q > INT64_MAX)
        return INT64_MAX;
    if (q < INT64_MIN)
        return INT64_MIN;
    return static_cast<i64>(q);
}

i32 zglClampToI32(i64 value) {
    return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX));
}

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
    // The first rectangle is taken as it is, since `joined` holds nothing usable until `any` is
    // true.
    if (*any)
        joined->Union(local);
    else
        *joined = local;
    *any = true;
}

}  // namespace ZerovaGL
