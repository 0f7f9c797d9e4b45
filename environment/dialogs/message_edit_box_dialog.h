// SMessageEditBoxDialog: asks the user for one line (or several lines) of
// text in a modal dialog that runs on a thread of its own.
#pragma once

#include <atomic>

#include "base/object/object.h"
#include "runtime/string/string.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/sync_window_list.h"
#include "runtime/thread/thread.h"

namespace SSystem {

// The object is at the same time the procedure its own thread runs. It
// shows its dialog once: the window handle stays recorded afterwards.
class SMessageEditBoxDialog : public NBXObject, public SProcedure {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    // Style flags of Open.
    enum : u32 {
        kSeveralLines = 0x1,
        kDigitsOnly = 0x2,
        kPassword = 0x4,
    };
    // Result after Open.
    enum : u32 {
        kResultOk = 0,
        kResultCancelled = 1,
    };
    // The caption when Open is given none.
    static constexpr char16_t kDefaultTitle[] = u"文字列入力";

    SMessageEditBoxDialog();
    // Ends a dialog that is still up and waits for its thread.
    ~SMessageEditBoxDialog() override;

    // Shows the dialog and returns once it has closed: 0 when it ran (see
    // GetResult and GetText), 1 when this object already showed its dialog
    // or the dialog could not be shown. A null or empty title means
    // kDefaultTitle. The owner is the window's, else the first registered
    // window's, else none.
    [[nodiscard]] NBXError Open(const char16_t* initialText, const char16_t* message,
                                const char16_t* title, u32 styleFlags, SRegisteredWindow* owner);

    u32 GetResult() const { return result; }
    // The entered text after OK; the initial text otherwise.
    const SString& GetText() const { return text; }
    // The dialog's window: null until it has been shown, kept afterwards.
    void* GetDialogWindow() const { return dialogWindow.load(); }

    // The dialog thread's body.
    [[nodiscard]] NBXError Run() override;

    // Fields, in the order of the engine's record.
    void* ownerWindow = nullptr;
    SString caption;
    SString message;
    SString text;
    u32 styleFlags = 0;
    u32 result = kResultCancelled;
    std::atomic<void*> dialogWindow{nullptr};

private:
    // Platform side: shows the dialog modally on the calling thread; false
    // when it could not be shown.
    [[nodiscard]] bool ShowModal();
    // Platform side: asks a dialog that is up to end as if cancelled.
    void EndFromOutside();

    friend struct MessageEditBoxDialogWindow;

    SThread thread;
    SSignalEvent ready;
    std::atomic<bool> opening{false};
};

}  // namespace SSystem
