// The text-entry request: on a device without a keyboard a click on the
// edit asks for its whole text in the engine's text-input dialog, on a
// stock thread so that the window's thread goes on.
#include "environment/dialogs/message_edit_box_dialog.h"
#include "runtime/thread/thread.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/edit/sprite_edit.h"

namespace ZerovaGL {

struct ZGLSpriteEdit::TextInputRequest {
    static constexpr u32 multiLine = 1;
    static constexpr u32 number = 2;
    static constexpr u32 password = 4;

    SSystem::SSmartReference<ZGLSpriteEdit> edit;
    SSystem::SString text;
    SSystem::SString itemName;
    u32 styleBits = 0;
};

void ZGLSpriteEdit::StartTextInput() {
    auto* request = new TextInputRequest;
    request->edit = this;
    request->text = GetText();
    request->itemName = itemName;
    if (Has(styleMultiLine))
        request->styleBits |= TextInputRequest::multiLine;
    if (Has(styleNumber))
        request->styleBits |= TextInputRequest::number;
    if (Has(stylePassword))
        request->styleBits |= TextInputRequest::password;
    if (!SSystem::SThread::RunOnStockThread(&ZGLSpriteEdit::RunTextInput, request))
        delete request;
}

void ZGLSpriteEdit::RunTextInput(void* parameter) {
    std::unique_ptr<TextInputRequest> request(static_cast<TextInputRequest*>(parameter));
    SSystem::SMessageEditBoxDialog dialog;
    if (dialog.Open(request->text.GetText(), nullptr, request->itemName.GetText(),
                    request->styleBits, nullptr) != NBX_SUCCESS ||
        dialog.GetResult() != SSystem::SMessageEditBoxDialog::kResultOk)
        return;
    SpriteLock lock;
    ZGLSpriteEdit* edit = request->edit.Get();
    if (!edit)
        return;
    SSystem::SString entered = dialog.GetText();
    edit->FilterText(entered);
    edit->SetText(entered);
    edit->NotifyTextChanged();
}

}  // namespace ZerovaGL
