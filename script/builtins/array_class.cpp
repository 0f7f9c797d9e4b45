// The Array class, the typed array classes T[] and the list members.
#include "script/builtins/array_class.h"

#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/core/context.h"

// Gives scripts their list operations on arrays and decides when one array type may stand in for
// another. The free functions are native members: they receive `this` and the raw arguments, check
// them, and leave storage to PLArray. The class objects build new arrays, test assignments and
// convert between element types, guided by one element class that is null for the plain Array.
// Member declaration comes in two steps, because length and clear are the same for every array
// while the others name the element type in their signatures and are declared again for a typed
// array.
PL_IMPLEMENT_CLASS(PLGenericArrayClass, PLClass);
PL_IMPLEMENT_CLASS(PLArrayClass, PLGenericArrayClass);

namespace Pellion {

namespace {

// Yields null when `this` is missing or of another class, and then raises the given text as a
// script exception. Callers must return at once on null, since the exception is already set.
PLArray* ThisArray(PLContext* ctx, PLObject* self, const char16_t* message) {
    auto* array = self ? static_cast<PLArray*>(self->DynamicCast(&PLArray::classInfo)) : nullptr;
    if (!array && message)
        ctx->RaiseError(message);
    return array;
}

// A missing, null or non-integer argument counts as 0. Other values keep their low 32 bits, read
// as signed: 4294967295 becomes -1 and 4294967296 becomes 0. The members that cast the result to
// u32 turn -1 back into 4294967295, which their bounds checks then refuse.
i64 ArrayIntegerArgument(PLObject** args, u32 count, u32 index) {
    PLObject* argument = index < count && args[index] ? args[index]->Dereference() : nullptr;
    i64 value = 0;
    if (!argument || !argument->GetInteger(value))
        value = 0;
    return static_cast<i32>(static_cast<u32>(static_cast<u64>(value)));
}

// The value argument, dereferenced and passed through the element class.
PLObject* ValueArgument(PLContext* ctx, PLArray* array, PLObject** args, u32 count, u32 index) {
    PLObject* argument = index < count && args[index] ? args[index]->Dereference() : nullptr;
    // The caller's argument is only borrowed, so a reference is taken here before the value goes
    // into the array. Without an element class the object is stored as it is; otherwise
    // ConvertForElement supplies what is stored.
    PLObject::AddRef(argument);
    if (!array->GetElementClass())
        return argument;
    return array->ConvertForElement(ctx, argument);
}

// Asks the object itself for its element count instead of going through ThisArray, so a missing
// `this` gives 0 and raises nothing.
PLObject* Length(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    return ctx->NewInteger(self ? self->GetElementCount() : 0, 7);
}

PLObject* Clear(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (PLArray* array = ThisArray(ctx, self, u"Array.clear 関数の this が Array ではありません"))
        array->Truncate(ctx, 0);
    return nullptr;
}

// Scans upwards from the start index and answers the first match, or -1. A negative start is
// raised to 0, and a start at or past the end skips the loop. Searching for null finds the first
// null element, since a null element matches only a null argument.
PLObject* IndexOf(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLObject* wanted = count && args[0] ? args[0]->Dereference() : nullptr;
    const i64 from = count > 1 ? ArrayIntegerArgument(args, count, 1) : 0;
    const u32 n = self ? self->GetElementCount() : 0;
    for (i64 i = from < 0 ? 0 : from; i < n; ++i) {
        PLObject* element = self->GetElementAt(ctx, static_cast<u32>(i));
        const bool match = element ? element->Equals(wanted) || (!wanted && false) : !wanted;
        // The comparison has to be finished before this release, as the element may not outlive
        // it.
        ctx->ReleaseObject(element);
        if (match)
            return ctx->NewInteger(i, 7);
    }
    return ctx->NewInteger(-1, 7);
}

PLObject* Add(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLArray* array = ThisArray(ctx, self, u"Array.add 関数の this が Array ではありません");
    if (!array)
        return nullptr;
    // Both script forms of "add" land here and the argument count tells them apart: two arguments
    // insert at an index, one appends.
    if (count >= 2) {
        const u32 index = static_cast<u32>(ArrayIntegerArgument(args, count, 0));
        // An index equal to the length is allowed and inserts at the end: with 3 elements, 3
        // passes and 4 raises. Testing before ValueArgument means that a refused call has no
        // reference to give back.
        if (array->GetLength() >= array->GetLimit() || index > array->GetLength()) {
            ctx->RaiseError(u"指標が範囲内でないか配列長を拡張できません",
                            u"ArrayIndexOutOfBoundsException");
            return nullptr;
        }
        PLObject* value = ValueArgument(ctx, array, args, count, 1);
        NBX_IGNORE_STATUS(array->InsertElement(ctx, index, value),
                          "InsertElement raises the script's exception itself");
        return nullptr;
    }
    // Unlike push and the insert form, appending to a full array raises nothing; the script sees
    // false.
    if (array->GetLength() >= array->GetLimit())
        return ctx->NewBoolean(false);
    const bool stored = array->AppendElement(ctx, ValueArgument(ctx, array, args, count, 0));
    // Null here, as opposed to false, marks an append that failed after the limit check had
    // passed.
    return stored ? ctx->NewBoolean(true) : nullptr;
}

PLObject* Remove(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLArray* array = ThisArray(ctx, self, u"Array.remove 関数の this が Array ではありません");
    if (!array)
        return nullptr;
    const u32 index = static_cast<u32>(ArrayIntegerArgument(args, count, 0));
    // The index was cast to unsigned, so a negative one is a huge number here and needs no
    // separate test.
    if (index > array->GetLength()) {
        ctx->RaiseError(u"指標が範囲内ではありません", u"ArrayIndexOutOfBoundsException");
        return nullptr;
    }
    return array->RemoveElement(index);
}

PLObject* Push(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLArray* array = ThisArray(ctx, self, u"Array.push 関数の this が Array ではありません");
    if (!array)
        return nullptr;
    if (array->GetLength() >= array->GetLimit()) {
        ctx->RaiseError(u"配列長を拡張できません", u"ArrayIndexOutOfBoundsException");
        return nullptr;
    }
    // The limit was tested first, so this failure comes from the value or the store. The length
    // answered below is read after the append: pushing onto 3 elements gives 4.
    if (!array->AppendElement(ctx, ValueArgument(ctx, array, args, count, 0)))
        return nullptr;
    return ctx->NewInteger(array->GetLength(), 7);
}

PLObject* Pop(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLArray* array = ThisArray(ctx, self, u"Array.pop 関数の this が Array ではありません");
    // An empty array gives null without an exception. The test also protects the subtraction
    // below, which would wrap to 4294967295 for length 0.
    if (!array || !array->GetLength())
        return nullptr;
    return array->RemoveElement(array->GetLength() - 1);
}

PLObject* Shift(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLArray* array = ThisArray(ctx, self, u"Array.shift 関数の this が Array ではありません");
    if (!array || !array->GetLength())
        return nullptr;
    return array->RemoveElement(0);
}

PLObject* Unshift(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLArray* array = ThisArray(ctx, self, u"Array.unshift 関数の this が Array ではありません");
    if (!array)
        return nullptr;
    if (array->GetLength() >= array->GetLimit()) {
        ctx->RaiseError(u"配列長を拡張できません", u"ArrayIndexOutOfBoundsException");
        return nullptr;
    }
    NBX_IGNORE_STATUS(array->InsertElement(ctx, 0, ValueArgument(ctx, array, args, count, 0)),
                      "InsertElement raises the script's exception itself");
    return nullptr;
}

}  // namespace

PLGenericArrayClass::PLGenericArrayClass(PLClass* classOfClasses, PLName name,
                                         PLClass* elementClass)
    : PLClass(classOfClasses, name), elementClass_(elementClass) {
    PLObject::AddRef(elementClass_);
}

PLGenericArrayClass::~PLGenericArrayClass() {
    PLObject::Release(elementClass_);
}

PLObject* PLGenericArrayClass::Construct(PLContext* ctx, PLObject*) {
    return ctx->NewArray(kUnboundedArrayLimit, elementClass_);
}

// Null fits every array type. A class without an element class takes any array; a typed one takes
// arrays whose element class is the same or derived, so an array without an element class is
// refused.
bool PLGenericArrayClass::CanAssign(PLObject* value, u32) {
    PLObject* target = value ? value->Dereference() : nullptr;
    if (!target)
        return true;
    auto* array = static_cast<PLArray*>(target->DynamicCast(&PLArray::classInfo));
    if (!array)
        return false;
    if (!elementClass_ || array->GetElementClass() == elementClass_)
        return true;
    return array->GetElementClass() && array->GetElementClass()->IsKindOfClass(elementClass_);
}

// A null result means that the conversion was refused, which is why a null value is answered with
// a typed null pointer object instead.
PLObject* PLGenericArrayClass::ConvertValue(PLContext* ctx, PLObject* value, u32 mode) {
    PLObject* target = value ? value->Dereference() : nullptr;
    if (!target)
        return ctx->NewPointer(nullptr, this);
    auto* array = static_cast<PLArray*>(target->DynamicCast(&PLArray::classInfo));
    if (!array)
        return nullptr;
    PLClass* own = array->GetElementClass();
    if (!elementClass_ || own == elementClass_ || (own && own->IsKindOfClass(elementClass_))) {
        // A compatible array is handed out itself with one more reference, not copied, so changes
        // through either reference show in both.
        array->AddRef();
        return array;
    }
    if (mode != kConvertExplicit)
        return nullptr;
    // Only an explicit cast builds a new array, converting element by element. elementClass_
    // cannot be null here, because the test above has already returned in that case.
    PLArray* converted = ctx->NewArray(kUnboundedArrayLimit, elementClass_);
    for (u32 i = 0; i < array->GetLength(); ++i) {
        PLObject* element = array->PeekElement(i);
        PLObject* cast = elementClass_->ConvertValue(ctx, element, kConvertExplicit);
        if (!cast || ctx->HasPendingException()) {
            ctx->ReleaseObject(cast);
            ctx->ReleaseObject(converted);
            // One element that cannot be cast gives up the whole conversion. The exception is
            // cleared so that the caller learns of it from the null result alone.
            ctx->ClearException();
            return nullptr;
        }
        ctx->ReleaseObject(converted->SetElementAt(ctx, i, cast));
    }
    return converted;
}

void PLArrayClass::DeclareMembers(PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"length", 0, kConstMethod, Length, u"int", u""},
        {u"clear", 0, 0, Clear, nullptr, u""},
    };
    DeclareMethods(ctx, &tracer, methods);
    DeclareElementMembers(ctx);
}

void PLArrayClass::DeclareElementMembers(PLContext* ctx) {
    DeclareArrayElementMembers(this, ctx, nullptr);
}

void DeclareArrayElementMembers(PLClass* cls, PLContext* ctx, PLClass* elementClass) {
    SSystem::SString type =
        elementClass ? elementClass->GetFullName() : SSystem::SString(u"Object");
    // The members declared earlier carry another type name in their signatures and are removed
    // before the typed ones are added.
    if (elementClass) {
        for (const char16_t* name :
             {u"indexOf", u"add", u"remove", u"push", u"pop", u"shift", u"unshift"})
            cls->RemoveMethod(PLName(name));
    }
    // For element class String these texts become "String obj", "String obj, int from = 0" and
    // "int index, String obj". The table below holds bare pointers into them, so they must stay
    // alive and unchanged until DeclareMethods returns.
    SSystem::SString withObject(type);
    withObject += u" obj";
    SSystem::SString indexOfText(withObject);
    indexOfText += u", int from = 0";
    SSystem::SString insertText(u"int index, ");
    insertText += withObject;
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"indexOf", 2, kConstMethod, IndexOf, u"int", indexOfText.GetText()},
        {u"add", 1, 0, Add, u"boolean", withObject.GetText()},
        {u"add", 2, 0, Add, nullptr, insertText.GetText()},
        {u"remove", 1, 0, Remove, type.GetText(), u"int index"},
        {u"push", 1, 0, Push, u"int", withObject.GetText()},
        {u"pop", 0, 0, Pop, type.GetText(), u""},
        {u"shift", 0, 0, Shift, type.GetText(), u""},
        {u"unshift", 1, 0, Unshift, nullptr, withObject.GetText()},
    };
    cls->DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
