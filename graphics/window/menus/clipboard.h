// Plain-text clipboard access for scripts.
#pragma once

#include "runtime/string/string.h"

namespace ZerovaGL::ZGLClipboard {

// The clipboard's text: the UTF-16 form when present, else the ANSI form
// converted from the ANSI code page. False when the clipboard cannot be
// opened or holds no text.
[[nodiscard]] bool GetPlaneText(SSystem::SString& out);
// Replaces the clipboard's contents with the text in both forms (the ANSI
// form sized from its converted length). False when the clipboard cannot
// be opened or memory runs out.
[[nodiscard]] bool SetPlaneText(const char16_t* text);

}  // namespace ZerovaGL::ZGLClipboard
