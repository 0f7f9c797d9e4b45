/*
 * Runs a progress window on its own thread while the caller keeps working and polls for
 * cancellation. Create starts the thread and waits for the ready event, which is set once the
 * window is up or has failed to appear. After that the caller changes texts and progress directly
 * through the window handle, until Close ends the dialog and joins the thread. A non-null
 * dialogWindow marks the dialog as open.
 */
#include "environment/dialogs/progressive_dialog.h"

#include "runtime/system/platform_utilities.h"

namespace SSystem {

NBX_IMPLEMENT_CLASS(SSystem::SProgressiveDialog, NBXObject);

// A total of 100000 with position 50000 is halved twice to 25000 and 12500, so the shown
// proportion stays about the same. A position above the total is not clamped.
SProgressScale ScaleProgress(u32 position, u32 total) {
    while (total > 0x7FFF) {
        total >>= 1;
        position >>= 1;
    }
    return {total, position};
}

SProgressiveDialog::SProgressiveDialog() = default;

SProgressiveDialog::~SProgressiveDialog() {
    Close();
}

NBXError SProgressiveDialog::Create(u64, u64, SRegisteredWindow* owner) {
    // After a successful Create, opening stays true until Close, so a second call fails.
    if (dialogWindow.load() || opening.exchange(true))
        return NBX_FAILURE;
    ownerWindow = owner ? owner->GetWindowHandle() : nullptr;
    cancelled = 0;
    if (!ready.Create(true, false) || thread.Start(this) != NBX_SUCCESS) {
        opening = false;
        return NBX_FAILURE;
    }
    (void)ready.Wait(kInfiniteWait);
    if (!dialogWindow.load()) {
        // The window could not be made: the thread has ended or is ending.
        (void)thread.Wait(kInfiniteWait);
        thread.Close();
        opening = false;
        return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

void SProgressiveDialog::Close() {
    if (!dialogWindow.load())
        return;
    EndFromOutside();
    (void)thread.Wait(kInfiniteWait);
    thread.Close();
    ready.Close();
    // Cleared only after the thread has ended, so that Create can be called again.
    dialogWindow = nullptr;
    opening = false;
}

NBXError SProgressiveDialog::Run() {
    if (!ownerWindow)
        ownerWindow = GetFirstRegisteredWindowHandle();
    // A window that could not be made leaves dialogWindow null, which
    // Create reads once the ready event is set.
    (void)ShowModal();
    NBX_IGNORE_STATUS(ready.Set(),
                      "the event is made with the dialog; its waiter has nothing else to wake it");
    return NBX_SUCCESS;
}

NBXError SProgressiveDialog::KeepText(SString& kept, const char16_t* text,
                                      void (SProgressiveDialog::*show)(void*)) {
    {
        // The lock is released before show runs. show takes it again and sends to the dialog
        // thread, which may itself be waiting for the lock in its initialisation; holding it here
        // could deadlock.
        SCriticalSectionLock guard(textLock);
        kept = text;
    }
    if (void* window = dialogWindow.load())
        (this->*show)(window);
    return NBX_SUCCESS;
}

NBXError SProgressiveDialog::SetCaption(const char16_t* text) {
    return KeepText(caption, text, &SProgressiveDialog::PutCaption);
}

NBXError SProgressiveDialog::SetMessage(const char16_t* text) {
    return KeepText(message, text, &SProgressiveDialog::PutMessage);
}

// Unlike the texts, progress is not kept: without a window the call fails and the values are lost.
NBXError SProgressiveDialog::SetStatus(u32 position, u32 total) {
    void* window = dialogWindow.load();
    if (!window)
        return NBX_FAILURE;
    PutProgress(window, ScaleProgress(position, total));
    return NBX_SUCCESS;
}

int SProgressiveDialog::Ask(const char16_t* text, const char16_t* captionText, u32 kind) {
    void* owner = dialogWindow.load();
    return ShowMessageOnHandle(text, captionText, kind,
                               owner ? owner : GetFirstRegisteredWindowHandle());
}

}  // namespace SSystem
