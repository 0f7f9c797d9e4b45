// The root classes: Object, HashMap and HashMap<T>, Class, var, Function and
// the function-type classes.
#include "script/builtins/root_classes.h"

#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/class/dynamic_object.h"
#include "script/class/function_prototype.h"
#include "script/core/context.h"

// Supplies the native functions behind the root script classes and the tables that bind them to
// names and signatures. Each DeclareMembers hands its table to DeclareMethods, and a script call
// then reaches the native with the context, a data word, the this object and the arguments with
// their count. The Initialize methods here pick a super class if none is set, declare the members
// and mark the class initialized last. Natives must cope with a null this and with missing
// arguments, and an object they return carries a reference for the caller.
PL_IMPLEMENT_CLASS(PLGenricObjectClass, PLClass);
PL_IMPLEMENT_CLASS(PLDynamicObjectClass, PLClass);
PL_IMPLEMENT_CLASS(PLGenericHashMapClass, PLDynamicObjectClass);
PL_IMPLEMENT_CLASS(PLClassClass, PLClass);
PL_IMPLEMENT_CLASS(PLAbstractPointerClass, PLClass);
PL_IMPLEMENT_CLASS(PLFunctionClass, PLClass);
PL_IMPLEMENT_CLASS(PLGenericFunctionClass, PLFunctionClass);

namespace Pellion {

namespace {

// The index is checked before the slot is read, so a missing argument and a null one both give
// null. Dereference can give null as well, so callers test the result before using it.
PLObject* Argument(PLObject** args, u32 count, u32 index) {
    return index < count && args[index] ? args[index]->Dereference() : nullptr;
}

// ---- Object ----

PLObject* ObjectFinalize(PLContext*, std::uintptr_t, PLObject*, PLObject**, u32) {
    return nullptr;
}

PLObject* ObjectEquals(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLObject* other = count ? args[0] : nullptr;
    // A null this equals a missing argument, a null one and a pointer that leads to null. With a
    // real this, Equals gets the argument as it came, possibly null, and has to handle that
    // itself.
    if (!self)
        return ctx->NewBoolean(!other || !other->Dereference());
    return ctx->NewBoolean(self->Equals(other));
}

PLObject* ObjectToString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // A null this is no error here: it gives the same text that PLStringClass::ConvertValue gives
    // for an explicit conversion of null.
    if (!self)
        return ctx->NewString(u"null");
    SSystem::SString text;
    if (!self->ToString(text)) {
        ctx->RaiseError(u"Object を文字列へ変換できません");
        return nullptr;
    }
    return ctx->NewString(text);
}

PLObject* ObjectGetClass(PLContext*, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLClass* cls = self ? self->GetClass() : nullptr;
    // The return value hands a reference to the caller, so one is added for it; cls is null here
    // when this is null.
    PLObject::AddRef(cls);
    return cls;
}

PLObject* ObjectNotify(PLContext*, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (self)
        self->NotifyOne();
    return nullptr;
}

PLObject* ObjectNotifyAll(PLContext*, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (self)
        self->NotifyAll(1);
    return nullptr;
}

PLObject* ObjectWait(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    i64 timeout = 0;
    PLObject* argument = Argument(args, count, 0);
    // Both wait overloads end here, and the one without a parameter leaves the timeout at 0.
    // IsInteger is asked as well because GetInteger alone is too generous: PLString reads a number
    // from its text and returns true even for a text without digits. The zero is stored again in
    // case a failed read has written to timeout.
    if (!argument || !argument->IsInteger() || !argument->GetInteger(timeout))
        timeout = 0;
    if (self)
        NBX_IGNORE_STATUS(self->WaitMonitor(ctx, timeout),
                          "wait raises the script's exception itself");
    return nullptr;
}

// ---- HashMap ----

PLDynamicObject* ThisMap(PLContext* ctx, PLObject* self, const char16_t* message) {
    // The cast down is valid only because DynamicCast has confirmed the class first. A null
    // message makes a mismatch silent, as the two constructors want it; remove passes a text and
    // so raises an exception.
    auto* map = self ? static_cast<PLDynamicObject*>(self->DynamicCast(&PLDynamicObject::classInfo))
                     : nullptr;
    if (!map && message)
        ctx->RaiseError(message);
    return map;
}

PLObject* MapInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLDynamicObject* map = ThisMap(ctx, self, nullptr);
    if (!map)
        return nullptr;
    PLObject* argument = Argument(args, count, 0);
    // The type code must be checked before the cast to PLClass. A missing, null or other argument
    // clears the value class instead of raising an error.
    map->SetValueClass(argument && argument->GetTypeCode() == kTypeClass
                           ? static_cast<PLClass*>(argument)
                           : nullptr);
    return nullptr;
}

// HashMap<T>'s constructor: the element class is T, which the class gave
// its constructor as the native's data.
PLObject* TypedMapInit(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    // The data word is the valueClass_ pointer that PLGenericHashMapClass::DeclareMembers stored
    // with SetNative. That class object holds the reference which keeps it valid, and no further
    // one is taken here.
    if (PLDynamicObject* map = ThisMap(ctx, self, nullptr))
        map->SetValueClass(reinterpret_cast<PLClass*>(data));
    return nullptr;
}

PLObject* MapKeyAt(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    i64 index = 0;
    PLObject* argument = Argument(args, count, 0);
    if (!argument || !argument->GetInteger(index))
        index = 0;
    SSystem::SString name;
    // The range test has to come before the cast to 32 bits: index 4294967296 would otherwise wrap
    // to 0 and return the first key. Indexes out of range and positions without a name give an
    // empty text, while an argument that is no number has already become index 0.
    if (!self || index < 0 || index > 0xFFFFFFFFll ||
        !self->GetElementName(static_cast<u32>(index), name))
        name = u"";
    return ctx->NewString(name);
}

PLObject* MapKeys(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLArray* keys = ctx->NewArray(kUnboundedArrayLimit, ctx->GetCachedClass(kCacheString));
    const u32 n = self ? self->GetElementCount() : 0;
    // A position without a name is skipped but not closed up, so a key stored at i in the array is
    // also the one that keyAt returns for i.
    for (u32 i = 0; i < n; ++i) {
        SSystem::SString name;
        if (self->GetElementName(i, name))
            NBX_IGNORE_STATUS(keys->SetElementString(ctx, i, name),
                              "a new unbounded String array takes every text");
    }
    return keys;
}

PLObject* MapSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    return ctx->NewInteger(self ? self->GetElementCount() : 0, 7);
}

PLObject* MapClear(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (self)
        self->Reset(ctx);
    return nullptr;
}

PLObject* MapRemove(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLDynamicObject* map =
        ThisMap(ctx, self, u"HashMap.remove 関数の this が HashMap ではありません");
    if (!map)
        return nullptr;
    SSystem::SString key;
    PLObject* argument = Argument(args, count, 0);
    // The key is taken by its text, so an argument need not be a String as long as it converts to
    // one. Without a usable key nothing is removed and null is returned, with no exception raised
    // here.
    if (!argument || !argument->ToString(key))
        return nullptr;
    return map->RemoveMember(ctx, NameOf(key));
}

// ---- Class ----

PLObject* ClassGetName(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    auto* cls = self ? static_cast<PLClass*>(self->DynamicCast(&PLClass::classInfo)) : nullptr;
    if (!cls) {
        ctx->RaiseError(u"Class.getName 関数の this が Class ではありません");
        return nullptr;
    }
    return ctx->NewString(cls->GetName());
}

}  // namespace

void PLGenricObjectClass::DeclareMembers(PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    // Each row gives the name, the parameter count, flags, the native, the return type and the
    // parameter list; a null return type goes with natives that return null. The count has to
    // match the list. The two wait rows share one native, which tells them apart by the count it
    // receives.
    const PLMethodEntry methods[] = {
        {u"finalize", 0, 0, ObjectFinalize, nullptr, u""},
        {u"equals", 1, kConstMethod, ObjectEquals, u"boolean", u"Object obj"},
        {u"toString", 0, kConstMethod, ObjectToString, u"String", u""},
        {u"getClass", 0, kConstMethod, ObjectGetClass, u"Class", u""},
        {u"notify", 0, 0, ObjectNotify, nullptr, u""},
        {u"notifyAll", 0, 0, ObjectNotifyAll, nullptr, u""},
        {u"wait", 0, 0, ObjectWait, nullptr, u""},
        {u"wait", 1, 0, ObjectWait, nullptr, u"long timeout"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLDynamicObjectClass::DeclareMembers(PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, MapInit, nullptr, u"Class cls"},
        {u"keyAt", 1, kConstMethod, MapKeyAt, u"String", u"int index"},
        {u"keys", 0, kConstMethod, MapKeys, u"String[]", u""},
        {u"size", 0, kConstMethod, MapSize, u"int", u""},
        {u"clear", 0, 0, MapClear, nullptr, u""},
        {u"remove", 1, 0, MapRemove, u"Object", u"String key"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

PLGenericHashMapClass::PLGenericHashMapClass(PLClass* classOfClasses, PLName name,
                                             PLClass* valueClass)
    : PLDynamicObjectClass(classOfClasses, name), valueClass_(valueClass) {
    // Balanced by the Release in the destructor, so the value class lives at least as long as this
    // class. A null value class is possible, and DeclareMembers then names Object as the type.
    PLObject::AddRef(valueClass_);
}

PLGenericHashMapClass::~PLGenericHashMapClass() {
    PLObject::Release(valueClass_);
}

void PLGenericHashMapClass::Initialize(PLContext* ctx) {
    // A super class set beforehand is kept. Only the constructor and remove depend on T, so the
    // other map members are left to HashMap and not declared again.
    if (!GetSuperClass())
        SetSuperClass(ctx, ctx->GetCachedClass(kCacheHashMap));
    DeclareMembers(ctx);
    SetInitialized();
}

void PLGenericHashMapClass::DeclareMembers(PLContext* ctx) {
    // Drops the remove found under this name before the typed one is declared. Both take a String
    // key and run MapRemove; only the declared return type differs.
    RemoveMethod(u"remove");
    SSystem::SParserErrorTracer tracer;
    // The constructor takes no parameters because T is fixed by the class. It is declared first
    // and then given its native again together with valueClass_ as the data word, from which
    // TypedMapInit reads T. If the declaration returns null, there is nothing to attach the data
    // to.
    if (PLFunctionPrototype* init =
            DeclareMethod(ctx, &tracer, u"<init>", nullptr, u"", TypedMapInit, 0))
        init->SetNative(TypedMapInit, reinterpret_cast<std::uintptr_t>(valueClass_));
    // Kept in a local variable because the table row below holds only a pointer into this text,
    // which must stay valid until DeclareMethods has returned.
    SSystem::SString type = valueClass_ ? valueClass_->GetFullName() : SSystem::SString(u"Object");
    const PLMethodEntry methods[] = {
        {u"remove", 1, 0, MapRemove, type.GetText(), u"String key"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLClassClass::DeclareMembers(PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"getName", 0, 0, ClassGetName, u"String", u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

PLObject* PLAbstractPointerClass::Construct(PLContext* ctx, PLObject*) {
    return ctx->NewPointer(nullptr, nullptr);
}

PLObject* PLAbstractPointerClass::NewVariable(PLContext* ctx) {
    return ctx->NewPointer(nullptr, nullptr);
}

bool PLAbstractPointerClass::CanAssign(PLObject*, u32) {
    return true;
}

PLObject* PLAbstractPointerClass::ConvertValue(PLContext*, PLObject* value, u32) {
    // The same object is returned instead of a converted one, so it needs a reference for the
    // caller, who releases it just like a newly made value. Null passes through unchanged.
    PLObject::AddRef(value);
    return value;
}

void PLFunctionClass::Initialize(PLContext* ctx) {
    // The context's HashMap class is used only if no super class was set, so functions can carry
    // members like a map. PLGenericFunctionClass overrides this method to put Function in between.
    if (!GetSuperClass())
        SetSuperClass(ctx, ctx->GetCachedClass(kCacheHashMap));
    DeclareMembers(ctx);
    SetInitialized();
}

// The prototype is copied so that this class does not depend on how long the caller's one lives.
// Without a prototype both pointers stay null.
PLGenericFunctionClass::PLGenericFunctionClass(PLClass* classOfClasses, PLName name,
                                               const PLFunctionPrototype* prototype)
    : PLFunctionClass(classOfClasses, name),
      ownedCopy_(prototype ? new PLFunctionPrototype(*prototype) : nullptr) {
    if (ownedCopy_) {
        // The copy describes the type only: it keeps no scope alive.
        ownedCopy_->SetScope(nullptr);
    }
    // The base class pointer is an alias through which GetPrototype reaches the copy. Ownership
    // stays with ownedCopy_ alone, so the destructor deletes that and nothing may delete
    // prototype_.
    prototype_ = ownedCopy_;
}

PLGenericFunctionClass::~PLGenericFunctionClass() {
    delete ownedCopy_;
}

void PLGenericFunctionClass::Initialize(PLContext* ctx) {
    if (!GetSuperClass())
        SetSuperClass(ctx, ctx->GetCachedClass(kCacheFunction));
    DeclareMembers(ctx);
    SetInitialized();
}

}  // namespace Pellion
