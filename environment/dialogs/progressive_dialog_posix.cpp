// Without a desktop the progress dialog cannot be shown.
#include "environment/dialogs/progressive_dialog.h"

namespace SSystem {

bool SProgressiveDialog::ShowModal() {
    return false;
}

void SProgressiveDialog::EndFromOutside() {}
void SProgressiveDialog::PutCaption(void*) {}
void SProgressiveDialog::PutMessage(void*) {}
void SProgressiveDialog::PutProgress(void*, const SProgressScale&) {}

}  // namespace SSystem
