// Start-up registration of the scene classes that creation by name makes
// (see graphics/object/object_registration.h): spaces, items, animations
// and the pose animators.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

// 0, or 1 when an entry could not be stored.
[[nodiscard]] NBXError zglRegisterSceneClasses();

}  // namespace ZerovaGL
