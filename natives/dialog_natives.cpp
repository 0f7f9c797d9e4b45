// The shell, dialog, progress-dialog, clipboard and vibrator natives.
// Texts that do not map are taken as empty (the services' defaults then
// apply); chosen texts go back into the script string only on result 0.
#include <vector>

#include "environment/dialogs/browse_dialogs.h"
#include "environment/dialogs/message_edit_box_dialog.h"
#include "graphics/window/core/abstract_window.h"
#include "graphics/window/menus/clipboard.h"
#include "natives/dialog_objects.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/script_text_list.h"
#include "runtime/system/platform_utilities.h"

namespace ULCZerova2 {

// Lets scripts start programs, ask the user for paths or text, show a progress window, and use the
// clipboard and the vibrator. Argument slots are first turned into local strings, which must live
// until the service call returns because the services get pointers into them. Where a text comes
// back, the script's string descriptor is checked before the service runs, so a bad pointer fails
// before a dialog is shown. The dialogs that return a text share ChosenText, which settles both
// the string and the result. The progress dialog and vibrator wrappers inherit from their
// services, so their natives cast the script object straight to the service class.
ULC_IMPLEMENT_WRAPPER_CLASS(ProgressiveDialogObject, Object, SProgressiveDialog)

const char16_t* ProgressiveDialogObject::GetScriptClassName() {
    return u"SSystem::ProgressiveDialog";
}

ULC_IMPLEMENT_WRAPPER_CLASS(VibratorObject, Object, ZGLVibrator)

const char16_t* VibratorObject::GetScriptClassName() {
    return u"ZerovaGL::UI::Vibrator";
}

}  // namespace ULCZerova2

using SSystem::SString;
using ULCZerova2::ReturnBoolean;
using ULCZerova2::ReturnResult;
using ULCZerova2::ScriptPointer;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;

namespace {

// A text argument; one that does not map is empty.
SString TextArgument(Context* context, u64 slot) {
    SString text;
    // A fresh string is assigned on failure, so the result is empty whatever the failed read left
    // behind.
    if (!ULCZerova2::ReadInputText(context, slot, text))
        text = SString();
    return text;
}

// Null for an empty text, so the service's default applies.
const char16_t* OrDefault(const SString& text) {
    // The pointer belongs to the string passed in, so callers keep that string in a named local
    // until the service has returned.
    return text.GetLength() ? text.GetText() : nullptr;
}

// The owner window of a dialog: null when the slot names no window.
SSystem::SRegisteredWindow* OwnerArgument(Context* context, u64 slot) {
    return ULCZerova2::ObjectArgument<ZerovaGL::ZGLAbstractWindow>(context, slot);
}

// Writes the chosen text back on result 0; the result goes to r0.
void ChosenText(Context* context, u64 descriptor, NBXError result, const SString& text) {
    // With any other result the script's string is not written: after a result of 1 it still holds
    // the text it had before the dialog. The length is passed along with the pointer, so the text
    // is not cut at a NUL.
    if (result == 0)
        (void)ULCZerova2::StoreOutputText(context, descriptor,
                                          std::u16string_view(text.GetText(), text.GetLength()));
    ReturnResult(context, static_cast<i32>(result));
}

using FileDialog = NBXError (*)(SString&, const char16_t*, const char16_t*, const char16_t* const*,
                                SSystem::SRegisteredWindow*);
// The open and save dialogs have the same signature and the same argument slots, so they differ
// here just in the service called and in the text for a bad pointer.
const char16_t* BrowseFile(Context* context, const u64* args, FileDialog dialog,
                           const char16_t* badString) {
    // The 16 bytes are the descriptor of the script string that receives the path, not its
    // characters. ChosenText writes through the same slot later.
    const ScriptPointer out = TranslatePointer(context, args[0], 16);
    if (!out.good)
        return badString;
    const SString title = TextArgument(context, args[1]);
    const SString folder = TextArgument(context, args[2]);
    // Stays in scope until the dialog has returned, because `list` is obtained from it.
    ULCZerova2::ScriptTextList filters;
    const char16_t* const* list = filters.Read(context, args[3]);
    SString chosen;
    // An empty title becomes null, but an empty folder is passed as an empty text. The dialog
    // therefore gets a non-null folder even when the script gave none.
    const NBXError result =
        dialog(chosen, OrDefault(title), folder.GetText(), list, OwnerArgument(context, args[5]));
    ChosenText(context, args[0], result, chosen);
    return nullptr;
}

}  // namespace

extern "C" {

// ---- shell and dialogs ----

const char16_t* ulc_nakedcall_SSystem_OpenShellFile(Context* context, const u64* args) {
    const SString target = TextArgument(context, args[0]);
    const SString program = TextArgument(context, args[2]);
    const SString directory = TextArgument(context, args[3]);
    // The program and the directory become null when empty; the target is passed on even if it is
    // empty.
    const NBXError result = SSystem::ExecuteProgram(target.GetText(), OrDefault(program),
                                                    OrDefault(directory), 0, nullptr);
    // Folds any failure code to 1, so a 5 from ExecuteProgram reaches the script as 1.
    ReturnResult(context, result == 0 ? 0 : 1);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_ActivateWindow(Context* context, const u64* args) {
    const SString title = TextArgument(context, args[0]);
    const SString className = TextArgument(context, args[1]);
    // Either name may be missing: an empty title or class name goes in as null, and so does one
    // that does not map.
    const NBXError result = SSystem::ActivateGameWindow(OrDefault(title), OrDefault(className));
    ReturnResult(context, result == 0 ? 0 : 1);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_BrowseDirectoryDialog(Context* context, const u64* args) {
    // Checked before the dialog opens, so the user is not asked for a directory that could not be
    // handed back.
    const ScriptPointer out = TranslatePointer(context, args[0], 16);
    if (!out.good)
        return u"invalid pointer for strInitEdit at SSystem::BrowseDirectoryDialog";
    const SString title = TextArgument(context, args[1]);
    const SString folder = TextArgument(context, args[2]);
    SString chosen;
    const NBXError result = SSystem::BrowseDirectoryDialog(
        chosen, OrDefault(title), folder.GetText(), 0, OwnerArgument(context, args[4]));
    // `chosen` starts empty and reaches the script's string just when the dialog returned 0. Its
    // code is passed on unfolded, unlike that of the shell natives.
    ChosenText(context, args[0], result, chosen);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_BrowseOpenFileDialog(Context* context, const u64* args) {
    return BrowseFile(context, args, SSystem::BrowseOpenFileDialog,
                      u"invalid pointer for strInitEdit at SSystem::BrowseOpenFileDialog");
}

const char16_t* ulc_nakedcall_SSystem_BrowseSaveFileDialog(Context* context, const u64* args) {
    return BrowseFile(context, args, SSystem::BrowseSaveFileDialog,
                      u"invalid pointer for strInitEdit at SSystem::BrowseSaveFileDialog");
}

const char16_t* ulc_nakedcall_SSystem_MessageEditBox(Context* context, const u64* args) {
    const ScriptPointer out = TranslatePointer(context, args[0], 16);
    if (!out.good)
        return u"invalid pointer for strInitEdit at SSystem::MessageEditBox";
    // The string's text is the initial input.
    SString initial;
    // A null descriptor pointer can pass the check above, so it is tested again before it is read.
    // The edit box then starts empty.
    if (!out.IsNull()) {
        const auto* descriptor = out.As<ULCZerova2::VMBufferDescriptor>();
        // The length counts 16-bit units, so a text of 5 units needs 10 mapped bytes. An empty
        // string, or one whose characters do not map, leaves the initial input empty and is not an
        // error.
        if (descriptor->address && descriptor->length &&
            context->MapPointer(descriptor->address, descriptor->length * 2))
            initial = SString(static_cast<const char16_t*>(
                                  context->MapPointer(descriptor->address, descriptor->length * 2)),
                              static_cast<int>(descriptor->length));
    }
    const SString message = TextArgument(context, args[1]);
    const SString title = TextArgument(context, args[2]);
    SSystem::SMessageEditBoxDialog dialog;
    NBXError result = dialog.Open(initial.GetText(), message.GetText(), OrDefault(title),
                                  ULCZerova2::SlotUInt32(args[3]), OwnerArgument(context, args[4]));
    // A 0 from Open does not yet settle the outcome; that comes from GetResult. Open 0 with
    // GetResult 0 gives 0 and stores the text, Open 0 with GetResult 2 gives 1 and stores nothing,
    // and an Open that fails with 3 gives 3.
    if (result == 0)
        result = dialog.GetResult() == 0 ? 0 : 1;
    ChosenText(context, args[0], result, dialog.GetText());
    return nullptr;
}

// ---- the progress dialog ----

ULCZerova2::Object* ulc_new_object_SSystem_ProgressiveDialog(Context*, u32) {
    return new ULCZerova2::ProgressiveDialogObject;
}

const char16_t* ulc_nakedcall_SSystem_ProgressiveDialog_Create(Context* context, const u64* args) {
    auto* dialog = ThisObject<SSystem::SProgressiveDialog>(context, args[0]);
    if (!dialog)
        return u"invalid this pointer at ProgressiveDialog::Create";
    // The dialog's code is passed to the script as it is, not folded to 0 or 1.
    ReturnResult(context, static_cast<i32>(dialog->Create(0, 0, OwnerArgument(context, args[2]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_ProgressiveDialog_Close(Context* context, const u64* args) {
    auto* dialog = ThisObject<SSystem::SProgressiveDialog>(context, args[0]);
    if (!dialog)
        return u"invalid this pointer at ProgressiveDialog::Close";
    dialog->Close();
    // No code is taken from Close, so the script gets 0 whenever the wrapper is valid.
    ReturnResult(context, 0);
    return nullptr;
}

// The caption's string is a temporary that lasts until the end of the call statement, so its
// pointer is good for the length of that call and no longer.
const char16_t* ulc_nakedcall_SSystem_ProgressiveDialog_SetCaption(Context* context,
                                                                   const u64* args) {
    auto* dialog = ThisObject<SSystem::SProgressiveDialog>(context, args[0]);
    if (!dialog)
        return u"invalid this pointer at ProgressiveDialog::SetCaption";
    (void)dialog->SetCaption(TextArgument(context, args[1]).GetText());
    ReturnResult(context, 0);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_ProgressiveDialog_SetMessage(Context* context,
                                                                   const u64* args) {
    auto* dialog = ThisObject<SSystem::SProgressiveDialog>(context, args[0]);
    if (!dialog)
        return u"invalid this pointer at ProgressiveDialog::SetMessage";
    (void)dialog->SetMessage(TextArgument(context, args[1]).GetText());
    // The service's code is dropped, so this 0 says nothing about the message having been shown. A
    // message that did not map was set as an empty text.
    ReturnResult(context, 0);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_ProgressiveDialog_SetStatus(Context* context,
                                                                  const u64* args) {
    auto* dialog = ThisObject<SSystem::SProgressiveDialog>(context, args[0]);
    if (!dialog)
        return u"invalid this pointer at ProgressiveDialog::SetStatus";
    // Unlike the caption and message natives, this one hands the service's code back to the
    // script.
    ReturnResult(context, static_cast<i32>(dialog->SetStatus(ULCZerova2::SlotUInt32(args[1]),
                                                             ULCZerova2::SlotUInt32(args[2]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_ProgressiveDialog_IsCanceled(Context* context,
                                                                   const u64* args) {
    auto* dialog = ThisObject<SSystem::SProgressiveDialog>(context, args[0]);
    if (!dialog)
        return u"invalid this pointer at ProgressiveDialog::IsCanceled";
    ReturnBoolean(context, dialog->IsCanceled());
    return nullptr;
}

// ---- the clipboard ----

const char16_t* ulc_nakedcall_ZerovaGL_UI_Clipboard_HasPlaneText(Context* context, const u64*) {
    SString text;
    // Answers by reading the whole text and throwing it away. The clipboard can change before the
    // script fetches the text, so a true here does not guarantee that a later GetPlaneText
    // succeeds.
    ReturnBoolean(context, ZerovaGL::ZGLClipboard::GetPlaneText(text));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_UI_Clipboard_GetPlaneText(Context* context,
                                                                 const u64* args) {
    const ScriptPointer out = TranslatePointer(context, args[0], 16);
    if (!out.good)
        return u"invalid pointer for strText at UI::Clipboard::GetPlaneText";
    SString text;
    // When the read fails the script's string keeps its old text, and the false returned is the
    // one sign of it.
    const bool read = ZerovaGL::ZGLClipboard::GetPlaneText(text);
    if (read)
        (void)ULCZerova2::StoreOutputText(context, args[0],
                                          std::u16string_view(text.GetText(), text.GetLength()));
    ReturnBoolean(context, read);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_UI_Clipboard_SetPlaneText(Context* context,
                                                                 const u64* args) {
    SString text;
    // A pointer that does not map is an error here and is not taken as empty, so a bad argument
    // cannot replace the clipboard's content with an empty text.
    if (!ULCZerova2::ReadInputText(context, args[1], text))
        return u"invalid pointer for pszText at UI::Clipboard::SetPlaneText";
    ReturnBoolean(context, ZerovaGL::ZGLClipboard::SetPlaneText(text.GetText()));
    return nullptr;
}

// ---- the vibrator ----

ULCZerova2::Object* ulc_new_object_ZerovaGL_UI_Vibrator(Context*, u32) {
    return new ULCZerova2::VibratorObject;
}

const char16_t* ulc_nakedcall_ZerovaGL_UI_Vibrator_SetPattern(Context* context, const u64* args) {
    auto* vibrator = ThisObject<ZerovaGL::UI::ZGLVibrator>(context, args[0]);
    if (!vibrator)
        return u"invalid this pointer at Vibrator::SetPattern";
    const u32 count = ULCZerova2::SlotUInt32(args[2]);
    // With a count of 0 the address is replaced by 0, so a leftover pointer is not checked for a
    // pattern without entries. Entries take 4 bytes each: a count of 3 asks for 12 mapped bytes.
    const ScriptPointer pattern =
        TranslatePointer(context, count ? args[1] : 0, ULCZerova2::ArrayBytes(count, 4));
    if (!pattern.good)
        return u"invalid pointer for Vibrator::SetPattern";
    // A null pattern forces the count to 0, so a null pointer with a count of 3 reaches the
    // vibrator as an empty pattern and not as 3 entries to read.
    vibrator->SetPattern(pattern.As<const u32>(), pattern.IsNull() ? 0 : count,
                         ULCZerova2::SlotBoolean(args[3]) ? 1 : 0, ULCZerova2::SlotInt32(args[4]));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_UI_Vibrator_Start(Context* context, const u64* args) {
    auto* vibrator = ThisObject<ZerovaGL::UI::ZGLVibrator>(context, args[0]);
    if (!vibrator)
        return u"invalid this pointer at Vibrator::Start";
    ReturnResult(context, vibrator->Start());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_UI_Vibrator_Stop(Context* context, const u64* args) {
    auto* vibrator = ThisObject<ZerovaGL::UI::ZGLVibrator>(context, args[0]);
    if (!vibrator)
        return u"invalid this pointer at Vibrator::Stop";
    // Leaves the script without a result, while Start returns the service's own.
    vibrator->Stop();
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_UI_Vibrator_IsInstalled(Context* context, const u64* args) {
    auto* vibrator = ThisObject<ZerovaGL::UI::ZGLVibrator>(context, args[0]);
    if (!vibrator)
        return u"invalid this pointer at Vibrator::IsInstalled";
    ReturnBoolean(context, vibrator->IsInstalled());
    return nullptr;
}

}  // extern "C"
