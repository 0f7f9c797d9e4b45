// CompileSubscript: elements of typed pointers, arrays, hash maps and
// other objects.
#include <cstdint>

#include "script/builtins/array_class.h"
#include "script/builtins/memory/memory_classes.h"
#include "script/builtins/memory/structure_class.h"
#include "script/builtins/root_classes.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pointer_parts.h"
#include "script/core/context.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

// The element class of a generic array or hash-map class, or null.
PLClass* ElementClassOf(PLClass* cls) {
    if (!cls)
        return nullptr;
    if (cls->IsKindOf(&PLGenericArrayClass::classInfo))
        return static_cast<PLGenericArrayClass*>(cls)->GetElementClass();
    if (cls->IsKindOf(&PLGenericHashMapClass::classInfo))
        return static_cast<PLGenericHashMapClass*>(cls)->GetValueClass();
    return nullptr;
}

// The interpreter's refusal of a negative index (the same as of one past
// the subscript limit).
constexpr char16_t kIndexPastLimit[] = u"指標が範囲を超えています";

// Leaves the function with that refusal when the index in r is negative:
// such an index would otherwise reach the bytes before the pointer, which
// lie in its range when it was moved on. Bound checks off leave it to the
// range.
void EmitNegativeIndexCheck(PLCompiler& c, u32 r) {
    if (c.options & PLCompiler::kOptionNoBoundChecks)
        return;
    c.module->EmitMove(Reg::kAcc, r);
    EmitRegisterOp(c, Op::kCmpLt, Reg::kAcc, Reg::kZero);
    const u32 ok = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
    EmitThrowAndReturn(c, kIndexPastLimit);
    c.module->PatchJump(ok, c.module->GetCodePosition());
}

// The structure pointer becomes its element at the address in the
// temporary a, bounded to the element's size.
bool TakeBoundElement(PLCompiler& c, Operand& left, i32 a, u32 size) {
    const i32 p = c.ScratchPair();
    if (Failed(c))
        return false;
    c.module->EmitMove(static_cast<u32>(p), static_cast<u32>(a));
    c.FreeTemporary(a);
    c.module->EmitMoveInteger(static_cast<u32>(p + 1), size);
    return TakeBoundPointer(c, left, static_cast<u32>(p), left.valueClass, kAccessElement, size);
}

// An element of a typed pointer at the pointer plus index x size: a
// memory cell of the element type (the machine checks the address against
// the pointer's mapped range), or for structures a pointer to the element,
// bounded to it unless bound checks are off. False with `objectForm` set
// when the index is no integer: the element is then read as an object's.
bool CompilePointerElement(PLCompiler& c, Operand& left, Operand& index, bool* objectForm) {
    PLClass* cls = left.valueClass;
    const u32 size = PLCompiler::ElementSizeOf(cls);
    const bool structures = StructureClassOf(cls) != nullptr;
    if (!size || (left.valueType < 0 && !structures)) {
        c.stopped = 1;  // elements of object type
        return false;
    }
    const bool bounded = structures && !(c.options & PLCompiler::kOptionNoBoundChecks);
    if (index.IsConstant()) {
        i64 k = 0;
        if (!index.constant->IsInteger() || !index.constant->GetInteger(k)) {
            c.RaiseError(u"ポインタの不正な添え字です");
            return false;
        }
        if (k < 0 && !(c.options & PLCompiler::kOptionNoBoundChecks)) {
            // Refused when reached; the code after it is never run.
            EmitThrowAndReturn(c, kIndexPastLimit);
            if (Failed(c))
                return false;
            k = 0;
        }
        const i64 displacement = left.displacement + StepBytes(k, size);
        if (displacement < -kMaxPointerDisplacement || displacement > kMaxPointerDisplacement) {
            c.RaiseError(u"ポインタの不正な添え字です");
            return false;
        }
        // A temporary base: calls in the rest of the expression keep the
        // temporaries, not the cache registers.
        if (!c.LoadOperand(left, true))
            return false;
        if (!structures) {
            MakeMemoryCell(c, left, left.valueType, static_cast<i32>(displacement), kAccessElement);
            return !Failed(c);
        }
        if (!bounded) {
            left.displacement = static_cast<i32>(displacement);
            left.accessKind = kAccessElement;  // its fields are reached unchecked
            return !Failed(c);
        }
        const i32 a = NewTemporary(c);
        if (a < 0 || !EmitPointerAddImmediate(c, static_cast<u32>(a), static_cast<u32>(left.reg),
                                              static_cast<i32>(displacement)))
            return false;
        return TakeBoundElement(c, left, a, size);
    }
    if (!c.LoadOperand(index, true))
        return false;
    if (IsObjectValue(index) && !c.Unbox(index))
        return false;
    if (!IsNumber(index) || IsFloatType(index.valueType)) {
        *objectForm = true;
        return false;
    }
    EmitNegativeIndexCheck(c, static_cast<u32>(index.reg));
    if (!LoadPointerForUpdate(c, left))
        return false;
    ScaleIndex(c, static_cast<u32>(index.reg), size);
    if (!bounded) {
        // The displacement goes in first: the step's range check then sees
        // the whole address.
        const u32 r = static_cast<u32>(left.reg);
        if (!EmitPointerMove(c, r, left.displacement) ||
            !EmitPointerStep(c, Op::kAdd, r, static_cast<u32>(index.reg)))
            return false;
        left.displacement = 0;
        c.FreeOperand(index);
        if (!structures)
            MakeMemoryCell(c, left, left.valueType, 0, kAccessElement);
        else
            left.accessKind = kAccessElement;  // its fields are reached unchecked
        return !Failed(c);
    }
    const i32 a = NewTemporary(c);
    if (a < 0 ||
        !EmitPointerAddImmediate(c, static_cast<u32>(a), static_cast<u32>(left.reg),
                                 left.displacement) ||
        !EmitPointerStep(c, Op::kAdd, static_cast<u32>(a), static_cast<u32>(index.reg)))
        return false;
    c.FreeOperand(index);
    return TakeBoundElement(c, left, a, size);
}

}  // namespace

bool PLCompiler::CompileSubscript(Operand& left, Operand& index) {
    if (RefuseNumberPair(left) || RefuseNumberPair(index))
        return false;
    if (left.isPointer) {
        bool objectForm = false;
        if (CompilePointerElement(*this, left, index, &objectForm))
            return true;
        if (!objectForm || Failed(*this))
            return false;
    }
    // The index is only read.
    if (!BoxTransient(index) || !Box(left))
        return false;
    module->EmitPush(static_cast<u32>(index.reg));
    module->EmitPush(static_cast<u32>(left.reg));
    EmitNativeCall(u"__npl_get_element_as", 2);
    module->EmitPush(Reg::kAcc);
    PLClass* elementClass = ElementClassOf(left.valueClass);
    ResetOperand(*this, left);
    FreeOperand(index);
    const i32 t = NewTemporary(*this);
    if (t < 0)
        return false;
    module->EmitPop(static_cast<u32>(t));
    MakeOwnedObject(left, t, elementClass);
    EmitExceptionCheck(false);
    return !Failed(*this);
}

}  // namespace Pellion
