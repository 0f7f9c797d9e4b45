// The dialog window calls of the Dialog class: ends the running dialog
// with a code, enables or disables a control. Without dialogs (other
// systems) they do nothing.
#pragma once

namespace Pellion {

void EndRunningDialog(void* dialogWindow, int code);
void EnableDialogControl(void* control, bool enable);

}  // namespace Pellion
