// SProgressiveDialog: a message, a progress bar and a cancel button shown on
// a thread of their own while the caller works.
#pragma once

#include <atomic>

#include "base/object/object.h"
#include "environment/dialogs/progressive_user_interface.h"
#include "runtime/string/string.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/sync_window_list.h"
#include "runtime/thread/thread.h"

namespace SSystem {

// The progress bar's range and position for SetStatus (position, total):
// both are halved together until the total fits the bar's 15-bit range.
struct SProgressScale {
    u32 total;
    u32 position;
};
SProgressScale ScaleProgress(u32 position, u32 total);

// The object is at the same time the procedure its own thread runs. Cancel
// and the close box only set the cancelled flag: the window stays until its
// holder calls Close.
class SProgressiveDialog : public NBXObject, public SProcedure, public SProgressiveUserInterface {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    SProgressiveDialog();
    // Closes the dialog.
    ~SProgressiveDialog() override;

    // Opens the window and returns once it exists: 0, or 1 when it is open
    // already or could not be shown. The first two arguments are not read.
    // The owner is the window's, else the first registered window's, else
    // none.
    [[nodiscard]] NBXError Create(u64 unused1 = 0, u64 unused2 = 0,
                                  SRegisteredWindow* owner = nullptr);
    // Ends the dialog and waits for its thread; nothing when it is not open.
    void Close();

    [[nodiscard]] NBXError SetCaption(const char16_t* text) override;
    [[nodiscard]] NBXError SetMessage(const char16_t* text) override;
    [[nodiscard]] NBXError SetStatus(u32 position, u32 total) override;
    bool IsCanceled() override { return cancelled.load() != 0; }
    // Owned by the progress window while it is open, else by the first
    // registered window.
    int Ask(const char16_t* text, const char16_t* caption, u32 kind) override;
    // Create with ownerObject; Close.
    [[nodiscard]] NBXError Begin() override { return Create(0, 0, ownerObject); }
    void End() override { Close(); }

    void* GetDialogWindow() const { return dialogWindow.load(); }

    // The dialog thread's body.
    [[nodiscard]] NBXError Run() override;

    // Fields, in the order of the engine's record.
    void* ownerWindow = nullptr;
    SString caption;
    SString message;
    std::atomic<void*> dialogWindow{nullptr};
    std::atomic<u8> cancelled{0};
    // The owner Begin passes to Create; set by the object's holder.
    SRegisteredWindow* ownerObject = nullptr;

private:
    // Keeps the text for the window and shows it there when it is open.
    [[nodiscard]] NBXError KeepText(SString& kept, const char16_t* text,
                                    void (SProgressiveDialog::*show)(void*));
    // Platform side: shows the dialog modally on the calling thread; false
    // when it could not be shown.
    [[nodiscard]] bool ShowModal();
    // Platform side, from the caller's thread while the window is open.
    void EndFromOutside();
    void PutCaption(void* window);
    void PutMessage(void* window);
    void PutProgress(void* window, const SProgressScale& scale);

    friend struct ProgressiveDialogWindow;

    SThread thread;
    SSignalEvent ready;
    // Guards the kept texts, which the dialog thread reads when it opens.
    SCriticalSection textLock;
    std::atomic<bool> opening{false};
};

}  // namespace SSystem
