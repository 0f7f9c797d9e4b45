#include "environment/dialogs/message_edit_box_dialog.h"

namespace SSystem {

NBX_IMPLEMENT_CLASS(SSystem::SMessageEditBoxDialog, NBXObject);

SMessageEditBoxDialog::SMessageEditBoxDialog() = default;

SMessageEditBoxDialog::~SMessageEditBoxDialog() {
    if (thread.IsRunning()) {
        // The dialog may still be coming up: wait until its window exists
        // (or could not be made) before asking it to end.
        (void)ready.Wait(kInfiniteWait);
        EndFromOutside();
        (void)thread.Wait(kInfiniteWait);
    }
}

NBXError SMessageEditBoxDialog::Open(const char16_t* initialText, const char16_t* messageText,
                                     const char16_t* title, u32 flags, SRegisteredWindow* owner) {
    if (dialogWindow.load() || opening.exchange(true))
        return NBX_FAILURE;
    ownerWindow = owner ? owner->GetWindowHandle() : GetFirstRegisteredWindowHandle();
    caption = title && *title ? title : kDefaultTitle;
    message = messageText;
    text = initialText;
    styleFlags = flags;
    result = kResultCancelled;
    if (!ready.Create(true, false) || thread.Start(this) != NBX_SUCCESS) {
        opening = false;
        return NBX_FAILURE;
    }
    (void)ready.Wait(kInfiniteWait);
    (void)thread.Wait(kInfiniteWait);
    thread.Close();
    // A dialog that never got a window did not run; the object may try again.
    const bool shown = dialogWindow.load() != nullptr;
    opening = false;
    return shown ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError SMessageEditBoxDialog::Run() {
    const bool shown = ShowModal();
    NBX_IGNORE_STATUS(ready.Set(),
                      "the event is made with the dialog; its waiter has nothing else to wake it");
    return shown ? NBX_SUCCESS : NBX_FAILURE;
}

}  // namespace SSystem
