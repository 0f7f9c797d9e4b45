// The one clipboard question the edit sprite asks the system itself.
#pragma once

namespace ZerovaGL::edit_clipboard {

// Whether the clipboard holds Unicode or ANSI text: opened with no owner
// window; false when it cannot be opened (and wherever there is none).
bool HoldsText();

}  // namespace ZerovaGL::edit_clipboard
