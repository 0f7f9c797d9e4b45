// Other systems show no dialog: there is nothing to end or enable.
#include "script/system/dialog/dialog_platform.h"

namespace Pellion {

void EndRunningDialog(void*, int) {}

void EnableDialogControl(void*, bool) {}

}  // namespace Pellion
