// VirtualInput and its data classes. The natives convert script objects to
// the engine's event and command records and back; every event or command
// argument must be an object: a null or missing one is refused (the
// method does nothing and answers false or no value), so nothing is ever
// read from or written into a null object, and no queued entry is taken
// that could not be handed over.
#include "script/ui/virtual_input_class.h"

#include <cstring>

#include "runtime/parse/parser_error.h"
#include "runtime/xml/xml_document.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/system/graphics/image_arguments.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/window/window_sprite.h"

// The two nested data classes are listed here beside the outer class. A further nested class needs
// its own line here as well as a DefineNestedClass call in PLVirtualInputClass::DeclareMembers.
PL_IMPLEMENT_CLASS(PLVirtualInputClass, PLClass);
PL_IMPLEMENT_CLASS(PLVirtualInputClass::InputEventClass, PLClass);
PL_IMPLEMENT_CLASS(PLVirtualInputClass::CommandClass, PLClass);

namespace Pellion {

namespace {

using ZerovaGL::SpriteLock;
using ZerovaGL::ZGLVirtualInput;
using InputEvent = ZGLVirtualInput::InputEvent;
using KeyAssignTable = ZGLVirtualInput::KeyAssignTable;

// Used twice: to create the object that getFilterAs and getInputMapAs return, and as the return
// type in their method entries. It has to match the name the class is registered under,
// "VirtualInput", joined to the nested name "InputEvent" given in DeclareMembers.
constexpr const char16_t* kInputEventClassName = u"VirtualInput.InputEvent";

// Null means that `self` holds no virtual input. The natives that call this test the result before
// any use of the engine object and then return no value, so a new native must make the same test.
ZGLVirtualInput* ThisInput(PLContext* ctx, PLObject* self) {
    return PLVirtualInputClass::CastThis(ctx, self);
}

// An "int" argument: the low 32 bits of the integer, the default when the
// argument is absent or has no integer.
u32 InputCodeArgument(PLObject** args, u32 count, u32 index) {
    // The cast reduces the integer modulo 2^32: -1 becomes 0xFFFFFFFF, and 0x100000001 becomes 1.
    // The fallback of 0 matches the `int joyStick = 0` default written in the joystick prototypes.
    return static_cast<u32>(NativeInteger(args, count, index, 0));
}

// Stores a value in a member and drops what the store raised (a member the
// object lacks), so that the remaining members are still written.
void StoreInputMember(PLContext* ctx, PLObject* object, PLName name, PLObject* value) {
    // Remembers whether an exception was pending before the store. Only one that this store raised
    // is cleared; an earlier one stays pending for the script to see. Without the test, writing an
    // event back could swallow an unrelated error.
    const bool hadError = ctx->HasPendingException();
    ctx->ReleaseObject(object->SetMember(ctx, name, value));
    if (!hadError && ctx->HasPendingException())
        ctx->ClearException();
}

// Gives a script object its engine side. The instance template carries no virtual input, so until
// this has run there is nothing for CastThis to find. The new input is converted to its SObject
// base before the wrapper takes it, and when the cast of `self` fails none is created.
PLObject* VirtualInputInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"VirtualInput.<init> の this が VirtualInput ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZGLVirtualInput));
    return nullptr;
}

// ---- the window ----

// attachPostListenerToWindow (data 0) and detachPostListenerToWindow (1):
// nothing unless the argument holds a window sprite.
PLObject* VirtualInputWindowListener(PLContext* ctx, std::uintptr_t data, PLObject* self,
                                     PLObject** args, u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (!input)
        return nullptr;
    auto* window =
        PLNativeObject::NativeAs<ZerovaGL::ZGLWindowSprite>(NativeArgument(args, count, 0));
    // An argument of another kind, or none at all, gives a null window here and the call ends
    // silently: no exception is raised and the script gets no value that would tell it so.
    if (window) {
        if (data == 0)
            input->AttachPostListenerToWindow(window);
        else
            input->DetachPostListenerToWindow(window);
    }
    return nullptr;
}

// ---- joystick ----

PLObject* VirtualInputPollJoyStick(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**,
                                   u32) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    // The engine answers with a status where 0 means success, so the comparison turns 0 into true
    // and any other status into false. The same convention is used for getInputEvent, getCommand
    // and the filter loaders.
    return input ? ctx->NewBoolean(input->PollJoyStick() == 0) : nullptr;
}

PLObject* VirtualInputGetAnalogJoyPosition(PLContext* ctx, std::uintptr_t, PLObject* self,
                                           PLObject** args, u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (!input)
        return nullptr;
    // Starts as four zeros, so a component that the engine leaves unset reaches the script as 0
    // and not as stack garbage.
    float position[4] = {};
    u8* bytes = nullptr;
    PLObject* vector = NativeArgument(args, count, 0);
    // The script's vector must offer room for all four floats, 16 bytes with 4-byte floats, since
    // the copy below writes that many whatever the stick reports. Unlike the event natives, which
    // ignore a missing object, this one raises an error for a missing or too short vector.
    if (!vector || !PointerBytes(vector, sizeof position, bytes) || !bytes) {
        ctx->RaiseError(u"Vector4D 引数の有効配列長が不足しています");
        return nullptr;
    }
    const bool delivered = input->GetAnalogJoyPosition(position, InputCodeArgument(args, count, 1));
    // The copy is made whether or not `delivered` is true. A script that gets false therefore
    // finds its vector overwritten too, with zeros where the engine wrote nothing, and must not
    // count on its former contents.
    std::memcpy(bytes, position, sizeof position);
    return ctx->NewBoolean(delivered);
}

PLObject* VirtualInputIsJoyButtonPushing(PLContext* ctx, std::uintptr_t, PLObject* self,
                                         PLObject** args, u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    return input ? ctx->NewBoolean(input->IsJoyButtonPushing(InputCodeArgument(args, count, 0),
                                                             InputCodeArgument(args, count, 1)))
                 : nullptr;
}

// Hands the engine's count back as an integer and changes nothing itself; clearing is left to
// resetJoyButtonPushed for one button or resetAllJoyButtonPushed for all of them. The arguments
// are the button first and the joystick second, as in isJoyButtonPushing.
PLObject* VirtualInputGetJoyButtonPushed(PLContext* ctx, std::uintptr_t, PLObject* self,
                                         PLObject** args, u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    return input ? ctx->NewInteger(input->GetJoyButtonPushed(InputCodeArgument(args, count, 0),
                                                             InputCodeArgument(args, count, 1)),
                                   7)
                 : nullptr;
}

PLObject* VirtualInputResetJoyButtonPushed(PLContext* ctx, std::uintptr_t, PLObject* self,
                                           PLObject** args, u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (input)
        input->ResetJoyButtonPushed(InputCodeArgument(args, count, 0),
                                    InputCodeArgument(args, count, 1));
    return nullptr;
}

PLObject* VirtualInputResetAllJoyButtonPushed(PLContext* ctx, std::uintptr_t, PLObject* self,
                                              PLObject**, u32) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (input)
        input->ResetAllJoyButtonPushed();
    return nullptr;
}

// ---- input events ----

// pressInputEvent (data 0) and releaseInputEvent (1).
PLObject* VirtualInputPressOrRelease(PLContext* ctx, std::uintptr_t data, PLObject* self,
                                     PLObject** args, u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    // Folds two refusals into one test: a wrong `this` and a missing event both leave `object`
    // null. Once `object` is known to be set, `input` is set as well, which is why it is used
    // below without a test of its own.
    PLObject* object = input ? NativeArgument(args, count, 0) : nullptr;
    if (!object)
        return nullptr;
    // The event is a copy of the object's members at this moment. Changes the script makes to the
    // object afterwards do not alter the event that was passed on.
    const InputEvent event = PLVirtualInputClass::ReadInputEvent(ctx, object);
    if (data == 0)
        input->PressInputEvent(event);
    else
        input->ReleaseInputEvent(event);
    return nullptr;
}

PLObject* VirtualInputGetInputEvent(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                    u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (!input)
        return nullptr;
    // The object is checked before the engine is asked, because a successful GetInputEvent hands
    // over an entry that would be lost with nowhere to write it. Keep this order when editing.
    PLObject* object = NativeArgument(args, count, 0);
    if (!object)
        return ctx->NewBoolean(false);
    InputEvent event;
    const bool taken = input->GetInputEvent(&event) == 0;
    // With an empty queue the object keeps the members it had, so the script must look at the
    // returned boolean before it reads them.
    if (taken)
        PLVirtualInputClass::WriteInputEvent(ctx, object, event);
    return ctx->NewBoolean(taken);
}

PLObject* VirtualInputSetInputQueueLimit(PLContext* ctx, std::uintptr_t, PLObject* self,
                                         PLObject** args, u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (input)
        input->SetInputQueueLimit(InputCodeArgument(args, count, 0));
    return nullptr;
}

PLObject* VirtualInputFlushInputQueue(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**,
                                      u32) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (input)
        input->FlushInputQueue();
    return nullptr;
}

// ---- commands ----

PLObject* VirtualInputAddCommand(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (!input)
        return nullptr;
    // The arguments are read by position: 0 the command text, 1 nParam, 2 nCode, 3 nPriority, 4
    // the overwritable flag. A missing flag counts as false. The prototype names
    // Sprite.commandNormal as the default priority; the 0 below is only the fallback when no
    // integer arrives at the native.
    PLObject* overwritable = NativeArgument(args, count, 4);
    input->AddCommand(NativeTextOrEmpty(args, count, 0), NativeInteger(args, count, 1, 0),
                      NativeInteger(args, count, 2, 0),
                      static_cast<i32>(NativeInteger(args, count, 3, 0)),
                      overwritable && overwritable->IsTrue());
    return nullptr;
}

PLObject* VirtualInputGetCommand(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (!input)
        return nullptr;
    PLObject* object = NativeArgument(args, count, 0);
    if (!object)
        return ctx->NewBoolean(false);
    ZGLVirtualInput::Command command;
    // Works like getInputEvent: the target object is tested first, status 0 means that a command
    // was taken, and otherwise the object stays untouched and the script gets false.
    const bool taken = input->GetCommand(&command) == 0;
    if (taken)
        PLVirtualInputClass::WriteCommand(ctx, object, command);
    return ctx->NewBoolean(taken);
}

PLObject* VirtualInputFlushCommandQueue(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**,
                                        u32) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (input)
        input->FlushCommandQueue();
    return nullptr;
}

// ---- the pre-filter (data 0) and the input map (data 1) ----

KeyAssignTable& TableOf(ZGLVirtualInput* input, std::uintptr_t data) {
    // The result is a reference to the engine's live table, not a copy, so callers take the
    // SpriteLock first and hold it until they are done with the table. The meaning of `data` is
    // local to each group of natives: 1 is the input map here, but the postfilter in the load and
    // read natives below.
    return data == 0 ? input->GetInputFilter().GetPrefilter() : input->GetInputMap();
}

// addFilter, addInputMap: an event mapped to an equal one adds nothing.
PLObject* VirtualInputAssign(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (!input)
        return nullptr;
    PLObject* inObject = NativeArgument(args, count, 0);
    PLObject* outObject = NativeArgument(args, count, 1);
    if (!inObject || !outObject)
        return nullptr;
    // Both events are read out of the script objects before the lock is taken, so the lock covers
    // only the table change and not the member lookups. The comparison works on these copies: two
    // distinct objects with equal contents count as equal.
    const InputEvent in = PLVirtualInputClass::ReadInputEvent(ctx, inObject);
    const InputEvent out = PLVirtualInputClass::ReadInputEvent(ctx, outObject);
    if (in == out)
        return nullptr;
    SpriteLock lock;
    TableOf(input, data).Assign(in, out);
    return nullptr;
}

// removeFilter, removeInputMap.
PLObject* VirtualInputRemove(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    PLObject* object = input ? NativeArgument(args, count, 0) : nullptr;
    if (!object)
        return nullptr;
    const InputEvent in = PLVirtualInputClass::ReadInputEvent(ctx, object);
    // Taken only after the event has been read, and held to the end of the function, so the lookup
    // and the removal happen as one step for other holders of the lock.
    SpriteLock lock;
    TableOf(input, data).Remove(in);
    return nullptr;
}

// removeAllFilter, removeAllInputMap.
PLObject* VirtualInputRemoveAll(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**,
                                u32) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (!input)
        return nullptr;
    SpriteLock lock;
    KeyAssignTable& table = TableOf(input, data);
    // The count is read under the same lock as the removal, so the range fits the table exactly:
    // with 3 entries this is RemoveAt(0, 3). Reading it before locking could give a stale count.
    table.RemoveAt(0, table.GetCount());
    return nullptr;
}

// getFilterAs, getInputMapAs: a new event holding a copy of the mapping
// (taken before the lock is released: the entry may go at once after).
PLObject* VirtualInputMapAs(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    PLObject* object = input ? NativeArgument(args, count, 0) : nullptr;
    if (!object)
        return nullptr;
    const InputEvent in = PLVirtualInputClass::ReadInputEvent(ctx, object);
    InputEvent mapped;
    {
        // The inner block bounds the lock. `found` points at a mapping owned by the engine and may
        // be used only inside the block; `mapped` carries the values out, and the script object is
        // created after the lock is released. The early return for an event without a mapping also
        // releases it.
        SpriteLock lock;
        const InputEvent* found =
            data == 0 ? input->GetInputFilter().Map(in) : input->MapInputEvent(in);
        if (!found)
            return nullptr;
        mapped = *found;
    }
    PLObject* result = ctx->NewObjectOfClass(kInputEventClassName);
    // Creation can fail, and then null is returned as it is. Otherwise the members are written to
    // the object behind the result, obtained with Dereference, while the script receives the
    // result itself.
    if (result)
        PLVirtualInputClass::WriteInputEvent(ctx, result->Dereference(), mapped);
    return result;
}

// loadPrefilter (data 0), loadPostfilter (1).
PLObject* VirtualInputLoadFilter(PLContext* ctx, std::uintptr_t data, PLObject* self,
                                 PLObject** args, u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (!input)
        return nullptr;
    // Kept in a named local because GetText gives a pointer into this string, which has to stay
    // alive until the engine call returns.
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    const int result =
        data == 0 ? input->LoadPrefilter(path.GetText()) : input->LoadPostfilter(path.GetText());
    return ctx->NewBoolean(result == 0);
}

// readPrefilter (data 0), readPostfilter (1): a stream that is missing or
// does not hold XML leaves the table as it was.
PLObject* VirtualInputReadFilter(PLContext* ctx, std::uintptr_t data, PLObject* self,
                                 PLObject** args, u32 count) {
    ZGLVirtualInput* input = ThisInput(ctx, self);
    if (!input)
        return nullptr;
    SSystem::SFileInterface* stream = StreamArgument(args, count, 0);
    if (!stream)
        return ctx->NewBoolean(false);
    SSystem::SXMLDocument document;
    SSystem::SParserErrorTracer errors;
    // The document is parsed completely before the engine is called, so a parse failure never
    // reaches the filter. The parse messages stay in the local tracer; the script learns only
    // false, the same answer as for a missing stream or a refused document.
    if (document.Read(stream, &errors) != 0)
        return ctx->NewBoolean(false);
    const int result =
        data == 0 ? input->ReadPrefilter(&document) : input->ReadPostfilter(&document);
    return ctx->NewBoolean(result == 0);
}

}  // namespace

// ---- conversions ----

InputEvent PLVirtualInputClass::ReadInputEvent(PLContext* ctx, PLObject* object) {
    // Builds the record from four members looked up by name. An integer member that is absent
    // counts as 0, and typeDevice is narrowed to 32 bits. Callers must pass a non-null object, as
    // it is used without a test.
    InputEvent event;
    event.typeDevice = static_cast<i32>(object->GetMemberInteger(ctx, u"typeDevice", 0));
    event.numDevice = object->GetMemberInteger(ctx, u"numDevice", 0);
    event.codeKey = object->GetMemberInteger(ctx, u"codeKey", 0);
    object->GetMemberString(event.strCommand, ctx, u"strCommand", nullptr);
    return event;
}

// The inverse of ReadInputEvent, with the same four names. Those names also appear in
// InputEventClass::DeclareMembers; a renamed member has to change in all three places, because a
// store that fails is dropped silently.
void PLVirtualInputClass::WriteInputEvent(PLContext* ctx, PLObject* object,
                                          const InputEvent& event) {
    StoreInputMember(ctx, object, u"typeDevice", ctx->NewInteger(event.typeDevice, 7));
    StoreInputMember(ctx, object, u"numDevice", ctx->NewInteger(event.numDevice, 7));
    StoreInputMember(ctx, object, u"codeKey", ctx->NewInteger(event.codeKey, 7));
    StoreInputMember(ctx, object, u"strCommand", ctx->NewString(event.strCommand));
}

// Fills the six members that CommandClass declares. Commands are converted in this direction only:
// addCommand takes its values as separate arguments, not as a Command object.
void PLVirtualInputClass::WriteCommand(PLContext* ctx, PLObject* object,
                                       const ZGLVirtualInput::Command& command) {
    StoreInputMember(ctx, object, u"strFullID", ctx->NewString(command.strFullID));
    StoreInputMember(ctx, object, u"strID", ctx->NewString(command.strID));
    StoreInputMember(ctx, object, u"nParam", ctx->NewInteger(command.nParam, 7));
    StoreInputMember(ctx, object, u"nCode", ctx->NewInteger(command.nCode, 7));
    StoreInputMember(ctx, object, u"nPriority", ctx->NewInteger(command.nPriority, 7));
    StoreInputMember(ctx, object, u"fOverwritable", ctx->NewBoolean(command.fOverwritable));
}

// ---- class bindings ----

ZGLVirtualInput* PLVirtualInputClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLVirtualInput>(ctx, self,
                                                     u"this が VirtualInput ではありません");
}

void PLVirtualInputClass::InputEventClass::DeclareMembers(PLContext* ctx) {
    // This record is the model for new events. Its zeros and empty string are the starting values
    // of an event, in line with the 0 that ReadInputEvent assumes for absent integers.
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    for (const char16_t* field : {u"typeDevice", u"numDevice", u"codeKey"})
        NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, field, 0, 0), "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineStringMember(ctx, u"strCommand", SSystem::SString(u""), 0),
                      "a new record takes it");
    SetInstanceTemplate(ctx, record);
}

void PLVirtualInputClass::CommandClass::DeclareMembers(PLContext* ctx) {
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    for (const char16_t* field : {u"strFullID", u"strID"})
        NBX_IGNORE_STATUS(record->DefineStringMember(ctx, field, SSystem::SString(u""), 0),
                          "a new record takes it");
    for (const char16_t* field : {u"nParam", u"nCode", u"nPriority"})
        NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, field, 0, 0), "a new record takes it");
    // DefineMember takes no attributes in this call, so they are set on the returned member, to
    // the same 0 the other members are given. The release is made after that, since the member is
    // still used through this reference.
    PLObject* flag = record->DefineMember(ctx, u"fOverwritable", ctx->NewBoolean(false));
    if (flag)
        flag->SetAttributes(0);
    ctx->ReleaseObject(flag);
    SetInstanceTemplate(ctx, record);
    // These constants are defined on the class object itself, not in the instance record above, so
    // a script reads VirtualInput.Command.AppExit and gets "ID_APP_EXIT". To add one, add a pair
    // here: the member name first, its text second.
    static constexpr const char16_t* kCommands[][2] = {
        {u"AppExit", u"ID_APP_EXIT"},
        {u"AppBack", u"ID_APP_BACK"},
        {u"AppSuspend", u"ID_APP_SUSPEND"},
        {u"AppResume", u"ID_APP_RESUME"},
        {u"AppDestroy", u"ID_APP_DESTROY"},
        {u"WindowActive", u"ID_WINDOW_ACTIVE"},
        {u"WindowInactive", u"ID_WINDOW_INACTIVE"},
        {u"WindowSizeChanged", u"ID_WINDOW_SIZE_CHANGED"},
    };
    for (const auto& constant : kCommands)
        NBX_IGNORE_STATUS(
            DefineStringMember(ctx, constant[0], SSystem::SString(constant[1]), 0x400),
            "a class object takes its constants");
}

void PLVirtualInputClass::DeclareMembers(PLContext* ctx) {
    // The template wraps no engine object. Each instance gets its own in `<init>`, so that
    // instances do not share queues or tables.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // The nested classes are defined before the methods, whose prototypes name
    // VirtualInput.InputEvent and VirtualInput.Command as types.
    DefineNestedClass<InputEventClass>(ctx, this, u"InputEvent");
    DefineNestedClass<CommandClass>(ctx, this, u"Command");
    SSystem::SParserErrorTracer tracer;
    // A trailing number in an entry is the `data` value passed to the native, which lets one
    // function serve two script methods: 0 and 1 select attach or detach, press or release, filter
    // or input map, prefilter or postfilter. Entries without it use natives that ignore `data`.
    // The second column counts optional parameters too, so addCommand has 5.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, VirtualInputInit, nullptr, u""},
        {u"attachPostListenerToWindow", 1, 0, VirtualInputWindowListener, nullptr,
         u"WindowSprite window", 0},
        {u"detachPostListenerToWindow", 1, 0, VirtualInputWindowListener, nullptr,
         u"WindowSprite window", 1},
        {u"pollJoyStick", 0, 0, VirtualInputPollJoyStick, u"boolean", u""},
        {u"getAnalogJoyPosition", 2, 0, VirtualInputGetAnalogJoyPosition, u"boolean",
         u"Vector3D4 vPos, int joyStick = 0"},
        {u"isJoyButtonPushing", 2, 0, VirtualInputIsJoyButtonPushing, u"boolean",
         u"int joyButton, int joyStick = 0"},
        {u"getJoyButtonPushed", 2, 0, VirtualInputGetJoyButtonPushed, u"int",
         u"int joyButton, int joyStick = 0"},
        {u"resetJoyButtonPushed", 2, 0, VirtualInputResetJoyButtonPushed, nullptr,
         u"int joyButton, int joyStick = 0"},
        {u"resetAllJoyButtonPushed", 0, 0, VirtualInputResetAllJoyButtonPushed, nullptr, u""},
        {u"pressInputEvent", 1, 0, VirtualInputPressOrRelease, nullptr,
         u"VirtualInput.InputEvent evIn", 0},
        {u"releaseInputEvent", 1, 0, VirtualInputPressOrRelease, nullptr,
         u"VirtualInput.InputEvent evIn", 1},
        {u"getInputEvent", 1, 0, VirtualInputGetInputEvent, u"boolean",
         u"VirtualInput.InputEvent ev"},
        {u"setInputQueueLimit", 1, 0, VirtualInputSetInputQueueLimit, nullptr, u"int nLimit"},
        {u"flushInputQueue", 0, 0, VirtualInputFlushInputQueue, nullptr, u""},
        {u"addCommand", 5, 0, VirtualInputAddCommand, nullptr,
         u"String strCmd, int nParam = 0, int nCode = 0, int nPriority = Sprite.commandNormal, "
         u"boolean fOverwritable = false"},
        {u"getCommand", 1, 0, VirtualInputGetCommand, u"boolean", u"VirtualInput.Command cmd"},
        {u"flushCommandQueue", 0, 0, VirtualInputFlushCommandQueue, nullptr, u""},
        {u"addFilter", 2, 0, VirtualInputAssign, nullptr,
         u"VirtualInput.InputEvent evIn, VirtualInput.InputEvent evOut", 0},
        {u"removeFilter", 1, 0, VirtualInputRemove, nullptr, u"VirtualInput.InputEvent evIn", 0},
        {u"removeAllFilter", 0, 0, VirtualInputRemoveAll, nullptr, u"", 0},
        {u"getFilterAs", 1, kConstMethod, VirtualInputMapAs, kInputEventClassName,
         u"VirtualInput.InputEvent evIn", 0},
        {u"addInputMap", 2, 0, VirtualInputAssign, nullptr,
         u"VirtualInput.InputEvent evIn, VirtualInput.InputEvent evOut", 1},
        {u"removeInputMap", 1, 0, VirtualInputRemove, nullptr, u"VirtualInput.InputEvent evIn", 1},
        {u"removeAllInputMap", 0, 0, VirtualInputRemoveAll, nullptr, u"", 1},
        {u"getInputMapAs", 1, kConstMethod, VirtualInputMapAs, kInputEventClassName,
         u"VirtualInput.InputEvent evIn", 1},
        {u"loadPrefilter", 1, 0, VirtualInputLoadFilter, u"boolean", u"String sFilterFile", 0},
        {u"readPrefilter", 1, kNativeChecksArguments, VirtualInputReadFilter, u"boolean",
         u"InputStream isFilter", 0},
        {u"loadPostfilter", 1, 0, VirtualInputLoadFilter, u"boolean", u"String sFilterFile", 1},
        {u"readPostfilter", 1, kNativeChecksArguments, VirtualInputReadFilter, u"boolean",
         u"InputStream isFilter", 1},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
