// The compiler object, its operand records, errors and the mapping from
// script classes to machine value types.
#include "script/builtins/memory/memory_classes.h"
#include "script/class/class.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/core/context.h"
#include "vm/processor/operand_types.h"

namespace Pellion {

// Puts the record at the head of the compiler's live list, which RecordAccessSite walks. The list
// stores its address, so the record must stay where it was built.
PLCompiler::Operand::Operand(PLCompiler* owner) : compiler(owner) {
    next = compiler->liveOperands;
    compiler->liveOperands = this;
}

// Unlinks the record and drops its constant. Registers and owned references are not touched;
// FreeOperand has to deal with them earlier.
PLCompiler::Operand::~Operand() {
    // Walks the links rather than the records, so the head needs no special case and records may
    // die in any order.
    for (Operand** link = &compiler->liveOperands; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
    SetConstant(nullptr);
}

// Takes over the caller's reference without adding one. A caller that keeps its own must call
// AddRef first, as MoveOperand does.
void PLCompiler::Operand::SetConstant(PLObject* value) {
    if (constant)
        compiler->context->ReleaseObject(constant);
    constant = value;
}

// Overwrites the record without freeing anything, so registers it held must be given back first.
// The owned register, accessKind and constant stay as they are.
void PLCompiler::Operand::SetRegister(i32 r, PLClass* cls) {
    numberPair = 0;
    pairForm = -1;
    formRegister = -1;
    reg = r;
    inRegister = 1;
    isReference = 0;
    isVariable = 0;
    registerIsCache = 0;
    exactWidth = 0;
    copiedVariable = 0;
    displacement = 0;
    variable = nullptr;
    valueClass = cls;
    // Sets isPointer as well, through the second argument.
    valueType = compiler->ClassToValueType(cls, &isPointer);
}

PLCompiler::PLCompiler(PLContext* ctx, ULCZerova2::ExecutableModuleMaker* maker)
    : context(ctx), module(maker) {}

PLCompiler::~PLCompiler() {
    // The operand's destructor reaches into the compiler's live list and context, so it runs here
    // while both still exist.
    pendingThis.reset();
    // Scopes still on the stack are deleted here; one taken off by PopScope is its caller's to
    // delete.
    for (Scope* scope : scopes)
        delete scope;
}

void PLCompiler::RaiseError(const char16_t* message) {
    context->RaiseError(message);
}

void PLCompiler::RaiseError(const SSystem::SString& message) {
    context->RaiseError(message);
}

bool PLCompiler::HasPendingError() const {
    return context->HasPendingException();
}

void PLCompiler::ReportPendingError() {
    if (context->HasPendingException())
        context->ReportException(errorListener);
}

PLClass* PLCompiler::GetCachedClass(u32 index) const {
    return context->GetCachedClass(index);
}

// A typed pointer class gives its element's type with isPointer set, so a pointer to int32
// elements yields kTypeInt32 and 1. A null class counts as an object.
i32 PLCompiler::ClassToValueType(PLClass* cls, u8* isPointer) const {
    *isPointer = 0;
    if (!cls)
        return kTypeObject;
    if (cls->IsKindOf(&PLTypedArrayPointerClass::classInfo)) {
        *isPointer = 1;
        return ValueTypeOfElement(static_cast<PLTypedArrayPointerClass*>(cls)->GetElementType());
    }
    // Classes are matched by identity. Number, float and double are not listed, so their values
    // are handled as objects.
    static constexpr struct {
        u32 cacheIndex;
        i32 valueType;
    } kPrimitive[] = {
        {kCacheBoolean, kTypeInt8},  {kCacheByte, kTypeInt8}, {kCacheShort, kTypeInt16},
        {kCacheChar, kTypeUint16},   {kCacheInt, kTypeInt32}, {kCacheLong, kTypeInt64},
        {kCacheInteger, kTypeInt64},
    };
    for (const auto& entry : kPrimitive) {
        if (context->GetCachedClass(entry.cacheIndex) == cls)
            return entry.valueType;
    }
    return kTypeObject;
}

bool PLCompiler::IsNumberClass(PLClass* cls) const {
    return cls && (cls == context->GetCachedClass(kCacheNumber) ||
                   cls == context->GetCachedClass(kCacheFloat) ||
                   cls == context->GetCachedClass(kCacheDouble));
}

u32 PLCompiler::WidthOfType(i32 valueType, bool isPointer) {
    // Memory operand types: 0 "64", 1 int32, 2 int16, 3 int8, 4 float,
    // 5 uint32, 6 uint16, 7 uint8.
    if (isPointer)
        return 0;
    // Types without a case, such as int64, double and objects, use the full 64-bit width.
    switch (valueType) {
        case kTypeInt8:
            return 3;
        case kTypeUint8:
            return 7;
        case kTypeInt16:
            return 2;
        case kTypeUint16:
            return 6;
        case kTypeInt32:
            return 1;
        case kTypeUint32:
            return 5;
        case kTypeFloat:
            return 4;
        default:
            return 0;
    }
}

// The element code is the index: 5 gives kTypeInt32, and 9 or more falls back to kTypeObject.
i32 PLCompiler::ValueTypeOfElement(u32 elementCode) {
    static constexpr i32 kByElement[9] = {kTypeUint8, kTypeInt8,   kTypeUint16,
                                          kTypeInt16, kTypeUint32, kTypeInt32,
                                          kTypeInt64, kTypeFloat,  kTypeDouble};
    return elementCode < 9 ? kByElement[elementCode] : kTypeObject;
}

u32 PLCompiler::ElementSizeOf(PLClass* cls) {
    if (cls && cls->IsKindOf(&PLTypedArrayPointerClass::classInfo))
        return static_cast<PLTypedArrayPointerClass*>(cls)->GetElementSize();
    return 0;
}

// Boolean shares kTypeInt8 with byte, so it has to be ruled out by its class. A null type counts
// as an object and gives false.
bool PLCompiler::IsMachineIntegerParameter(PLClass* type) const {
    u8 pointer = 0;
    const i32 valueType = type ? ClassToValueType(type, &pointer) : kTypeObject;
    return !pointer && valueType >= kTypeInt8 && valueType <= kTypeInt64 &&
           type != GetCachedClass(kCacheBoolean);
}

}  // namespace Pellion
