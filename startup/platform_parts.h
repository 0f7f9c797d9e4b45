// The parts of the engine's start-up that exist on one platform only.
#pragma once

namespace nbx {

// Registers the script classes that exist only where engine windows do
// (the dialog classes under Windows); nothing elsewhere.
void RegisterPlatformClasses();

}  // namespace nbx
