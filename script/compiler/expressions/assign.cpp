// CompileAssign: `=` to storage places and every initialiser of a
// declaration.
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

// `=` on an object that is no storage place: the object's own assignment.
bool AssignIntoObject(PLCompiler& c, Operand& target, Operand& value) {
    if (!c.Box(value) || !c.LoadOperand(target, false))
        return false;
    c.module->EmitPush(static_cast<u32>(value.reg));
    c.module->EmitPush(static_cast<u32>(target.reg));
    c.EmitNativeCall(u"__npl_operator_move", 2);
    c.module->EmitPush(Reg::kAcc);
    if (target.registerIsCache)
        c.UnpinToTemporary(target);
    c.ReleaseOwned(target);
    c.module->EmitPop(static_cast<u32>(target.reg));
    target.ownedRegister = target.reg;
    target.ownedIsObject = 1;
    c.EmitExceptionCheck(false);
    return !Failed(c);
}

// An object variable takes the value: the new reference is counted before
// the old one is released, so that assigning a variable its own object
// never frees it on the way.
bool AssignObjectVariable(PLCompiler& c, Operand& target, Operand& value) {
    PLCompiler::Variable* v = target.variable;
    PLClass* cls = target.valueClass;
    if (v->borrowed) {
        c.stopped = 1;
        return false;
    }
    if (cls ? !c.CastObject(value, cls, false) : !c.Box(value))
        return false;
    const u32 r = static_cast<u32>(value.reg);
    c.CacheStore(v, r);
    if (c.bindingArguments && value.ownedRegister == value.reg && value.ownedIsObject) {
        // A parameter or `this` being bound: the variable, just cleared,
        // takes over the reference the conversion made.
        c.module->EmitStore(r, kWidth64, Reg::kBp, v->refOffset);
        value.ownedRegister = -1;
        return !Failed(c);
    }
    const i32 old = NewTemporary(c);
    if (old < 0)
        return false;
    c.module->EmitLoad(static_cast<u32>(old), kWidth64, Reg::kBp, v->refOffset);
    c.module->EmitStore(r, kWidth64, Reg::kBp, v->refOffset);
    c.module->EmitPush(r);
    c.EmitNativeCall(u"__npl_add_ref", 1);
    // An old value of null has nothing to release.
    c.module->EmitMove(Reg::kAcc, static_cast<u32>(old));
    EmitRegisterOp(c, Op::kCmpEq, Reg::kAcc, Reg::kZero);
    const u32 toKeep = c.module->EmitConditionalJump(Reg::kAcc, 0);
    c.EmitReleaseReference(static_cast<u32>(old), true);
    c.module->PatchJump(toKeep, c.module->GetCodePosition());
    c.FreeTemporary(old);
    return !Failed(c);
}

// A variable of a number class keeps its own number: the value is
// assigned into it (integer or real form as the value gives), exactly the
// interpreter's assignment. An integer object variable keeps its integer
// the same way.
bool AssignNumberVariable(PLCompiler& c, Operand& target, Operand& value) {
    Operand number(&c);
    MakeVariableReference(c, number, target.variable);
    number.attributes = 0;
    const bool ok =
        CallObjectNative(c, number, value, u"__npl_operator_move", target.valueClass, kOpAssign);
    c.FreeOperand(number);
    return ok && !Failed(c);
}

bool IsNullConstant(const Operand& op) {
    return op.IsConstant() && op.constant->Dereference() == nullptr;
}

// The variable's owned reference released and cleared.
void ReleaseVariablePointer(PLCompiler& c, PLCompiler::Variable* v) {
    const i32 old = NewTemporary(c);
    if (old < 0)
        return;
    c.module->EmitLoad(static_cast<u32>(old), kWidth64, Reg::kBp, v->refOffset);
    c.EmitReleaseReference(static_cast<u32>(old), false);
    c.FreeTemporary(old);
}

// A typed-pointer variable takes a pointer value. The variable owns one
// count of the pointer's mapper: a value that owns none is counted
// (unless the variable already counts the same mapper); one that owns a
// count hands it over.
bool AssignPointerVariable(PLCompiler& c, Operand& target, Operand& value) {
    PLCompiler::Variable* v = target.variable;
    PLClass* targetClass = target.valueClass;
    if (IsNullConstant(value)) {
        ReleaseVariablePointer(c, v);
        c.module->EmitStore(Reg::kZero, kWidth64, Reg::kBp, v->refOffset);
        c.CacheStore(v, Reg::kZero);
        return !Failed(c);
    }
    if (!c.LoadOperand(value, false))
        return false;
    // A script object said to be of a structure class may be a structure
    // that holds it at an offset (an argument is passed as it is): the
    // class's own conversion finds the part first.
    PLStructuredPointerClass* stated = StructureClassOf(value.valueClass);
    PLStructuredPointerClass* structureTarget = StructureClassOf(targetClass);
    if (IsObjectValue(value) && stated && structureTarget &&
        stated->GetBaseOffset(structureTarget) >= 0 && !c.CastObject(value, targetClass, false))
        return false;
    if (IsObjectValue(value) && !c.Unbox(value))
        return false;
    if (!value.isPointer) {
        c.RaiseError(u"ポインタへの不正な代入です");
        return false;
    }
    auto* to = static_cast<PLTypedArrayPointerClass*>(targetClass);
    auto* from = static_cast<PLTypedArrayPointerClass*>(value.valueClass);
    if (PLStructuredPointerClass* structure = StructureClassOf(targetClass)) {
        // A structure takes a structure that has it as a base at offset k.
        PLStructuredPointerClass* source = StructureClassOf(from);
        const i64 k = source ? source->GetBaseOffset(structure) : -1;
        if (k < 0) {
            RaiseCannotConvert(c, value.valueClass, targetClass);
            return false;
        }
        // Another class: its part, as a cast makes it.
        if (source != structure &&
            (!LoadPointerValue(c, value) || !CastStructurePointer(c, value, source, structure, k)))
            return false;
        // The same class: the whole window, or null when it is shorter
        // than the structure.
        if (source == structure && !(c.options & PLCompiler::kOptionNoBoundChecks) &&
            !KeepWholeStructure(c, value, structure))
            return false;
    } else if (!from || !from->IsKindOf(&PLTypedArrayPointerClass::classInfo) ||
               !(to->GetElementType() == 0 || to->GetElementType() == from->GetElementType())) {
        RaiseCannotConvert(c, value.valueClass, targetClass);
        return false;
    } else if (IsBytePointerClass(to) && HasOtherElements(from)) {
        c.stopped = 1;  // the byte pointer would read the other elements
        return false;
    }
    u32 source = static_cast<u32>(value.reg);
    if (value.displacement != 0) {
        if (!EmitPointerAddImmediate(c, Reg::kAcc, source, value.displacement))
            return false;
        source = Reg::kAcc;
    }
    c.CacheStore(v, source);
    if (value.ownedRegister >= 0) {
        ReleaseVariablePointer(c, v);
        c.module->EmitStore(static_cast<u32>(value.ownedRegister), kWidth64, Reg::kBp,
                            v->refOffset);
        if (value.ownedRegister != value.reg)
            c.FreeTemporary(value.ownedRegister);
        value.ownedRegister = -1;
        return !Failed(c);
    }
    // The reference half of the value (its mapper at offset 0).
    const i32 t = NewTemporary(c);
    if (t < 0)
        return false;
    const u32 mask = static_cast<u32>(t);
    c.module->Emit4(Op::kSllImmediate, mask, kMaskFFFFFFFF, 32);
    c.module->EmitLoad(Reg::kAcc, kWidth64, Reg::kBp, v->refOffset);
    EmitRegisterOp(c, Op::kAnd, mask, static_cast<u32>(value.reg));
    EmitRegisterOp(c, Op::kCmpEq, Reg::kAcc, mask);
    // Both paths meet with the cache written back and cleared.
    c.Flush();
    const u32 toSame = c.module->EmitConditionalJump(Reg::kAcc, 0);
    c.EmitUnaryNativeCall(u"__npl_add_ptr_ref", mask);
    ReleaseVariablePointer(c, v);
    c.module->EmitStore(mask, kWidth64, Reg::kBp, v->refOffset);
    c.Flush();
    c.module->PatchJump(toSame, c.module->GetCodePosition());
    c.FreeTemporary(t);
    return !Failed(c);
}

bool AssignNumber(PLCompiler& c, Operand& target, Operand& value) {
    const bool floating = IsFloatType(target.valueType);
    if (NeedsObjectAssignment(c, target, value))
        return AssignIntegerVariableThroughObject(c, target, value, u"__npl_operator_move",
                                                  kOpAssign);
    if (!c.LoadOperand(value, false))
        return false;
    if (IsObjectValue(value) && !c.Unbox(value))
        return false;
    if (value.isPointer) {
        RaiseCannotConvert(c, value.valueClass, target.valueClass);
        return false;
    }
    if (IsObjectValue(value) && !LoadNumber(c, value, floating))
        return false;
    u32 source = static_cast<u32>(value.reg);
    const bool valueFloat = IsFloatType(value.valueType);
    if (valueFloat != floating) {
        EmitRegisterOp(c, floating ? Op::kCvtI2F : Op::kCvtF2I, Reg::kAcc, source);
        source = Reg::kAcc;
    }
    StoreToPlace(c, target, source);
    return !Failed(c);
}

}  // namespace

bool PLCompiler::CompileAssign(Operand& target, Operand& value) {
    // A borrowed variable owns no reference to give up.
    if (target.isVariable && target.variable && target.variable->borrowed) {
        stopped = 1;
        return false;
    }
    if (target.attributes & kModifierConst) {
        RaiseError(u"代入先が const 修飾されています");
        return false;
    }
    if (target.numberPair == kNumberPairVariable)
        return AssignNumberPair(target, value);
    if (RefuseNumberPair(target) || !BoxNumberPairValue(value))
        return false;
    if (!target.isReference) {
        if (!IsObjectValue(target) || !(target.inRegister || target.IsConstant())) {
            RaiseError(u"代入先が左辺式ではありません");
            return false;
        }
        return AssignIntoObject(*this, target, value);
    }
    if (target.isPointer) {
        if (!target.isVariable) {
            RaiseError(u"左辺式ではないポインタへの代入です");
            return false;
        }
        if (!target.valueClass ||
            !target.valueClass->IsKindOf(&PLTypedArrayPointerClass::classInfo)) {
            RaiseError(u"不正なポインタへの代入です");
            return false;
        }
        return AssignPointerVariable(*this, target, value);
    }
    if (IsObjectValue(target)) {
        if (!target.isVariable) {
            stopped = 1;
            return false;
        }
        if (OwnsItsValue(target.variable))
            return AssignNumberVariable(*this, target, value);
        return AssignObjectVariable(*this, target, value);
    }
    return AssignNumber(*this, target, value);
}

}  // namespace Pellion
