// Dialog and Dialog.ElementInfo over the environment's run-time dialog,
// with the message box and the choosers.
#include "script/system/dialog/dialog_classes.h"
#include "script/system/dialog/dialog_platform.h"

#include <vector>

#include "environment/dialogs/browse_dialogs.h"
#include "runtime/parse/parser_error.h"
#include "runtime/system/platform_utilities.h"
#include "script/builtins/array.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/builtins/string.h"
#include "script/core/class_registrars.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"

PL_IMPLEMENT_CLASS(PLDialogClass, PLClass);
PL_IMPLEMENT_CLASS(PLDialogClass::ElementInfoClass, PLClass);

// The record names ZGLWindow as the base. Listener, the other base, isn't named in it, so IsKindOf
// and DynamicCast test for Listener themselves.
const NBXClassInfo Pellion::PLDialogWindow::classInfo = {"Pellion::PLDialogWindow",
                                                         &ZerovaGL::ZGLWindow::classInfo, nullptr};

namespace Pellion {

using SSystem::SCustomDialog;

namespace {

// The nine fields of an ElementInfo record, in order.
constexpr const char16_t* kIntegerFields[] = {u"type",   u"nFlags",   u"optFlags", u"nMinWidth",
                                              u"nValue", u"minRange", u"maxRange"};

}  // namespace

// ---- the engine object ----

PLDialogWindow::PLDialogWindow(PLMachineServices* machine)
    : ZerovaGL::ZGLWindow(nullptr), context_(new PLContext(machine, nullptr)) {
    // From here on the dialog's own events reach OnInitialize and OnCancel. Item events come
    // another way, through the callback that DialogSetCustomItems sets on each element.
    dialog_.SetListener(this);
}

PLDialogWindow::~PLDialogWindow() {
    // The listener is detached before context_ is deleted, so a late event can't reach CallScript
    // with a context that is gone. This object owns context_, which the constructor made.
    dialog_.SetListener(nullptr);
    delete context_;
}

bool PLDialogWindow::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || record == &SCustomDialog::Listener::classInfo ||
           ZerovaGL::ZGLWindow::IsKindOf(record);
}

void* PLDialogWindow::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo)
        return this;
    // Listener is a second base and can lie at its own address inside the object, so the pointer
    // has to be converted before it becomes void*; returning this could give a wrong address.
    if (record == &SCustomDialog::Listener::classInfo)
        return static_cast<SCustomDialog::Listener*>(this);
    return ZerovaGL::ZGLWindow::DynamicCast(record);
}

// Calls a script method on the dialog's object and reduces the result to a truth value.
// DialogDoModal sets scriptObject_ for the length of the run; without it the answer is false, as
// it is for a call that gives no result. The result is released here, after IsTrue has looked at
// it.
bool PLDialogWindow::CallScript(const char16_t* method, PLObject** args, u32 count) {
    if (!scriptObject_ || !scriptObject_->GetOwnClass())
        return false;
    PLObject* result = context_->CallMethod(scriptObject_, method, args, count, false, nullptr);
    const bool answer = result && result->IsTrue();
    context_->ReleaseObject(result);
    return answer;
}

void PLDialogWindow::OnInitialize(SCustomDialog*) {
    CallScript(u"onInitDialog", nullptr, 0);
}

// The script's answer goes back to the dialog as it is.
bool PLDialogWindow::OnCancel(SCustomDialog*) {
    return CallScript(u"onCancel", nullptr, 0);
}

// Turns an event of one control into a call of the script's onItemCallback. It finds its window
// through userData, where DialogSetCustomItems stored a PLDialogWindow pointer. The script gets a
// new record filled from the element; changes it makes to that record aren't copied back to the
// control.
bool PLDialogWindow::OnItem(SCustomDialog*, SCustomDialog::ElementInfo* element, int eventCode,
                            void* userData) {
    auto* self = static_cast<PLDialogWindow*>(userData);
    if (!self || !element || !self->scriptObject_ || !self->scriptObject_->GetOwnClass())
        return false;
    PLContext* ctx = self->context_;
    PLObject* item = ctx->NewObjectOfClass(u"Dialog.ElementInfo");
    if (!item)
        return false;
    const SCustomDialog::ElementDescription& d = element->description;
    NBX_IGNORE_STATUS(item->SetMemberString(ctx, u"strID", element->id), "a record has it");
    NBX_IGNORE_STATUS(item->SetMemberString(ctx, u"strText", element->text), "a record has it");
    // The order has to match kIntegerFields, as values[i] goes into the field kIntegerFields[i]:
    // index 4, for example, puts d.value into nValue. The casts turn the unsigned flag words into
    // signed 32-bit values.
    const i64 values[] = {d.type,
                          static_cast<i32>(d.layoutFlags),
                          static_cast<i32>(d.editOptions),
                          d.minimumWidth,
                          d.value,
                          d.rangeMinimum,
                          d.rangeMaximum};
    for (u32 i = 0; i < 7; ++i)
        NBX_IGNORE_STATUS(item->SetMemberInteger(ctx, kIntegerFields[i], values[i]),
                          "a record has it");
    PLObject* code = ctx->NewInteger(eventCode, 7);
    PLObject* args[] = {item, code};
    const bool answer = self->CallScript(u"onItemCallback", args, 2);
    // CallScript releases only the result, so the two arguments are released here, after the call.
    ctx->ReleaseObject(code);
    ctx->ReleaseObject(item);
    return answer;
}

namespace {

PLDialogWindow* ThisDialog(PLContext* ctx, PLObject* self) {
    return PLDialogClass::CastThis(ctx, self);
}

PLObject* DialogInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper =
        PLNativeObject::CastInitThis(ctx, self, u"Dialog.<init> の this が Dialog ではありません");
    if (wrapper)
        wrapper->AttachNative(
            static_cast<SSystem::SObject*>(new PLDialogWindow(ctx->GetMachine())));
    return nullptr;
}

// Works in two passes: the first copies the texts and numbers of each script record, the second
// fills in the text pointers once all strings are in place. An argument that isn't an array leaves
// the dialog unchanged.
PLObject* DialogSetCustomItems(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    PLDialogWindow* window = ThisDialog(ctx, self);
    PLObject* array = NativeArgument(args, count, 0);
    if (!window || !array || !array->DynamicCast(&PLArray::classInfo))
        return nullptr;
    const u32 n = array->GetElementCount();
    std::vector<SSystem::SString> texts;
    // Two strings for each element. The cast does the doubling in size_t, so a large count doesn't
    // wrap at 32 bits where size_t is wider.
    texts.reserve(2 * static_cast<size_t>(n));
    std::vector<SCustomDialog::ElementDescription> descriptions;
    for (u32 i = 0; i < n; ++i) {
        PLObject* element = array->GetElementAt(ctx, i);
        PLObject* record = element ? element->Dereference() : nullptr;
        // The braces zero the fields, so an empty array slot gives an element of type 0, which
        // scripts know as itemNull.
        SCustomDialog::ElementDescription d{};
        if (record) {
            SSystem::SString id;
            SSystem::SString text;
            record->GetMemberString(id, ctx, u"strID", u"");
            record->GetMemberString(text, ctx, u"strText", u"");
            texts.push_back(id);
            texts.push_back(text);
            // Targets for the seven names in kIntegerFields, in that order. Positions 1 and 2,
            // nFlags and optFlags, are null because their fields are unsigned; the loop stores
            // those two separately and must not go through the null entries.
            i32* targets[] = {&d.type,  nullptr,         nullptr,        &d.minimumWidth,
                              &d.value, &d.rangeMinimum, &d.rangeMaximum};
            for (u32 k = 0; k < 7; ++k) {
                const i64 value = record->GetMemberInteger(ctx, kIntegerFields[k], 0);
                if (k == 1)
                    d.layoutFlags = static_cast<u32>(value);
                else if (k == 2)
                    d.editOptions = static_cast<u32>(value);
                else
                    *targets[k] = static_cast<i32>(value);
            }
        } else {
            // An empty slot still adds two strings, so that those of element i stay at 2 * i and 2
            // * i + 1 for the second pass.
            texts.emplace_back(u"");
            texts.emplace_back(u"");
        }
        // The elements share one callback, and the window pointer in userData is how OnItem finds
        // its object.
        d.callback = &PLDialogWindow::OnItem;
        d.userData = window;
        descriptions.push_back(d);
        ctx->ReleaseObject(element);
    }
    ctx->ClearException();
    for (u32 i = 0; i < n; ++i) {
        // The pointers are taken only after the last string has been added, as a vector that grows
        // moves its strings and would leave earlier pointers dangling. For the third element, i =
        // 2, the id is texts[4] and the text is texts[5].
        descriptions[i].id = texts[2 * i].GetText();
        descriptions[i].text = texts[2 * i + 1].GetText();
    }
    window->Dialog().SetCustomItems(descriptions.data(), static_cast<int>(n));
    return nullptr;
}

PLObject* DialogSetCaption(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    PLDialogWindow* window = ThisDialog(ctx, self);
    if (!window)
        return nullptr;
    window->Dialog().SetCaption(NativeTextOrEmpty(args, count, 0).GetText());
    return ctx->NewBoolean(true);
}

// The engine window behind an owner argument, or null for the default.
SSystem::SRegisteredWindow* OwnerArgument(PLObject** args, u32 count, u32 index) {
    // An argument that wraps no engine window gives null. CastNative is asked for
    // ZGLAbstractWindow, and the return statement converts that pointer to SRegisteredWindow.
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(NativeArgument(args, count, index));
    auto* window = wrapper ? static_cast<ZerovaGL::ZGLAbstractWindow*>(
                                 wrapper->CastNative(&ZerovaGL::ZGLAbstractWindow::classInfo))
                           : nullptr;
    return window;
}

PLObject* DialogDoModal(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    PLDialogWindow* window = ThisDialog(ctx, self);
    if (!window)
        return nullptr;
    // The script object is set just for the modal run, so that CallScript can reach the script's
    // handlers, and is cleared once DoModal returns. self may be a reference, so its target is the
    // one stored.
    window->SetScriptObject(self->Dereference());
    const int result = window->Dialog().DoModal(0, 0, OwnerArgument(args, count, 1));
    window->SetScriptObject(nullptr);
    return ctx->NewInteger(result, 7);
}

PLObject* DialogGetInputInteger(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    PLDialogWindow* window = ThisDialog(ctx, self);
    return window
               ? ctx->NewInteger(
                     window->Dialog().GetInputInteger(NativeTextOrEmpty(args, count, 0).GetText()),
                     7)
               : nullptr;
}

PLObject* DialogGetInputString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    PLDialogWindow* window = ThisDialog(ctx, self);
    if (!window)
        return nullptr;
    SSystem::SString* text =
        window->Dialog().GetInputString(NativeTextOrEmpty(args, count, 0).GetText());
    // GetInputString can return null; the script then gets an empty string, not null.
    return ctx->NewString(text ? *text : SSystem::SString(u""));
}

PLObject* DialogSetItemInteger(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    if (PLDialogWindow* window = ThisDialog(ctx, self))
        window->Dialog().SetItemInteger(NativeTextOrEmpty(args, count, 0).GetText(),
                                        static_cast<int>(NativeInteger(args, count, 1, 0)));
    return nullptr;
}

PLObject* DialogSetItemString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    if (PLDialogWindow* window = ThisDialog(ctx, self))
        window->Dialog().SetItemString(NativeTextOrEmpty(args, count, 0).GetText(),
                                       NativeTextOrEmpty(args, count, 1).GetText());
    return nullptr;
}

PLObject* DialogEnableItem(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    PLDialogWindow* window = ThisDialog(ctx, self);
    // Enabling acts on the control's own window, so before the dialog has one the call does
    // nothing. An id that matches no item is ignored as well.
    if (!window || !window->Dialog().GetDialogWindow())
        return nullptr;
    SCustomDialog::ElementInfo* item =
        window->Dialog().FindItem(NativeTextOrEmpty(args, count, 0).GetText());
    PLObject* flag = NativeArgument(args, count, 1);
    // A missing or null flag counts as false and disables the control.
    if (item)
        EnableDialogControl(item->window.load(), flag && flag->IsTrue());
    return nullptr;
}

PLObject* DialogEndDialog(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    PLDialogWindow* window = ThisDialog(ctx, self);
    if (!window)
        return nullptr;
    // Has to come before the dialog is ended, while its controls still exist, so that the script
    // can ask for the entered values after doModal has returned.
    window->Dialog().UpdateItemValues();
    EndRunningDialog(window->Dialog().GetDialogWindow(),
                     static_cast<int>(NativeInteger(args, count, 0, 0)));
    return nullptr;
}

PLObject* DialogMessageBox(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    const SSystem::SString message = NativeTextOrEmpty(args, count, 0);
    SSystem::SString caption;
    const bool hasCaption = NativeText(args, count, 1, caption);
    // A missing caption is passed as null, not as empty text. The answer goes back to the script
    // unmapped, so ShowMessage's results have to agree with the msgboxResult constants in
    // PLDialogClass::DeclareMembers.
    const int answer = SSystem::ShowMessage(
        message.GetText(), hasCaption ? caption.GetText() : nullptr,
        static_cast<u32>(NativeInteger(args, count, 2, 0)), OwnerArgument(args, count, 3));
    return ctx->NewInteger(answer, 7);
}

// The String argument that receives a chosen path: its text is replaced.
void StoreChosenPath(PLObject** args, u32 count, const SSystem::SString& path) {
    // The script passes a String object as an out parameter, and its text is changed in place, so
    // the caller sees the path in the object it passed. Without a String argument the path is
    // dropped.
    PLObject* value = NativeArgument(args, count, 0);
    if (auto* text =
            value ? static_cast<PLString*>(value->DynamicCast(&PLString::classInfo)) : nullptr)
        text->GetText() = path;
}

// Gives null for an absent text, to keep it apart from an empty one. The pointer belongs to
// holder, so each argument needs a holder of its own that outlives the call.
const char16_t* OptionalText(PLObject** args, u32 count, u32 index, SSystem::SString& holder) {
    return NativeText(args, count, index, holder) ? holder.GetText() : nullptr;
}

PLObject* DialogBrowseDirectory(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args,
                                u32 count) {
    SSystem::SString caption;
    SSystem::SString initial;
    SSystem::SString chosen;
    const NBXError result = SSystem::BrowseDirectoryDialog(
        chosen, OptionalText(args, count, 1, caption), OptionalText(args, count, 2, initial), 0,
        OwnerArgument(args, count, 4));
    // A result other than success empties the script's string, so an old path can't be taken for a
    // new choice. The script gets 0 for a chosen path and 1 for everything else; the error code
    // itself isn't passed on.
    StoreChosenPath(args, count, result == 0 ? chosen : SSystem::SString(u""));
    return ctx->NewInteger(result == 0 ? 0 : 1, 7);
}

// browseOpenFile (data 0) and browseSaveFile (data 1).
PLObject* DialogBrowseFile(PLContext* ctx, std::uintptr_t data, PLObject*, PLObject** args,
                           u32 count) {
    SSystem::SString caption;
    SSystem::SString initial;
    SSystem::SString chosen;
    std::vector<SSystem::SString> texts;
    std::vector<const char16_t*> filters;
    PLObject* list = NativeArgument(args, count, 3);
    const bool hasFilters = list && list->DynamicCast(&PLArray::classInfo);
    if (hasFilters) {
        // Copies the filter strings before any pointer to them is taken. Elements that aren't
        // strings are left out without holding a place, so the pairing below counts only the
        // strings found.
        for (u32 i = 0; i < list->GetElementCount(); ++i) {
            PLObject* element = list->GetElementAt(ctx, i);
            PLObject* target = element ? element->Dereference() : nullptr;
            if (auto* text = target
                                 ? static_cast<PLString*>(target->DynamicCast(&PLString::classInfo))
                                 : nullptr)
                texts.push_back(text->GetText());
            ctx->ReleaseObject(element);
        }
        ctx->ClearException();
        for (const SSystem::SString& text : texts)
            filters.push_back(text.GetText());
        // The list goes in pairs, a description and its extensions, and ends with a null pointer.
        // Five strings lose the last one, which leaves two pairs and the end mark, five entries in
        // all.
        if (filters.size() % 2)
            filters.pop_back();  // a description without extensions
        filters.push_back(nullptr);
    }
    const auto browse = data == 0 ? &SSystem::BrowseOpenFileDialog : &SSystem::BrowseSaveFileDialog;
    // An empty filter array still passes a list that holds only the end mark, while no array at
    // all passes null.
    const NBXError result =
        browse(chosen, OptionalText(args, count, 1, caption), OptionalText(args, count, 2, initial),
               hasFilters ? filters.data() : nullptr, OwnerArgument(args, count, 5));
    StoreChosenPath(args, count, result == 0 ? chosen : SSystem::SString(u""));
    return ctx->NewInteger(result == 0 ? 0 : 1, 7);
}

PLObject* ElementInfoInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    PLObject* record = self ? self->Dereference() : nullptr;
    // Both forms of <init> lead here. The one without arguments leaves the zeros and empty texts
    // of the instance template as they are.
    if (!record || count == 0)
        return nullptr;
    NBX_IGNORE_STATUS(record->SetMemberString(ctx, u"strID", NativeTextOrEmpty(args, count, 0)),
                      "a record has it");
    NBX_IGNORE_STATUS(record->SetMemberString(ctx, u"strText", NativeTextOrEmpty(args, count, 5)),
                      "a record has it");
    // Maps each position in kIntegerFields to its place in the argument list. Argument 5 is
    // strText, so the numbers after it move up by one: nValue, at position 4, comes from argument
    // 6.
    const u32 argumentOf[] = {1, 2, 3, 4, 6, 7, 8};
    for (u32 k = 0; k < 7; ++k)
        NBX_IGNORE_STATUS(record->SetMemberInteger(ctx, kIntegerFields[k],
                                                   NativeInteger(args, count, argumentOf[k], 0)),
                          "a record has it");
    ctx->ClearException();
    return nullptr;
}

// Gets a slot with each call and acts only on kPass2Text, so a call for another slot registers
// nothing. ElementInfo isn't registered here, as PLDialogClass::DeclareMembers creates it.
void RegisterDialogClasses(PLMachineServices& machine, PLClassSlot slot, PLClass* classOfClasses) {
    if (slot == PLClassSlot::kPass2Text)
        machine.RegisterClass(new PLDialogClass(classOfClasses, u"Dialog"));
}

}  // namespace

PLDialogWindow* PLDialogClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<PLDialogWindow>(ctx, self, u"this が Dialog ではありません");
}

void PLDialogClass::Initialize(PLContext* ctx) {
    // The base class in the script is given by name, separately from the PLClass base in the class
    // record above.
    InitializeDerived(ctx, u"Window");
}

void PLDialogClass::ElementInfoClass::DeclareMembers(PLContext* ctx) {
    // The members are defined in the order of the <init> parameters, with strText between the two
    // groups of numbers. The names of the numbers have to match kIntegerFields, through which
    // OnItem, DialogSetCustomItems and ElementInfoInit reach them.
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    NBX_IGNORE_STATUS(record->DefineStringMember(ctx, u"strID", SSystem::SString(u""), 0),
                      "a new record takes it");
    const char16_t* order[] = {u"type", u"nFlags", u"optFlags", u"nMinWidth"};
    for (const char16_t* field : order)
        NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, field, 0, 0), "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineStringMember(ctx, u"strText", SSystem::SString(u""), 0),
                      "a new record takes it");
    for (const char16_t* field : {u"nValue", u"minRange", u"maxRange"})
        NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, field, 0, 0), "a new record takes it");
    SetInstanceTemplate(ctx, record);
    SSystem::SParserErrorTracer tracer;
    // Two entries share one function: the first takes no arguments, the second nine, and
    // argumentOf in ElementInfoInit depends on their positions.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, ElementInfoInit, nullptr, u""},
        {u"<init>", 9, 0, ElementInfoInit, nullptr,
         u"String id, int type, int nFlags = 0, int optFlags = 0, int nMinWidth = 0, "
         u"String strText = null, int nValue = 0, int minRange = 0, int maxRange = 0"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLDialogClass::DeclareMembers(PLContext* ctx) {
    // New Dialog objects carry no engine window until DialogInit attaches one.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // ElementInfo learns its outer class before it is initialised and becomes a member last.
    // OnItem creates its records by the name Dialog.ElementInfo, so the two names have to stay as
    // they are.
    auto* info = new ElementInfoClass(GetOwnClass(), u"ElementInfo");
    info->SetOuterClass(this);
    info->Initialize(ctx);
    info->AfterDeclare(ctx);
    ctx->ReleaseObject(DefineMember(ctx, u"ElementInfo", info));
    // The button kind is a field of two bits, not a set of separate flags: flagNeutralButton is
    // 256 | 512 = 768, the same as the mask. Code has to compare flags & flagMaskTypeButton with a
    // whole value, as a test for 256 alone would also match a neutral button. The other non-zero
    // flag values are single bits that can be combined.
    const struct {
        const char16_t* name;
        i64 value;
    } constants[] = {
        {u"msgboxStyleOk", 0},
        {u"msgboxStyleOkCancel", 1},
        {u"msgboxStyleYesNo", 2},
        {u"msgboxStyleYesNoCancel", 3},
        {u"msgboxStyleRetryCancel", 4},
        {u"msgboxStyleAbortRetryIgnore", 5},
        {u"msgboxResultOk", 0},
        {u"msgboxResultCancel", 1},
        {u"msgboxResultYes", 2},
        {u"msgboxResultNo", 3},
        {u"msgboxResultRetry", 4},
        {u"msgboxResultAbort", 5},
        {u"msgboxResultIgnore", 6},
        {u"msgboxResultUser", 7},
        {u"editboxStyleMultiLine", 1},
        {u"editboxStyleNumber", 2},
        {u"editboxStylePassword", 4},
        {u"itemNull", 0},
        {u"itemText", 1},
        {u"itemEdit", 2},
        {u"itemButton", 3},
        {u"itemCheck", 4},
        {u"itemRadio", 5},
        {u"itemGroupBox", 6},
        {u"itemProgress", 7},
        {u"itemScroll", 8},
        {u"flagEndOfLine", 1},
        {u"flagEndOfRadio", 2},
        {u"flagEndOfGroupBox", 4},
        {u"flagLineCenter", 8},
        {u"flagLineRight", 16},
        {u"flagFullWidth", 32},
        {u"flagPositiveButton", 256},
        {u"flagNegativeButton", 512},
        {u"flagNeutralButton", 768},
        {u"flagMaskTypeButton", 768},
        {u"flagMinWidth", 1024},
        {u"flagArrangeCol1", 4096},
        {u"flagArrangeCol2", 8192},
        {u"flagArrangeCol3", 16384},
        {u"flagArrangeCol4", 32768},
    };
    for (const auto& constant : constants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // PLDialogWindow calls onInitDialog, onCancel and onItemCallback by name through CallScript,
    // so a rename here has to be made there too. The handlers given here are the defaults, which a
    // derived script class can replace with its own methods.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, DialogInit, nullptr, u""},
        {u"setCustomItems", 1, 0, DialogSetCustomItems, nullptr, u"Dialog.ElementInfo[] elements"},
        {u"setCaption", 1, 0, DialogSetCaption, u"boolean", u"String strCaption"},
        {u"doModal", 2, 0, DialogDoModal, u"int", u"long nFlags = 0, Window wndParent = null"},
        {u"getInputIntegerAs", 1, kConstMethod, DialogGetInputInteger, u"int", u"String id"},
        {u"getInputStringAs", 1, kConstMethod, DialogGetInputString, u"String", u"String id"},
        {u"setItemIntegerAs", 2, 0, DialogSetItemInteger, nullptr, u"String id, int nValue"},
        {u"setItemStringAs", 2, 0, DialogSetItemString, nullptr, u"String id, String strText"},
        {u"enableItemAs", 2, 0, DialogEnableItem, nullptr, u"String id, boolean fEnable"},
        {u"endDialog", 1, 0, DialogEndDialog, nullptr, u"int nResultCode"},
        {u"onInitDialog", 0, 0, plDefaultVoidHandler, nullptr, u""},
        {u"onCancel", 0, 0, plDefaultBooleanHandler, u"boolean", u""},
        {u"onItemCallback", 2, 0, plDefaultBooleanHandler, u"boolean",
         u"Dialog.ElementInfo item, int code"},
    };
    DeclareMethods(ctx, &tracer, methods);
    // The last value of the two file chooser entries is the data that DialogBrowseFile gets, 0 to
    // open and 1 to save; one function serves both.
    const PLMethodEntry statics[] = {
        {u"messageBox", 4, 0, DialogMessageBox, u"int",
         u"String msg, String caption = null, int styles = Dialog.msgboxStyleOk, "
         u"Window wndParent = null"},
        {u"browseDirectory", 5, 0, DialogBrowseDirectory, u"int",
         u"String strDirPath, String strCaption = null, String strInitDir = null, "
         u"int nFlags = 0, Window wndParent = null"},
        {u"browseOpenFile", 6, 0, DialogBrowseFile, u"int",
         u"String strFilePath, String strCaption = null, String strInitDir = null, "
         u"String[] strFileFilters = null, int nFlags = 0, Window wndParent = null",
         0},
        {u"browseSaveFile", 6, 0, DialogBrowseFile, u"int",
         u"String strFilePath, String strCaption = null, String strInitDir = null, "
         u"String[] strFileFilters = null, int nFlags = 0, Window wndParent = null",
         1},
    };
    DeclareStaticMethods(ctx, &tracer, statics);
}

void InstallDialogClasses() {
    // Only puts the registrar into a table. The Dialog class itself is created later, when
    // RegisterDialogClasses is called for its slot.
    NBX_IGNORE_STATUS(AddClassRegistrar(RegisterDialogClasses),
                      "the table has room for every class library");
}

}  // namespace Pellion
