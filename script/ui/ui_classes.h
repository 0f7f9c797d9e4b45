// The script classes of sprites, widgets, skins, virtual input and window
// sprites; they enter every machine initialised after InstallUIClasses.
#pragma once

namespace Pellion {

void InstallUIClasses();

}  // namespace Pellion
