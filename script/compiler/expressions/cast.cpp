// CompileCast: explicit casts and the implicit conversions of return
// values and Math arguments.
#include "script/builtins/memory/memory_classes.h"
#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pointer_conversions.h"
#include "script/compiler/expressions/pointer_parts.h"
#include "script/core/context.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

bool CastConstant(PLCompiler& c, Operand& operand, PLClass* cls, bool isExplicit) {
    PLObject* value = operand.constant;
    PLObject* converted = cls->ConvertValue(
        c.context, value, isExplicit ? PLClass::kConvertExplicit : PLClass::kConvertImplicit);
    if (!converted) {
        if (!c.HasPendingError()) {
            const char16_t* typeName = value->GetTypeName();
            SSystem::SString message(typeName ? typeName : u"");
            message += u" から ";
            message += cls->GetName();
            message += u" へキャストできません";
            c.RaiseError(message);
        }
        return false;
    }
    ResetOperand(c, operand);
    MakeConstant(c, operand, converted);
    return true;
}

// Loads the value as a machine value in a temporary, unboxed; false when
// it fails. The operand may still be an object afterwards.
bool LoadForCast(PLCompiler& c, Operand& operand) {
    if (!c.LoadOperand(operand, true))
        return false;
    if (IsObjectValue(operand) && !c.Unbox(operand))
        return false;
    if (operand.registerIsCache)
        c.UnpinToTemporary(operand);
    return !Failed(c);
}

// The kind codes of integer classes: 0 boolean-like, 1 int8, 2 uint8,
// 3 int16, 4 uint16, 5 int32, 6 uint32, 7 int64.
int IntegerKind(PLCompiler& c, PLClass* cls, i32 type) {
    if (cls == c.GetCachedClass(kCacheBoolean))
        return 0;
    switch (type) {
        case PLCompiler::kTypeInt8:
            return 1;
        case PLCompiler::kTypeUint8:
            return 2;
        case PLCompiler::kTypeInt16:
            return 3;
        case PLCompiler::kTypeUint16:
            return 4;
        case PLCompiler::kTypeInt32:
            return 5;
        case PLCompiler::kTypeUint32:
            return 6;
        default:
            return 7;
    }
}

bool Fits(int kind, i32 type) {
    using T = PLCompiler::ValueType;
    switch (kind) {
        case 1:
            return type == T::kTypeInt8;
        case 2:
            return type == T::kTypeUint8;
        case 3:
            return type == T::kTypeInt8 || type == T::kTypeUint8 || type == T::kTypeInt16;
        case 4:
            return type == T::kTypeUint8 || type == T::kTypeUint16;
        case 5:
            return type >= T::kTypeInt8 && type <= T::kTypeInt32;
        case 6:
            return type == T::kTypeUint8 || type == T::kTypeUint16 || type == T::kTypeUint32;
        default:
            return true;
    }
}

bool CastToInteger(PLCompiler& c, Operand& operand, PLClass* cls, i32 type) {
    const int kind = IntegerKind(c, cls, type);
    const u32 r = static_cast<u32>(operand.reg);
    const bool floating = IsFloatType(operand.valueType);
    if (kind == 0) {
        if (operand.valueClass != cls)
            EmitRegisterOp(c, floating ? Op::kFCmpNe : Op::kCmpNe, r, Reg::kZero);
    } else {
        if (floating)
            EmitRegisterOp(c, Op::kCvtF2I, r, r);
        // Only a value kept to its width fits by its type: the result of
        // arithmetic is a whole 64-bit integer in the interpreter.
        if (floating || !operand.exactWidth || !Fits(kind, operand.valueType)) {
            static constexpr i32 kTypes[8] = {0,
                                              PLCompiler::kTypeInt8,
                                              PLCompiler::kTypeUint8,
                                              PLCompiler::kTypeInt16,
                                              PLCompiler::kTypeUint16,
                                              PLCompiler::kTypeInt32,
                                              PLCompiler::kTypeUint32,
                                              PLCompiler::kTypeInt64};
            if (kind != 7)
                EmitNarrow(c, kTypes[kind], r, r);
        }
    }
    MakeValue(c, operand, operand.reg, cls);
    operand.exactWidth = kind != 0;
    return !Failed(c);
}

// A structure pointer to another structure class: up to a base at offset
// k, or (explicit only) down from a base at offset k.
bool CastToStructure(PLCompiler& c, Operand& operand, PLStructuredPointerClass* to,
                     bool isExplicit) {
    if (!LoadPointerValue(c, operand))
        return false;
    PLStructuredPointerClass* from =
        operand.isPointer ? StructureClassOf(operand.valueClass) : nullptr;
    const i64 up = from ? from->GetBaseOffset(to) : -1;
    const i64 down = from && up < 0 && isExplicit ? to->GetBaseOffset(from) : -1;
    if (up < 0 && down < 0) {
        RaiseCannotCast(c, to);
        return false;
    }
    if (!CastStructurePointer(c, operand, from, to, up >= 0 ? up : -down))
        return false;
    operand.valueClass = to;
    return !Failed(c);
}

// Any typed pointer or structure to the byte pointer class (or to its own
// class, which changes nothing).
bool CastToTypedPointer(PLCompiler& c, Operand& operand, PLTypedArrayPointerClass* to) {
    if (!LoadPointerValue(c, operand))
        return false;
    if (!operand.isPointer || (to->GetElementType() != 0 && operand.valueClass != to)) {
        RaiseCannotCast(c, to);
        return false;
    }
    // Every typed pointer and structure is already a byte pointer: the
    // cast gives the value as it is (with its elements), as interpreted.
    if (IsBytePointerClass(to))
        return !Failed(c);
    operand.valueClass = to;
    operand.valueType = c.ClassToValueType(to, &operand.isPointer);
    return !Failed(c);
}

// A pointer's truth: not null. Its own reference is no longer needed.
bool PointerToBoolean(PLCompiler& c, Operand& operand) {
    return LoadPointerValue(c, operand) && c.ToBoolean(operand) && !Failed(c);
}

}  // namespace

bool PLCompiler::CompileCast(Operand& operand, PLClass* cls, bool isExplicit) {
    if (!cls || RefuseNumberPair(operand))
        return false;
    if (operand.IsConstant())
        return CastConstant(*this, operand, cls, isExplicit);
    u8 targetPointer = 0;
    const i32 type = ClassToValueType(cls, &targetPointer);
    if (PLStructuredPointerClass* structure = StructureClassOf(cls))
        return CastToStructure(*this, operand, structure, isExplicit);
    if (targetPointer)
        return CastToTypedPointer(*this, operand, static_cast<PLTypedArrayPointerClass*>(cls));
    if (type == kTypeObject)
        return CastObject(operand, cls, isExplicit);
    if (!LoadForCast(*this, operand))
        return false;
    if (operand.isPointer) {
        if (cls == GetCachedClass(kCacheBoolean))
            return PointerToBoolean(*this, operand);
        RaiseCannotCast(*this, cls);
        return false;
    }
    // A machine real goes as the interpreter's real number would: its
    // class's conversion decides (rounding, range, truth).
    if (IsFloatType(operand.valueType) && !Box(operand))
        return false;
    if (IsObjectValue(operand))
        return CastObject(operand, cls, isExplicit) && Unbox(operand) && !Failed(*this);
    if (cls == GetCachedClass(kCacheBoolean) && operand.valueClass == cls)
        return true;
    return CastToInteger(*this, operand, cls, type);
}

}  // namespace Pellion
