// Number results handed back as pairs. A function of a number class has,
// beside its code, pair-result code whose returns convert the number to
// that class inline (as the class converts a number: an integer form or an
// Integer from -2147483647 to 2147483647 becomes an integer form, any other
// integer a real of its value, a real stays) and hand back its value in acc
// and its form in kResultForm, with no object made. A virtual call that
// passes numbers as pairs asks for that code; when the override has none,
// it runs through the script machine, and its result comes back as the
// object (form 3). Such a result is boxed right away (a number made of
// the pair, or the object itself), unless it is the whole right side of an
// assignment to a pair variable: that takes the pair inline and the object
// through the variable's number, on two roads.
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/number_pair_parts.h"
#include "script/compiler/expressions/pair_result_parts.h"
#include "script/core/context.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

constexpr i32 kObjectForm = 3;

// Detaches the operand's registers (no code, nothing freed).
void Detach(Operand& op) {
    op.inRegister = 0;
    op.reg = -1;
    op.formRegister = -1;
    op.numberPair = 0;
    op.pairMayBeObject = 0;
    op.pairForm = -1;
}

bool SameTemporaries(const PLCompiler::TemporaryState& a, const PLCompiler::TemporaryState& b) {
    if (a.count != b.count)
        return false;
    for (u32 i = 0; i < sizeof a.bitmap; ++i) {
        if (a.bitmap[i] != b.bitmap[i])
            return false;
    }
    return true;
}

}  // namespace

bool PLCompiler::ReturnNumberPair(Operand& value) {
    if (value.pairMayBeObject || !IsPairable(value)) {
        stopped = 1;
        return false;
    }
    if (!LoadPairValue(*this, value))
        return false;
    const u32 v = static_cast<u32>(value.reg);
    const i32 form = NewTemporary(*this);
    if (form < 0)
        return false;
    const u32 f = static_cast<u32>(form);
    u32 toReal = 0;
    if (value.pairForm < 0) {
        // A real (the common case) stays as it is.
        const i32 isInteger = NewTemporary(*this);
        if (isInteger < 0)
            return false;
        module->EmitMove(static_cast<u32>(isInteger), static_cast<u32>(value.formRegister));
        EmitRegisterOp(*this, Op::kCmpNe, static_cast<u32>(isInteger), Reg::kZero);
        toReal = module->EmitForwardConditionalNotJump(static_cast<u32>(isInteger));
        FreeTemporary(isInteger);
    }
    if (value.pairForm == kFormReal) {
        module->EmitMove(f, Reg::kZero);
    } else {
        // In range: the value is its own low 32 bits sign-extended and not
        // -2147483648.
        const i32 inRange = NewTemporary(*this);
        const i32 scratch = NewTemporary(*this);
        if (inRange < 0 || scratch < 0)
            return false;
        const u32 m = static_cast<u32>(inRange);
        const u32 t = static_cast<u32>(scratch);
        EmitNarrow(*this, kTypeInt32, m, v);
        EmitRegisterOp(*this, Op::kCmpEq, m, v);
        module->EmitMoveInteger(t, -2147483647 - 1);
        EmitRegisterOp(*this, Op::kCmpNe, t, v);
        EmitRegisterOp(*this, Op::kAnd, m, t);
        // f: an integer form or Integer that becomes an integer form; t:
        // one that becomes a real.
        if (value.pairForm < 0) {
            module->EmitMove(t, static_cast<u32>(value.formRegister));
            EmitRegisterOp(*this, Op::kCmpNe, t, Reg::kZero);
            module->EmitMove(f, t);
            EmitRegisterOp(*this, Op::kAnd, f, m);
            EmitRegisterOp(*this, Op::kXor, t, f);
        } else {
            module->EmitMove(f, m);
            module->EmitMove(t, m);
            EmitRegisterOp(*this, Op::kXor, t, Reg::kFill);
        }
        module->EmitMove(m, v);
        EmitRegisterOp(*this, Op::kCvtI2F, m, m);
        module->Emit4(Op::kMaskMove, v, m, t);
        EmitRegisterOp(*this, Op::kAnd, f, Reg::kOne);
        FreeTemporary(scratch);
        FreeTemporary(inRange);
    }
    if (toReal) {
        const u32 toEnd = module->EmitJump(0);
        module->PatchJump(toReal, module->GetCodePosition());
        module->EmitMove(f, Reg::kZero);
        module->PatchJump(toEnd, module->GetCodePosition());
    }
    if (Failed(*this))
        return false;
    Flush();
    EmitReturnPath(v, form);
    FreeTemporary(form);
    return !Failed(*this);
}

namespace Expressions {

bool TakePairResult(PLCompiler& c, PLCompiler::OperandList& arguments, Operand* thisOperand,
                    Operand& result, PLClass* cls, bool keep) {
    const i32 value = NewTemporary(c);
    const i32 form = NewTemporary(c);
    if (value < 0 || form < 0)
        return false;
    c.module->EmitMove(static_cast<u32>(value), Reg::kAcc);
    c.module->EmitMove(static_cast<u32>(form), Reg::kResultForm);
    for (auto& argument : arguments)
        c.FreeOperand(*argument);
    if (thisOperand)
        c.FreeOperand(*thisOperand);
    ResetOperand(c, result);
    result.numberPair = PLCompiler::kNumberPairValue;
    result.pairMayBeObject = 1;
    result.reg = value;
    result.inRegister = 1;
    result.formRegister = form;
    result.pairForm = -1;
    result.valueClass = cls;
    c.EmitExceptionCheck(true);
    if (keep || Failed(c))
        return !Failed(c);
    return BoxMaybeObjectPair(c, result, cls);
}

bool BoxMaybeObjectPair(PLCompiler& c, Operand& op, PLClass* cls) {
    op.pairMayBeObject = 0;
    if (!c.BoxNumberPair(op))
        return false;
    op.valueClass = cls;
    return true;
}

}  // namespace Expressions

bool PLCompiler::AssignMaybeObjectPair(Operand& target, Operand& value, u32 op) {
    const i32 valueRegister = value.reg;
    const i32 formRegister = value.formRegister;
    PLClass* cls = value.valueClass;
    Detach(value);
    ResetOperand(*this, value);
    Flush();
    CacheState before;
    SaveCacheState(before);
    const i32 test = NewTemporary(*this);
    if (test < 0)
        return false;
    module->EmitMoveInteger(static_cast<u32>(test), kObjectForm);
    EmitRegisterOp(*this, Op::kCmpEq, static_cast<u32>(test), static_cast<u32>(formRegister));
    const u32 toObject = module->EmitConditionalJump(static_cast<u32>(test), 0);
    FreeTemporary(test);
    // The pair's road.
    bool ok = true;
    {
        Operand pair(this);
        pair.numberPair = kNumberPairValue;
        pair.reg = valueRegister;
        pair.inRegister = 1;
        pair.formRegister = formRegister;
        pair.valueClass = GetCachedClass(kCacheNumber);
        ok = CompileBinary(target, pair, op);
        FreeOperand(pair);
    }
    if (!ok || Failed(*this))
        return false;
    Flush();
    const TemporaryState afterPair = temporaries;
    const u32 toEnd = module->EmitJump(0);
    module->PatchJump(toObject, module->GetCodePosition());
    // The object's road: the form register goes, the object is owned.
    RestoreCacheState(before);
    FreeTemporary(formRegister);
    {
        Operand object(this);
        MakeOwnedObject(object, valueRegister, cls);
        ok = CompileBinary(target, object, op);
        FreeOperand(object);
    }
    if (!ok || Failed(*this))
        return false;
    Flush();
    module->PatchJump(toEnd, module->GetCodePosition());
    // Both roads must leave the same registers in use for the code after.
    if (!SameTemporaries(afterPair, temporaries)) {
        stopped = 1;
        return false;
    }
    return true;
}

}  // namespace Pellion
