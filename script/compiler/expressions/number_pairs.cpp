// Number pairs: local variables of the number classes kept as their
// number's form and value, and the operators on them emitted inline with
// the interpreter's rules for each form:
//   + - *    two integer forms give a 64-bit Integer of the wrapped result,
//            anything else a real of the doubles;
//   /        an Integer divided by an integer form divides as integers (a
//            zero divisor raises); anything else is a real division;
//   compare  two integer forms compare as integers, anything else as
//            doubles (NaN unordered: only != holds);
//   =        the variable's number takes an integer form as its low 32
//            bits (integer form) and a real as it is.
// A real is kept as its double's bits, an integer form as its value
// sign-extended to 64 bits.
#include <bit>
#include <cstdint>

#include "script/builtins/number.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/number_pair_parts.h"
#include "script/compiler/runtime/number_pair_works.h"
#include "script/core/context.h"
#include "script/parse/code.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

constexpr i32 kReal = PLCompiler::kFormReal;
constexpr i32 kNumberInteger = PLCompiler::kFormNumberInteger;
constexpr i32 kInteger = PLCompiler::kFormInteger;

bool IsComparison(u32 op) {
    return op >= kOpEqual && op <= kOpNotIdentical;
}

void MakePairValue(PLCompiler& c, Operand& op, i32 value, i32 formRegister, i32 form) {
    ResetOperand(c, op);
    op.numberPair = PLCompiler::kNumberPairValue;
    op.reg = value;
    op.inRegister = 1;
    op.formRegister = formRegister;
    op.pairForm = static_cast<i8>(form);
    op.valueClass = c.GetCachedClass(kCacheNumber);
}

// The operand as a pair value in temporaries of its own.
bool LoadPair(PLCompiler& c, Operand& op) {
    if (op.numberPair == PLCompiler::kNumberPairValue)
        return true;
    if (op.numberPair == PLCompiler::kNumberPairVariable) {
        const PLCompiler::Variable* v = op.variable;
        const i32 value = NewTemporary(c);
        const i32 form = NewTemporary(c);
        if (value < 0 || form < 0)
            return false;
        c.module->EmitLoad(static_cast<u32>(form), kWidth64, Reg::kBp, v->slotOffset);
        c.module->EmitLoad(static_cast<u32>(value), kWidth64, Reg::kBp, v->slotOffset + 8);
        op.numberPair = 0;
        MakePairValue(c, op, value, form, -1);
        return true;
    }
    if (op.IsConstant()) {
        PLObject* k = op.constant;
        i32 form = kInteger;
        u64 bits = 0;
        if (k->GetTypeCode() == kTypeNumber) {
            auto* number = static_cast<PLNumber*>(k);
            form = number->IsIntegerForm() ? kNumberInteger : kReal;
            bits = number->IsIntegerForm()
                       ? static_cast<u64>(static_cast<i64>(number->GetIntegerValue()))
                       : std::bit_cast<u64>(number->GetRealValue());
        } else {
            bits = static_cast<u64>(static_cast<PLInteger*>(k)->GetValue());
        }
        const i32 t = NewTemporary(c);
        if (t < 0)
            return false;
        c.module->EmitMoveImmediate64(static_cast<u32>(t), bits);
        MakePairValue(c, op, t, -1, form);
        return true;
    }
    const i32 form = op.valueType == PLCompiler::kTypeDouble ? kReal : kInteger;
    if (!c.LoadOperand(op, true))
        return false;
    c.UnpinToTemporary(op);
    const i32 value = op.reg;
    op.inRegister = 0;  // the register goes over to the pair
    op.reg = -1;
    MakePairValue(c, op, value, -1, form);
    return !Failed(c);
}

// A truth mask: a register of all bits set or clear, or a known truth.
struct Mask {
    i32 reg = -1;
    int known = 0;  // when reg < 0
};

void FreeMask(PLCompiler& c, Mask& m) {
    if (m.reg >= 0)
        c.FreeTemporary(m.reg);
    m.reg = -1;
}

// Set where the pair's form is an integer form.
Mask IntegerFormMask(PLCompiler& c, const Operand& pair) {
    Mask m;
    if (pair.pairForm >= 0) {
        m.known = pair.pairForm != kReal;
        return m;
    }
    m.reg = NewTemporary(c);
    if (m.reg < 0)
        return m;
    c.module->EmitMove(static_cast<u32>(m.reg), static_cast<u32>(pair.formRegister));
    EmitRegisterOp(c, Op::kCmpNe, static_cast<u32>(m.reg), Reg::kZero);
    return m;
}

// Set where the pair is a 64-bit Integer.
Mask IntegerMask(PLCompiler& c, const Operand& pair) {
    Mask m;
    if (pair.pairForm >= 0) {
        m.known = pair.pairForm == kInteger;
        return m;
    }
    m.reg = NewTemporary(c);
    const i32 two = NewTemporary(c);
    if (m.reg < 0 || two < 0)
        return m;
    c.module->EmitMoveInteger(static_cast<u32>(two), kInteger);
    c.module->EmitMove(static_cast<u32>(m.reg), static_cast<u32>(pair.formRegister));
    EmitRegisterOp(c, Op::kCmpEq, static_cast<u32>(m.reg), static_cast<u32>(two));
    c.FreeTemporary(two);
    return m;
}

// Both masks set (a new mask; the two stay).
Mask BothSet(PLCompiler& c, const Mask& a, const Mask& b) {
    Mask m;
    if ((a.reg < 0 && !a.known) || (b.reg < 0 && !b.known))
        return m;
    if (a.reg < 0 && b.reg < 0) {
        m.known = 1;
        return m;
    }
    m.reg = NewTemporary(c);
    if (m.reg < 0)
        return m;
    const u32 r = static_cast<u32>(m.reg);
    c.module->EmitMove(r, static_cast<u32>(a.reg >= 0 ? a.reg : b.reg));
    if (a.reg >= 0 && b.reg >= 0)
        EmitRegisterOp(c, Op::kAnd, r, static_cast<u32>(b.reg));
    return m;
}

// The pair's value becomes its double where the mask says it is an
// integer form.
void ToDouble(PLCompiler& c, u32 value, const Mask& integer) {
    if (integer.reg < 0) {
        if (integer.known)
            EmitRegisterOp(c, Op::kCvtI2F, value, value);
        return;
    }
    const i32 d = NewTemporary(c);
    if (d < 0)
        return;
    c.module->EmitMove(static_cast<u32>(d), value);
    EmitRegisterOp(c, Op::kCvtI2F, static_cast<u32>(d), static_cast<u32>(d));
    c.module->Emit4(Op::kMaskMove, value, static_cast<u32>(d), static_cast<u32>(integer.reg));
    c.FreeTemporary(d);
}

// Makes `left` the result: its value register, and the form where `both`
// is set `integerForm`, else a real.
void SetResultForm(PLCompiler& c, Operand& left, Mask& both, i32 integerForm) {
    if (left.formRegister >= 0)
        c.FreeTemporary(left.formRegister);
    left.formRegister = -1;
    if (both.reg < 0) {
        left.pairForm = static_cast<i8>(both.known ? integerForm : kReal);
        return;
    }
    // All bits set or clear, cut to the form's own bits.
    const i32 form = NewTemporary(c);
    if (form < 0)
        return;
    c.module->EmitMoveInteger(static_cast<u32>(form), integerForm);
    EmitRegisterOp(c, Op::kAnd, static_cast<u32>(both.reg), static_cast<u32>(form));
    c.FreeTemporary(form);
    left.formRegister = both.reg;
    left.pairForm = -1;
    both.reg = -1;
}

// A truth register, clear exactly when every form known only at run time is
// a real (-1: no such form); the caller frees it.
i32 AnyIntegerForm(PLCompiler& c, const Operand& left, const Operand& right) {
    const i32 forms[2] = {left.pairForm < 0 ? left.formRegister : -1,
                          right.pairForm < 0 ? right.formRegister : -1};
    if (forms[0] < 0 && forms[1] < 0)
        return -1;
    const i32 any = NewTemporary(c);
    if (any < 0)
        return -1;
    c.module->EmitMove(static_cast<u32>(any),
                       static_cast<u32>(forms[0] >= 0 ? forms[0] : forms[1]));
    if (forms[0] >= 0 && forms[1] >= 0)
        EmitRegisterOp(c, Op::kOr, static_cast<u32>(any), static_cast<u32>(forms[1]));
    // A truth for the branch (which tests the low bit): an Integer's form
    // is 2.
    EmitRegisterOp(c, Op::kCmpNe, static_cast<u32>(any), Reg::kZero);
    return any;
}

// + - * and the comparisons: the integer operation where both are integer
// forms, the double one elsewhere, without a branch. Where forms are known
// only at run time, reals (the common case) first branch to the double
// operation alone.
bool EmitSelected(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    const bool compare = IsComparison(op);
    const u32 integerOpcode = compare ? CompareOpcode(op, false) : ArithmeticOpcode(op, false);
    const u32 realOpcode = compare ? CompareOpcode(op, true) : ArithmeticOpcode(op, true);
    const i32 any = AnyIntegerForm(c, left, right);
    u32 toReals = 0;
    if (any >= 0) {
        toReals = c.module->EmitForwardConditionalNotJump(static_cast<u32>(any));
        c.FreeTemporary(any);
    }
    Mask leftInteger = IntegerFormMask(c, left);
    Mask rightInteger = IntegerFormMask(c, right);
    Mask both = BothSet(c, leftInteger, rightInteger);
    if (Failed(c))
        return false;
    const u32 l = static_cast<u32>(left.reg);
    const u32 r = static_cast<u32>(right.reg);
    if (both.reg < 0 && both.known) {
        EmitRegisterOp(c, integerOpcode, l, r);
    } else {
        i32 integerResult = -1;
        if (both.reg >= 0) {
            integerResult = NewTemporary(c);
            if (integerResult < 0)
                return false;
            c.module->EmitMove(static_cast<u32>(integerResult), l);
            EmitRegisterOp(c, integerOpcode, static_cast<u32>(integerResult), r);
        }
        ToDouble(c, l, leftInteger);
        ToDouble(c, r, rightInteger);
        EmitRegisterOp(c, realOpcode, l, r);
        if (integerResult >= 0) {
            c.module->Emit4(Op::kMaskMove, l, static_cast<u32>(integerResult),
                            static_cast<u32>(both.reg));
            c.FreeTemporary(integerResult);
        }
    }
    if (toReals) {
        // The forms known only at run time are reals: those known as
        // integer forms become doubles, and the result is a real (the
        // both-integer mask clear).
        const u32 toEnd = c.module->EmitJump(0);
        c.module->PatchJump(toReals, c.module->GetCodePosition());
        if (leftInteger.reg < 0 && leftInteger.known)
            EmitRegisterOp(c, Op::kCvtI2F, l, l);
        if (rightInteger.reg < 0 && rightInteger.known)
            EmitRegisterOp(c, Op::kCvtI2F, r, r);
        EmitRegisterOp(c, realOpcode, l, r);
        if (both.reg >= 0)
            c.module->EmitMove(static_cast<u32>(both.reg), Reg::kZero);
        c.module->PatchJump(toEnd, c.module->GetCodePosition());
    }
    FreeMask(c, leftInteger);
    FreeMask(c, rightInteger);
    if (compare) {
        FreeMask(c, both);
        const i32 truth = left.reg;
        left.inRegister = 0;
        left.reg = -1;
        ResetOperand(c, left);
        MakeValue(c, left, truth, BooleanClass(c));
        return !Failed(c);
    }
    SetResultForm(c, left, both, kInteger);
    FreeMask(c, both);
    return !Failed(c);
}

// `/`: an Integer by an integer form divides as integers, with the zero
// check; the rest divides as doubles. A form known only at run time
// branches, since only one of the two may run.
bool EmitDivision(PLCompiler& c, Operand& left, Operand& right) {
    Mask leftIsInteger = IntegerMask(c, left);
    Mask leftInteger = IntegerFormMask(c, left);
    Mask rightInteger = IntegerFormMask(c, right);
    Mask both = BothSet(c, leftIsInteger, rightInteger);
    FreeMask(c, leftIsInteger);
    if (Failed(c))
        return false;
    const u32 l = static_cast<u32>(left.reg);
    const u32 r = static_cast<u32>(right.reg);
    if (both.reg < 0) {
        if (both.known) {
            EmitDivisionCheck(c, r);
            EmitRegisterOp(c, Op::kDiv, l, r);
        } else {
            ToDouble(c, l, leftInteger);
            ToDouble(c, r, rightInteger);
            EmitRegisterOp(c, Op::kFDiv, l, r);
        }
    } else {
        const u32 toReal = c.module->EmitForwardConditionalNotJump(static_cast<u32>(both.reg));
        EmitDivisionCheck(c, r);
        EmitRegisterOp(c, Op::kDiv, l, r);
        const u32 toEnd = c.module->EmitJump(0);
        c.module->PatchJump(toReal, c.module->GetCodePosition());
        ToDouble(c, l, leftInteger);
        ToDouble(c, r, rightInteger);
        EmitRegisterOp(c, Op::kFDiv, l, r);
        c.module->PatchJump(toEnd, c.module->GetCodePosition());
    }
    FreeMask(c, leftInteger);
    FreeMask(c, rightInteger);
    SetResultForm(c, left, both, kInteger);
    FreeMask(c, both);
    return !Failed(c);
}

// The operators of a compound assignment done inline.
bool IsInlineCompound(u32 plain) {
    return plain == kOpPlus || plain == kOpMinus || plain == kOpMultiply || plain == kOpDivide;
}

bool IsCompoundAssignment(u32 op) {
    return op > kOpAssign && op <= kOpShiftRightAssign;
}

bool IsPairOperator(u32 op) {
    return op == kOpPlus || op == kOpMinus || op == kOpMultiply || op == kOpDivide ||
           (IsComparison(op) && op != kOpIdentical && op != kOpNotIdentical);
}

// Operators that may take a pair as a new object: those that make a new
// value of their operands (not the identity tests, not assignments).
bool IsBoxedOperator(u32 op) {
    return (op <= kOpShiftRight && op != kOpBitNot) ||
           (IsComparison(op) && op != kOpIdentical && op != kOpNotIdentical);
}

// The variable's number takes the value through the object operator's
// native (`=` or a compound assignment) on a number of its own made of the
// pair, in one call ("__npl_update_number_pair"), which also releases a
// value the code owns; the pair is then that number's form and value. The
// interpreter's message when the operator gives nothing.
bool UpdatePairFromObject(PLCompiler& c, Operand& target, Operand* value, u32 op) {
    const char16_t* native = op == kOpIncrement   ? u"__npl_operator_increment"
                             : op == kOpDecrement ? u"__npl_operator_decrement"
                                                  : ObjectNative(op);
    const i32 work = NumberPairWorkIndex(native);
    if (work < 0) {
        c.RefuseNumberPair(target);
        return false;
    }
    if (value && (value->numberPair ? !c.BoxNumberPair(*value) : !c.Box(*value)))
        return false;
    const PLCompiler::Variable* v = target.variable;
    c.Flush();
    // Above the temporaries saved around the call: the form survives them.
    const i32 form = c.ScratchPair();
    if (Failed(c))
        return false;
    const i32 owned = value ? c.OwnedObjectRegister(*value) : -1;
    PLCompiler::TemporaryState saved;
    c.SaveTemporaries(saved);
    const u64 release = owned >= 0 ? u64{1} << 32 : 0;
    EmitMoveAddress(c, Reg::kAcc, UnevaluatedMessage(op));
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitMoveImmediate64(Reg::kAcc, static_cast<u64>(form) | release);
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitPush(value ? static_cast<u32>(value->reg) : Reg::kZero);
    EmitMoveAddress(c, Reg::kAcc, v->declaredClass);
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitLoad(Reg::kAcc, kWidth64, Reg::kBp, v->slotOffset + 8);
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitLoad(Reg::kAcc, kWidth64, Reg::kBp, v->slotOffset);
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitMoveInteger(Reg::kAcc, work);
    c.module->EmitPush(Reg::kAcc);
    c.EmitNativeCall(u"__npl_update_number_pair", 7);
    c.RestoreTemporaries(saved);
    c.module->EmitStore(static_cast<u32>(form), kWidth64, Reg::kBp, v->slotOffset);
    c.module->EmitStore(Reg::kAcc, kWidth64, Reg::kBp, v->slotOffset + 8);
    if (value && release)
        c.ForgetOwned(*value);
    if (value)
        c.FreeOperand(*value);
    c.EmitExceptionCheck(false);
    return !Failed(c);
}

bool EmitPairOperation(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    if (!LoadPair(c, left) || !LoadPair(c, right))
        return false;
    return op == kOpDivide ? EmitDivision(c, left, right) : EmitSelected(c, left, right, op);
}

}  // namespace

namespace Expressions {

bool LoadPairValue(PLCompiler& c, Operand& op) {
    return LoadPair(c, op);
}

bool EmitInlinePairOperation(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    return EmitPairOperation(c, left, right, op);
}

}  // namespace Expressions

bool PLCompiler::IsPairable(const Operand& op) const {
    if (op.numberPair)
        return true;
    if (op.isPointer)
        return false;
    if (op.IsConstant()) {
        const u32 type = op.constant->GetTypeCode();
        return type == kTypeNumber || type == kTypeInteger;
    }
    if (IsIntegerType(op.valueType))
        return op.valueClass != BooleanClass(*this);
    return op.valueType == kTypeDouble;
}

bool PLCompiler::PassNumberPair(Operand& op, u32 forms, u32 bit) {
    if (!LoadPair(*this, op))
        return false;
    Mask integer = IntegerFormMask(*this, op);
    const i32 one = NewTemporary(*this);
    if (Failed(*this) || one < 0)
        return false;
    const u32 r = static_cast<u32>(op.reg);
    const u32 b = static_cast<u32>(one);
    if (integer.reg < 0) {
        if (integer.known) {
            EmitNarrow(*this, kTypeInt32, r, r);
            module->EmitMoveInteger(b, i64{1} << bit);
            EmitRegisterOp(*this, Op::kOr, forms, b);
        }
    } else {
        EmitNarrow(*this, kTypeInt32, b, r);
        module->Emit4(Op::kMaskMove, r, b, static_cast<u32>(integer.reg));
        module->EmitMoveInteger(b, i64{1} << bit);
        EmitRegisterOp(*this, Op::kAnd, static_cast<u32>(integer.reg), b);
        EmitRegisterOp(*this, Op::kOr, forms, static_cast<u32>(integer.reg));
    }
    FreeTemporary(one);
    FreeMask(*this, integer);
    if (op.formRegister >= 0)
        FreeTemporary(op.formRegister);
    op.formRegister = -1;
    const i32 value = op.reg;
    op.inRegister = 0;
    op.reg = -1;
    ResetOperand(*this, op);
    MakeValue(*this, op, value, ClassOfType(*this, kTypeInt64));
    return !Failed(*this);
}

bool PLCompiler::RefuseNumberPair(const Operand& op) {
    if (!op.numberPair)
        return false;
    numberPairsRefused = 1;
    stopped = 1;
    return true;
}

bool PLCompiler::CompileNumberPairBinary(Operand& left, Operand& right, u32 op, bool* handled) {
    *handled = true;
    if (op == kOpAssign && left.numberPair == kNumberPairVariable)
        return AssignNumberPair(left, right);
    if (IsCompoundAssignment(op) && left.numberPair == kNumberPairVariable &&
        (!IsPairable(right) || !IsInlineCompound(PlainOperator(op))))
        return UpdatePairFromObject(*this, left, &right, op);
    if (IsCompoundAssignment(op) && left.numberPair == kNumberPairVariable) {
        // The variable's number takes the operator's result, as the
        // interpreter's compound assignment does; the expression's value
        // is the variable.
        Operand value(this);
        MakeVariableReference(*this, value, left.variable);
        bool ok = EmitPairOperation(*this, value, right, PlainOperator(op)) &&
                  AssignNumberPair(left, value);
        FreeOperand(value);
        return ok && !Failed(*this);
    }
    if (IsPairOperator(op) && IsPairable(left) && IsPairable(right))
        return EmitPairOperation(*this, left, right, op);
    {
        bool member = false;
        const bool ok = CompileMemberPairBinary(left, right, op, &member);
        if (member || !ok)
            return ok;
    }
    // A String's `+=` appends the number's text and keeps no operand
    // either.
    const bool appends =
        op == kOpAddAssign && !left.numberPair && left.valueClass == GetCachedClass(kCacheString);
    if (IsBoxedOperator(op) || appends) {
        // The operator of the objects on a number of its own: an operator
        // keeps neither operand, so no one sees that it is not the
        // variable's own number.
        *handled = false;
        return (!left.numberPair || BoxNumberPair(left)) &&
               (!right.numberPair || BoxNumberPair(right));
    }
    RefuseNumberPair(left.numberPair ? left : right);
    return false;
}

bool PLCompiler::StepNumberPair(Operand& op, u32 step) {
    return UpdatePairFromObject(*this, op, nullptr, step);
}

bool PLCompiler::ArgumentsWithoutPairs(const OperandList& arguments) {
    for (const auto& argument : arguments) {
        if (!BoxNumberPairValue(*argument))
            return false;
    }
    return true;
}

bool PLCompiler::BoxNumberPairValue(Operand& op) {
    // A value is a new number the operator made, as the interpreter's is:
    // nobody else holds it. A variable's number could be kept and seen.
    if (op.numberPair == kNumberPairValue)
        return BoxNumberPair(op);
    return !RefuseNumberPair(op);
}

bool PLCompiler::NumberPairToDouble(Operand& op) {
    if (!LoadPair(*this, op))
        return false;
    Mask integer = IntegerFormMask(*this, op);
    ToDouble(*this, static_cast<u32>(op.reg), integer);
    FreeMask(*this, integer);
    const i32 value = op.reg;
    op.inRegister = 0;
    op.reg = -1;
    ResetOperand(*this, op);
    MakeValue(*this, op, value, GetCachedClass(kCacheDouble));
    op.valueType = kTypeDouble;
    return !Failed(*this);
}

bool PLCompiler::CopyNumberPairAsReal(Operand& copy, Variable* v) {
    MakeVariableReference(*this, copy, v);
    if (!LoadPair(*this, copy))
        return false;
    Mask integer = IntegerFormMask(*this, copy);
    ToDouble(*this, static_cast<u32>(copy.reg), integer);
    FreeMask(*this, integer);
    Mask real;
    SetResultForm(*this, copy, real, kReal);
    return !Failed(*this);
}

bool PLCompiler::NegateNumberPair(Operand& op) {
    if (!LoadPair(*this, op))
        return false;
    Mask integer = IntegerFormMask(*this, op);
    if (Failed(*this))
        return false;
    const u32 r = static_cast<u32>(op.reg);
    if (integer.reg < 0) {
        module->Emit2(integer.known ? Op::kNeg : Op::kFNeg, r);
    } else {
        const i32 negated = NewTemporary(*this);
        if (negated < 0)
            return false;
        const u32 n = static_cast<u32>(negated);
        module->EmitMove(n, r);
        module->Emit2(Op::kNeg, n);
        module->Emit2(Op::kFNeg, r);
        module->Emit4(Op::kMaskMove, r, n, static_cast<u32>(integer.reg));
        FreeTemporary(negated);
    }
    SetResultForm(*this, op, integer, kInteger);
    FreeMask(*this, integer);
    return !Failed(*this);
}

bool PLCompiler::AssignNumberPair(Operand& target, Operand& value) {
    if (!IsPairable(value))
        return UpdatePairFromObject(*this, target, &value, kOpAssign);
    const Variable* v = target.variable;
    if (!LoadPair(*this, value))
        return false;
    Mask integer = IntegerFormMask(*this, value);
    if (Failed(*this))
        return false;
    const u32 r = static_cast<u32>(value.reg);
    u32 form = Reg::kZero;
    if (integer.reg < 0) {
        if (integer.known) {
            EmitNarrow(*this, kTypeInt32, r, r);
            form = Reg::kOne;
        }
    } else {
        const i32 narrow = NewTemporary(*this);
        if (narrow < 0)
            return false;
        EmitNarrow(*this, kTypeInt32, static_cast<u32>(narrow), r);
        module->Emit4(Op::kMaskMove, r, static_cast<u32>(narrow), static_cast<u32>(integer.reg));
        FreeTemporary(narrow);
        EmitRegisterOp(*this, Op::kAnd, static_cast<u32>(integer.reg), Reg::kOne);
        form = static_cast<u32>(integer.reg);
    }
    module->EmitStore(form, kWidth64, Reg::kBp, v->slotOffset);
    module->EmitStore(r, kWidth64, Reg::kBp, v->slotOffset + 8);
    FreeMask(*this, integer);
    FreeOperand(value);
    return !Failed(*this);
}

bool PLCompiler::BoxNumberPair(Operand& op, PLClass* castTo) {
    if (op.numberPair == kNumberPairVariable && op.variable->parameter)
        return !RefuseNumberPair(op);
    PLClass* cls = op.numberPair == kNumberPairVariable ? op.variable->declaredClass : nullptr;
    if (!LoadPair(*this, op))
        return false;
    const u32 r = static_cast<u32>(op.reg);
    Flush();
    TemporaryState saved;
    SaveTemporaries(saved);
    if (castTo) {
        EmitMoveAddress(*this, Reg::kAcc, castTo);
        module->EmitPush(Reg::kAcc);
    }
    module->EmitPush(r);
    if (op.formRegister >= 0) {
        module->EmitPush(static_cast<u32>(op.formRegister));
    } else {
        module->EmitMoveInteger(Reg::kAcc, op.pairForm);
        module->EmitPush(Reg::kAcc);
    }
    EmitMoveAddress(*this, Reg::kAcc, cls);
    module->EmitPush(Reg::kAcc);
    if (castTo)
        EmitNativeCall(u"__npl_cast_number_pair", 4);
    else
        EmitNativeCall(u"__npl_new_number_pair", 3);
    RestoreTemporaries(saved);
    module->EmitMove(r, Reg::kAcc);
    if (op.formRegister >= 0)
        FreeTemporary(op.formRegister);
    op.formRegister = -1;
    op.numberPair = 0;
    op.pairForm = -1;
    MakeOwnedObject(op, static_cast<i32>(r),
                    castTo ? castTo
                    : cls  ? cls
                           : GetCachedClass(kCacheNumber));
    EmitExceptionCheck(false);
    return !Failed(*this);
}

}  // namespace Pellion
