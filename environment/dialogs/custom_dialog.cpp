/*
 * Shows a modal dialog on a thread of its own and lets callers read and set its items by id. The
 * items are filled in from description records first; DoModal then starts the thread, which enters
 * Run, and blocks until it ends. While the dialog is running, the getters and setters also go to
 * the live controls; before and after, they work on the stored values alone. Stored texts and
 * values are guarded by valueLock once the dialog can run, and calls into controls are made before
 * taking that lock or after releasing it.
 */
#include "environment/dialogs/custom_dialog.h"

#include <algorithm>
#include <cstddef>

#include "environment/dialogs/custom_dialog_controls.h"
#include "runtime/thread/script_stack.h"

namespace SSystem {

namespace controls = custom_dialog_controls;

NBX_IMPLEMENT_CLASS(SSystem::SCustomDialog, NBXObject);

// Callers build the descriptions as records: the fields keep their order
// and meanings at their natural 64-bit places.
using Description = SCustomDialog::ElementDescription;
static_assert(offsetof(Description, type) == 8 && offsetof(Description, layoutFlags) == 12 &&
              offsetof(Description, editOptions) == 16 &&
              offsetof(Description, minimumWidth) == 20 && offsetof(Description, text) == 24 &&
              offsetof(Description, value) == 32 && offsetof(Description, rangeMinimum) == 36 &&
              offsetof(Description, rangeMaximum) == 40 && offsetof(Description, callback) == 48 &&
              offsetof(Description, userData) == 56 && sizeof(Description) == 64);
NBX_IMPLEMENT_CLASS(SSystem::SCustomDialog::Listener, NBXObject);

void SCustomDialog::Listener::OnInitialize(SCustomDialog*) {}

bool SCustomDialog::Listener::OnCancel(SCustomDialog*) {
    return false;
}

namespace {

bool HasText(i32 type) {
    return type == SCustomDialog::kLabel || type == SCustomDialog::kEdit ||
           type == SCustomDialog::kPushButton || type == SCustomDialog::kGroupBox;
}

bool IsCheckable(i32 type) {
    return type == SCustomDialog::kCheckBox || type == SCustomDialog::kRadioButton;
}

// The decimal integer the text begins with (after blanks, with a sign), as
// the C library reads one; 0 without digits, the nearest end of the range
// when it does not fit.
i32 ParseDecimal(const SString& text) {
    const char16_t* at = text.GetText();
    while (*at == u' ' || (*at >= u'\t' && *at <= u'\r'))
        ++at;
    const bool negative = *at == u'-';
    if (*at == u'-' || *at == u'+')
        ++at;
    i64 value = 0;
    // Capping at 2147483648 on every digit keeps long input from overflowing, and leaves room for
    // the lowest negative value. "-2147483648" survives the negation, while "99999999999" ends as
    // 2147483647.
    for (; *at >= u'0' && *at <= u'9'; ++at)
        value = std::min<i64>(value * 10 + (*at - u'0'), i64{INT32_MAX} + 1);
    return static_cast<i32>(std::clamp<i64>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

}  // namespace

// The record's pointer must be set again after each assignment, since it refers to the element's
// own string.
void SCustomDialog::ElementInfo::SetText(const SString& newText) {
    text = newText;
    description.text = text.GetText();
}

// Copies the control's state into the element. Only edits and checkable items are read; other
// kinds keep their stored value.
void SCustomDialog::ElementInfo::UpdateValue() {
    // Taken once into a local, so the test and the reads below use the same handle.
    void* control = window;
    if (!control || !controls::Exists(control))
        return;
    if (Type() == kEdit) {
        // Read before locking, so valueLock is not held during the call into the control.
        const SString current = controls::ReadText(control);
        SCriticalSectionLock guard(dialog->valueLock);
        SetText(current);
    } else if (IsCheckable(Type())) {
        const bool checked = controls::IsChecked(control);
        SCriticalSectionLock guard(dialog->valueLock);
        description.value = checked ? 1 : 0;
    }
}

SCustomDialog::SCustomDialog() = default;

SCustomDialog::~SCustomDialog() {
    DeleteFont();
}

// Replaces the earlier items. A null array or a count of zero leaves none, and a failed allocation
// or Add ends the list with the items added so far.
void SCustomDialog::SetCustomItems(const ElementDescription* descriptions, int count) {
    elements.RemoveAll();
    for (int i = 0; descriptions && i < count; ++i) {
        auto* element = new (std::nothrow) ElementInfo;
        if (!element)
            break;
        element->dialog = this;
        // The record is copied whole, then its id and text pointers are turned to the element's
        // own strings. The callback and userData stay as the caller gave them.
        element->description = descriptions[i];
        element->id = descriptions[i].id;
        element->description.id = element->id.GetText();
        element->SetText(SString(descriptions[i].text));
        if (elements.Add(element) < 0)
            break;
    }
}

// Returns the dialog's result, or 1 when the thread cannot be started. The first two arguments are
// not read.
int SCustomDialog::DoModal(u64, u64, SRegisteredWindow* owner) {
    ownerWindow = owner ? owner->GetWindowHandle() : nullptr;
    result = 1;
    // The dialog's listener may run scripts on its thread.
    if (thread.Start(this, kScriptStackBytes) != NBX_SUCCESS)
        return 1;
    running = true;
    (void)thread.Wait(kInfiniteWait);
    // From here the getters answer from stored values, so a caller can still read the items after
    // the dialog has closed.
    running = false;
    dialogWindow = nullptr;
    thread.Close();
    // The font is released only after the wait, when the dialog thread has ended.
    DeleteFont();
    // The controls ended with the dialog; their handles must not carry over into a later DoModal.
    for (u32 i = 0; i < elements.GetLength(); ++i)
        elements[i]->window = nullptr;
    return result;
}

NBXError SCustomDialog::Run() {
    // DoModal sets the owner anew on each call, so this fallback is looked up each time no owner
    // is given.
    if (!ownerWindow)
        ownerWindow = GetFirstRegisteredWindowHandle();
    const int code = ShowModal();
    // A dialog that could not be shown counts as cancelled.
    result = code == -1 ? 1 : code;
    dialogWindow = nullptr;
    return NBX_SUCCESS;
}

// A null id is looked up as the empty id. With duplicate ids the first item wins.
SCustomDialog::ElementInfo* SCustomDialog::FindItem(const char16_t* id) {
    for (u32 i = 0; i < elements.GetLength(); ++i) {
        if (elements[i]->id.CompareWide(id ? id : u"") == 0)
            return elements[i];
    }
    return nullptr;
}

void SCustomDialog::UpdateItemValues() {
    for (u32 i = 0; i < elements.GetLength(); ++i)
        elements[i]->UpdateValue();
}

// Answers 0 for an unknown id or a kind with neither value nor text. Text is parsed, so an edit
// holding "12abc" gives 12, which is also stored as its value. Progress and scroll bars give the
// stored value, not one read from the control.
int SCustomDialog::GetInputInteger(const char16_t* id) {
    ElementInfo* element = FindItem(id);
    if (!element)
        return 0;
    // Must come before the guard below, because UpdateValue takes valueLock itself.
    if (running.load())
        element->UpdateValue();
    const i32 type = element->Type();
    SCriticalSectionLock guard(valueLock);
    if (IsCheckable(type) || type == kProgressBar || type == kScrollBar)
        return element->description.value;
    if (HasText(type)) {
        element->description.value = ParseDecimal(element->text);
        return element->description.value;
    }
    return 0;
}

// The pointer leads to the element's own string, not a copy: later updates change what it shows,
// and it must not be kept across SetCustomItems.
SString* SCustomDialog::GetInputString(const char16_t* id) {
    ElementInfo* element = FindItem(id);
    if (!element || !HasText(element->Type()))
        return nullptr;
    if (running.load())
        element->UpdateValue();
    return &element->text;
}

// The value is stored first and then shown if a control exists, so setting an item before the
// dialog runs also works. A check box given 5 stores 5 and shows as checked; the next UpdateValue
// while it runs makes that 1.
void SCustomDialog::SetItemInteger(const char16_t* id, int value) {
    ElementInfo* element = FindItem(id);
    if (!element)
        return;
    const i32 type = element->Type();
    void* window = running.load() ? element->window.load() : nullptr;
    if (IsCheckable(type) || type == kProgressBar || type == kScrollBar) {
        {
            SCriticalSectionLock guard(valueLock);
            element->description.value = value;
        }
        if (!window)
            return;
        if (IsCheckable(type))
            controls::SetCheck(window, value != 0);
        else if (type == kProgressBar)
            controls::SetProgressPosition(window, value);
        else
            controls::SetScrollPosition(window, value);
    } else if (HasText(type)) {
        // Text items show the number in decimal: 250 becomes "250".
        const SString text(static_cast<i64>(value), 0, 10);
        {
            SCriticalSectionLock guard(valueLock);
            element->description.value = value;
            element->SetText(text);
        }
        if (window)
            controls::WriteText(window, text);
    }
}

// Leaves the item's integer value alone; GetInputInteger parses it from the text when asked.
void SCustomDialog::SetItemString(const char16_t* id, const char16_t* text) {
    ElementInfo* element = FindItem(id);
    if (!element || element->Type() < kLabel || element->Type() > kGroupBox)
        return;
    const SString newText(text);
    {
        SCriticalSectionLock guard(valueLock);
        element->SetText(newText);
    }
    if (void* window = running.load() ? element->window.load() : nullptr)
        controls::WriteText(window, newText);
}

i32 ScrolledValue(u32 code, i32 thumbPosition, i32 value, i32 minimum, i32 maximum) {
    // A page is a sixteenth of the range, rounded down: 6 for 0 to 100, so code 3 at 97 gives 103
    // and is clamped to 100. A range from 0 to 15 or less has page 0, and codes 2 and 3 do not
    // move it.
    const i64 page = (static_cast<i64>(maximum) - minimum) >> 4;
    // Held in 64 bits so that a step past either end of the 32-bit range cannot wrap before the
    // clamp.
    i64 next = value;
    switch (code) {
        case 0:
            next -= 1;
            break;
        case 1:
            next += 1;
            break;
        case 2:
            next -= page;
            break;
        case 3:
            next += page;
            break;
        case 4:
            next = thumbPosition;
            break;
        case 6:
            next = minimum;
            break;
        case 7:
            next = maximum;
            break;
        // Other codes, 5 among them, keep the current value, which is still clamped below.
        default:
            break;
    }
    // A range given upside down clamps to its minimum, as the bar does.
    return static_cast<i32>(std::max<i64>(minimum, std::min<i64>(next, maximum)));
}

}  // namespace SSystem
