// SCustomDialog: a modal dialog whose controls are described at run time
// (labels, edit fields, push buttons, check boxes, radio buttons, group
// boxes, progress bars and scroll bars). The dialog lays them out itself in
// rows (custom_dialog_layout.h) and sizes its window to the result; the
// values the user enters are read back by element id.
#pragma once

#include <atomic>
#include <vector>

#include "base/object/object.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/sync_window_list.h"
#include "runtime/thread/thread.h"

namespace SSystem {

class SCustomDialog : public NBXObject, public SProcedure {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    struct ElementInfo;
    class Listener;
    struct LayoutNode;

    // Called on the dialog's thread with the element's value read back
    // first; true ends the handling (a push button's action is not taken).
    using ItemCallback = bool (*)(SCustomDialog* dialog, ElementInfo* element, int eventCode,
                                  void* userData);

    enum ElementType : i32 {
        kLabel = 1,
        kEdit = 2,
        kPushButton = 3,
        kCheckBox = 4,
        kRadioButton = 5,
        kGroupBox = 6,
        kProgressBar = 7,
        kScrollBar = 8,
    };
    // Layout flags.
    enum : u32 {
        kRowEnd = 0x1,
        kRadioGroupEnd = 0x2,
        kGroupBoxEnd = 0x4,
        kCentreRow = 0x8,
        kRightAlignRow = 0x10,
        kStretch = 0x20,
        kActionEndWith0 = 0x100,
        kActionEndWith1 = 0x200,
        kActionEndWith7 = 0x300,
        kActionMask = 0x300,
        kMinimumWidth = 0x400,
        kColumn0 = 0x1000,  // kColumn0 << k is column k, k = 0 to 3
    };
    // Edit options.
    enum : u32 {
        kEditSeveralLines = 0x1,
        kEditDigitsOnly = 0x2,
        kEditPassword = 0x4,
    };
    // Event codes handed to the call-backs.
    enum : int {
        kEventPressed = 1,
        kEventChanged = 2,
    };

    // What the caller describes; the dialog keeps a copy.
    struct ElementDescription {
        const char16_t* id;
        i32 type;
        u32 layoutFlags;
        u32 editOptions;
        i32 minimumWidth;  // pixels, with kMinimumWidth
        const char16_t* text;
        // Check state, progress or scroll position; for labels, edits,
        // buttons and group boxes the last integer read from or written to
        // the text.
        i32 value;
        i32 rangeMinimum;
        i32 rangeMaximum;
        ItemCallback callback;
        void* userData;
    };

    struct ElementInfo {
        // The copy; its id and text point at the element's own texts.
        ElementDescription description{};
        SString id;
        SString text;
        u32 controlId = 0;
        // The control while the dialog is up; null otherwise and for types
        // that make no control. Written on the dialog's thread, read on any.
        std::atomic<void*> window{nullptr};
        // The dialog whose list holds the element.
        SCustomDialog* dialog = nullptr;

        // Reads the control's value back (edit text, check state) while the
        // control exists. The control is asked before the dialog's value
        // lock is taken: it answers on the dialog's thread.
        void UpdateValue();
        void SetText(const SString& newText);
        i32 Type() const { return description.type; }
        u32 Flags() const { return description.layoutFlags; }
    };

    class Listener : public NBXObject {
        NBX_DECLARE_CLASS()

    public:
        // The controls exist and are laid out (on the dialog's thread).
        virtual void OnInitialize(SCustomDialog* dialog);
        // Cancel or the close box: true keeps the dialog open.
        virtual bool OnCancel(SCustomDialog* dialog);
    };

    // One element while laying out. The root's rectangle is the laid-out
    // contents in dialog client coordinates; every other node's is its
    // control's, relative to its parent node (a group box's contents move
    // with the group box).
    struct LayoutNode {
        ElementInfo* element = nullptr;
        u32 index = 0;  // the element's place in the list
        std::vector<LayoutNode> children;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool hasControl = false;
        bool endsRow = false;
    };

    SCustomDialog();
    ~SCustomDialog() override;

    // Replaces the elements by copies of count descriptions.
    void SetCustomItems(const ElementDescription* descriptions, int count);
    void SetCaption(const char16_t* text) { caption = text; }
    void SetListener(Listener* newListener) { listener = newListener; }

    // Runs the dialog on its own thread and waits for it: the end code (1
    // for Cancel and the close box; 0, 1 or 7 from a push button's action),
    // or 1 when it could not be shown. The first two arguments are not
    // read. The owner is the window's, else the first registered window's,
    // else none. May be called again: the controls are made anew.
    [[nodiscard]] int DoModal(u64 unused1 = 0, u64 unused2 = 0, SRegisteredWindow* owner = nullptr);

    // The first element with this id, or null.
    ElementInfo* FindItem(const char16_t* id);
    // These may be called from any thread, also while the dialog runs.
    // Unknown ids read as 0 or null and writes to them do nothing.
    int GetInputInteger(const char16_t* id);
    // Valid until the element's text changes.
    SString* GetInputString(const char16_t* id);
    void SetItemInteger(const char16_t* id, int value);
    void SetItemString(const char16_t* id, const char16_t* text);
    // Reads back the value of every element that has a control.
    void UpdateItemValues();

    bool IsRunning() const { return running.load(); }
    void* GetDialogWindow() const { return dialogWindow.load(); }
    u32 GetElementCount() const { return elements.GetLength(); }
    ElementInfo* GetElement(u32 index) const { return elements.GetAt(index); }

    // The dialog thread's body.
    [[nodiscard]] NBXError Run() override;

    // Fields, in the order of the engine's record.
    SObjectArray<ElementInfo> elements;
    SString caption;
    Listener* listener = nullptr;
    std::atomic<bool> running{false};
    SThread thread;
    std::atomic<void*> dialogWindow{nullptr};
    void* ownerWindow = nullptr;
    void* font = nullptr;
    int result = 1;
    u32 nextControlId = 100;
    bool radioGroupOpen = false;

private:
    friend struct CustomDialogWindow;

    // Platform side: shows the dialog modally on the calling thread; the
    // end code, or -1 when it could not be shown.
    [[nodiscard]] int ShowModal();
    void DeleteFont();

    // Guards the elements' values and texts, which the dialog's thread and
    // callers on other threads both change. Never held while a control is
    // asked or told anything.
    SCriticalSection valueLock;
};

// The scroll bar's value after a scroll request (code as the system's
// horizontal-scroll codes: 0 line left, 1 line right, 2 page left, 3 page
// right, 4 thumb position, 6 left end, 7 right end; others keep the value),
// clamped to minimum..maximum.
i32 ScrolledValue(u32 code, i32 thumbPosition, i32 value, i32 minimum, i32 maximum);

}  // namespace SSystem
