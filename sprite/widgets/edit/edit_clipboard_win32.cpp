// The clipboard test of the edit sprite's paste item.
#include <windows.h>

#include "sprite/widgets/edit/edit_clipboard.h"

namespace ZerovaGL::edit_clipboard {

bool HoldsText() {
    if (!OpenClipboard(nullptr))
        return false;
    bool found = GetClipboardData(CF_UNICODETEXT) != nullptr;
    if (!found)
        found = GetClipboardData(CF_TEXT) != nullptr;
    CloseClipboard();
    return found;
}

}  // namespace ZerovaGL::edit_clipboard
