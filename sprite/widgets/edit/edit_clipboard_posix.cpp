// No system clipboard outside Windows.
#include "sprite/widgets/edit/edit_clipboard.h"

namespace ZerovaGL::edit_clipboard {

bool HoldsText() {
    return false;
}

}  // namespace ZerovaGL::edit_clipboard
