// Small pieces the value widgets and the button share: the position held
// in its range, the "bar" element, and joining parts into a bounding
// rectangle.
#pragma once

#include "sprite/core/sprite.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

// a * b / c (truncated toward zero) without overflow on the way, held in
// the 64-bit range; 0 for c == 0.
i64 zglMulDiv(i64 a, i64 b, i64 c);

// `value` held in the 32-bit range.
i32 zglClampToI32(i64 value);

// `value` held in [0, range]; 0 for a negative range.
i32 zglHeldScrollPosition(i32 value, i32 range);

// A "bar" element: "pos" and "range" (defaults the current values) stored
// as given. False for any other node.
bool zglReadBarElement(const SSystem::SXMLDocument* command, i32* position, i32* range);

// Joins `local` (in the sprite's coordinates) mapped into the parent's to
// `joined`; a rectangle that cannot be mapped is left out. `any` says
// whether `joined` holds something yet.
void zglJoinInParent(ZGLSprite& sprite, ZGLRect local, ZGLRect* joined, bool* any);

}  // namespace ZerovaGL
