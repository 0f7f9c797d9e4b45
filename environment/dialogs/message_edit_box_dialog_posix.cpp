// Without a desktop the text input dialog cannot be shown.
#include "environment/dialogs/message_edit_box_dialog.h"

namespace SSystem {

bool SMessageEditBoxDialog::ShowModal() {
    return false;
}

void SMessageEditBoxDialog::EndFromOutside() {}

}  // namespace SSystem
