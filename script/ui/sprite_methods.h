// The parts of the Sprite class's method table that live beside the class
// itself, and the result helpers they share. Internal to the sprite
// classes.
#pragma once

#include <span>

#include "script/class/class.h"
#include "sprite/core/sprite.h"

namespace Pellion::sprite_methods {

// The content methods and the ID-path family, declared after the tree
// methods.
std::span<const PLMethodEntry> ContentMethods();
// Actions, timers, listeners and input, declared last.
std::span<const PLMethodEntry> InputMethods();

// The UI flag word, read under the graphics lock.
u64 UIFlagsOf(ZerovaGL::ZGLSprite* sprite);

// A new "Rect" from an inclusive engine rectangle (w = right - left + 1),
// or null when it cannot be made.
PLObject* NewRectResult(PLContext* ctx, const ::ZGLRect& rect);

}  // namespace Pellion::sprite_methods
