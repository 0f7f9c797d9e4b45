#include "script/system/dialog/dialog_classes.h"
#include "startup/platform_parts.h"

namespace nbx {

void RegisterPlatformClasses() {
    // Dialog enters its place of the second pass (flag 0x2).
    Pellion::InstallDialogClasses();
}

}  // namespace nbx
