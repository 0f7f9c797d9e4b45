// Without a desktop the custom dialog cannot be shown and no control ever
// exists.
#include "environment/dialogs/custom_dialog.h"
#include "environment/dialogs/custom_dialog_controls.h"

namespace SSystem {

int SCustomDialog::ShowModal() {
    return -1;
}

void SCustomDialog::DeleteFont() {
    font = nullptr;
}

namespace custom_dialog_controls {

bool Exists(void*) {
    return false;
}
SString ReadText(void*) {
    return SString();
}
bool IsChecked(void*) {
    return false;
}
void WriteText(void*, const SString&) {}
void SetCheck(void*, bool) {}
void SetProgressPosition(void*, i32) {}
void SetScrollPosition(void*, i32) {}

}  // namespace custom_dialog_controls

}  // namespace SSystem
