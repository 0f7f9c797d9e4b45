// The sprite library's start-up call: registers its classes for creation
// by class name. The program calls it once before it creates or loads
// sprites; calling it again does no harm.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

[[nodiscard]] NBXError zglRegisterSpriteClasses();

}  // namespace ZerovaGL
