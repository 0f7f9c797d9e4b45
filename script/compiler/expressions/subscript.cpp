// CompileSubscript: elements of arrays, hash maps and other objects.
// Typed pointers are not compiled (the function stays interpreted).
#include <cstdint>

#include "script/builtins/array_class.h"
#include "script/builtins/memory/memory_classes.h"
#include "script/builtins/memory/structure_class.h"
#include "script/builtins/root_classes.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/interp/context.h"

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

// Scales an integer index in place by the element size.
void ScaleIndex(PLCompiler& c, u32 r, u32 size) {
    switch (size) {
        case 1:
            return;
        case 2:
        case 4:
        case 8:
        case 16: {
            const u32 shift = size == 2 ? 1 : size == 4 ? 2 : size == 8 ? 3 : 4;
            c.module->Emit4(Op::kSllImmediate, r, r, shift);
            return;
        }
        default:
            c.module->EmitMulImmediate(r, r, static_cast<i32>(size));
            return;
    }
}

// The pointer operand becomes the memory location of its element.
void MakeElementLocation(PLCompiler& c, Operand& pointer, i32 displacement) {
    const i32 type = pointer.valueType;
    pointer.isPointer = 0;
    pointer.isReference = 1;
    pointer.isVariable = 0;
    pointer.inRegister = 0;
    pointer.variable = nullptr;
    pointer.displacement = displacement;
    pointer.valueType = type;
    pointer.valueClass = ClassOfType(c, type);
}

// An element of a typed pointer (not of a structure pointer): a memory
// location of the element type at the pointer plus index x size. The
// machine checks the address against the pointer's mapped range.
bool CompilePointerElement(PLCompiler& c, Operand& left, Operand& index) {
    PLClass* cls = left.valueClass;
    const u32 size = PLCompiler::ElementSizeOf(cls);
    if (!size || left.valueType < 0 || cls->IsKindOf(&PLStructuredPointerClass::classInfo)) {
        c.stopped = 1;  // structure pointers and object elements
        return false;
    }
    if (index.IsConstant()) {
        i64 k = 0;
        if (!index.constant->IsInteger() || !index.constant->GetInteger(k)) {
            c.RaiseError(u"ポインタの不正な添え字です");
            return false;
        }
        const i64 displacement = left.displacement + k * static_cast<i64>(size);
        if (displacement < INT32_MIN || displacement > INT32_MAX) {
            c.RaiseError(u"ポインタの不正な添え字です");
            return false;
        }
        // A temporary base: calls in the rest of the expression keep the
        // temporaries, not the cache registers.
        if (!c.LoadOperand(left, true))
            return false;
        MakeElementLocation(c, left, static_cast<i32>(displacement));
        return !Failed(c);
    }
    if (!c.LoadOperand(left, true) || !c.LoadOperand(index, true))
        return false;
    if (IsObjectValue(index) && !c.Unbox(index))
        return false;
    if (!IsNumber(index) || IsFloatType(index.valueType)) {
        c.stopped = 1;  // an index that is no integer
        return false;
    }
    if (left.displacement != 0)
        c.module->EmitAddImmediate(static_cast<u32>(left.reg), static_cast<u32>(left.reg),
                                   left.displacement);
    ScaleIndex(c, static_cast<u32>(index.reg), size);
    EmitRegisterOp(c, Op::kAdd, static_cast<u32>(left.reg), static_cast<u32>(index.reg));
    c.FreeOperand(index);
    MakeElementLocation(c, left, 0);
    return !Failed(c);
}

}  // namespace

bool PLCompiler::CompileSubscript(Operand& left, Operand& index) {
    if (left.isPointer)
        return CompilePointerElement(*this, left, index);
    if (!Box(index) || !Box(left))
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
