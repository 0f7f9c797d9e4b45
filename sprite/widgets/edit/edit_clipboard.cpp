// The edit sprite and the clipboard: copying, pasting and the paste test.
#include "sprite/widgets/edit/edit_clipboard.h"
#include "graphics/window/menus/clipboard.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/edit/sprite_edit.h"

namespace ZerovaGL {

bool ZGLSpriteEdit::CanPaste() {
    if (Has(styleReadOnly))
        return false;
    return edit_clipboard::HoldsText();
}

void ZGLSpriteEdit::Copy() {
    CopyToClipboard();
}

void ZGLSpriteEdit::CopyToClipboard() {
    SpriteLock lock;
    SSystem::SString value;
    if (selectionStart < selectionEnd) {
        value = GetTextRange(selectionStart, selectionEnd);
    } else {
        // Nothing selected: the whole line with its line break.
        const u32 line = GetLineFromPosition(selectionStart);
        value = GetTextRange(GetLineStart(line), GetLineStart(line + 1));
    }
    NBX_IGNORE_STATUS(ZGLClipboard::SetPlaneText(value.GetText()),
                      "a clipboard that cannot be opened keeps what it had");
}

void ZGLSpriteEdit::Paste(UndoRecord* record) {
    SpriteLock lock;
    SSystem::SString value;
    if (!ZGLClipboard::GetPlaneText(value) || value.IsEmpty())
        return;
    FilterText(value);
    ReplaceSelection(value, record);
}

}  // namespace ZerovaGL
