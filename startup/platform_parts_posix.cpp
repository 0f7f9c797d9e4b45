#include "startup/platform_parts.h"

namespace nbx {

// The dialog classes need an engine window as their owner, which exists
// under Windows only.
void RegisterPlatformClasses() {}

}  // namespace nbx
