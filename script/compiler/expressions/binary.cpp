// CompileBinary: binary and assignment operators on constants, objects,
// typed pointers and machine numbers; instanceof, `,` and `.*`.
#include <cstdint>
#include <memory>

#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pointer_parts.h"
#include "script/core/context.h"
#include "script/parse/code.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

bool IsAssignment(u32 op) {
    return op >= kOpAssign && op <= kOpShiftRightAssign;
}

bool IsComparison(u32 op) {
    return op >= kOpEqual && op <= kOpNotIdentical;
}

void RaiseBinaryUndefined(PLCompiler& c, const char16_t* prefix, u32 op) {
    RaiseOperatorMessage(c, prefix, op, u" は定義されない二項演算子です");
}

// A compound assignment to an object variable: the plain operator's
// native on the pair, then the variable takes the result.
bool CompileObjectVariableUpdate(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    PLCompiler::Variable* v = left.variable;
    Operand value(&c);
    MakeVariableReference(c, value, v);
    if (!CallObjectNative(c, value, right, ObjectNative(PlainOperator(op)), left.valueClass,
                          PlainOperator(op)))
        return false;
    Operand result(&c);
    c.MoveOperand(result, value);
    const bool ok = c.CompileAssign(left, result);
    c.FreeOperand(result);
    return ok && !Failed(c);
}

// A number of either kind: a machine number, or a value of a number or
// integer class.
bool IsNumeric(PLCompiler& c, const Operand& op) {
    if (op.isPointer)
        return false;
    if (op.valueType >= 0 || c.IsNumberClass(op.valueClass))
        return true;
    u8 pointer = 0;
    return op.valueClass && c.ClassToValueType(op.valueClass, &pointer) >= 0 && !pointer;
}

PLClass* ObjectResultClass(PLCompiler& c, const Operand& left, const Operand& right, u32 op) {
    if (IsComparison(op) || op == kOpLogicalAnd || op == kOpLogicalOr)
        return c.GetCachedClass(kCacheBooleanClass);
    PLClass* stringClass = c.GetCachedClass(kCacheString);
    if (left.valueClass == stringClass)
        return stringClass;
    // Arithmetic of two numbers gives a number (an integer or a real, as
    // the forms decide): known as Number, which stays an object.
    if (IsNumeric(c, left) && IsNumeric(c, right))
        return c.GetCachedClass(kCacheNumber);
    return nullptr;
}

bool CompileInstanceOf(PLCompiler& c, Operand& left, Operand& right) {
    PLClass* cls = ConstantClass(right);
    if (!cls) {
        c.RaiseError(u"instanceof の右辺が型指定ではありません");
        c.stopped = 1;
        return false;
    }
    if (!c.BoxTransient(left))
        return false;
    const i32 p = c.ScratchPair();
    if (Failed(c))
        return false;
    c.module->EmitMove(static_cast<u32>(p), static_cast<u32>(left.reg));
    EmitMoveAddress(c, static_cast<u32>(p + 1), cls);
    c.module->EmitPushRange(static_cast<u32>(p), 2);
    c.EmitNativeCall(u"__npl_operator_instance_of", 2);
    ResetOperand(c, left);
    const i32 t = NewTemporary(c);
    if (t < 0)
        return false;
    c.module->EmitMove(static_cast<u32>(t), Reg::kAcc);
    MakeValue(c, left, t, BooleanClass(c));
    return !Failed(c);
}

// The integer result type: the left's unless the right's code is larger.
i32 IntegerResultType(i32 left, i32 right) {
    if (right <= left)
        return left;
    switch (right) {
        case PLCompiler::kTypeUint8:
        case PLCompiler::kTypeInt16:
            return PLCompiler::kTypeInt16;
        case PLCompiler::kTypeUint16:
        case PLCompiler::kTypeInt32:
            return PLCompiler::kTypeInt32;
        default:
            return PLCompiler::kTypeInt64;
    }
}

}  // namespace

namespace Expressions {

u32 PlainOperator(u32 op) {
    switch (op) {
        case kOpAddAssign:
            return kOpPlus;
        case kOpSubtractAssign:
            return kOpMinus;
        case kOpMultiplyAssign:
            return kOpMultiply;
        case kOpDivideAssign:
            return kOpDivide;
        case kOpModuloAssign:
            return kOpModulo;
        case kOpBitAndAssign:
            return kOpBitAnd;
        case kOpBitOrAssign:
            return kOpBitOr;
        case kOpBitXorAssign:
            return kOpBitXor;
        case kOpShiftRightUnsignedAssign:
            return kOpShiftRightUnsigned;
        case kOpShiftLeftAssign:
            return kOpShiftLeft;
        case kOpShiftRightAssign:
            return kOpShiftRight;
        default:
            return op;
    }
}

const char16_t* ObjectNative(u32 op) {
    switch (op) {
        case kOpPlus:
            return u"__npl_operator_add";
        case kOpMinus:
            return u"__npl_operator_sub";
        case kOpMultiply:
            return u"__npl_operator_mul";
        case kOpDivide:
            return u"__npl_operator_div";
        case kOpModulo:
            return u"__npl_operator_mod";
        case kOpBitAnd:
            return u"__npl_operator_bit_and";
        case kOpBitOr:
            return u"__npl_operator_bit_or";
        case kOpBitXor:
            return u"__npl_operator_bit_xor";
        case kOpShiftRightUnsigned:
            return u"__npl_operator_shift_right";
        case kOpShiftLeft:
            return u"__npl_operator_shift_left";
        case kOpShiftRight:
            return u"__npl_operator_shift_right_arithmetic";
        case kOpEqual:
            return u"__npl_operator_equal";
        case kOpNotEqual:
            return u"__npl_operator_not_equal";
        case kOpLess:
            return u"__npl_operator_less_than";
        case kOpLessOrEqual:
            return u"__npl_operator_less_equal";
        case kOpGreater:
            return u"__npl_operator_grater_than";
        case kOpGreaterOrEqual:
            return u"__npl_operator_grater_equal";
        case kOpIdentical:
            return u"__npl_operator_pointer_equal";
        case kOpNotIdentical:
            return u"__npl_operator_pointer_not_equal";
        case kOpLogicalAnd:
            return u"__npl_operator_logical_and";
        case kOpLogicalOr:
            return u"__npl_operator_logical_or";
        case kOpAssign:
            return u"__npl_operator_move";
        case kOpAddAssign:
            return u"__npl_operator_move_add";
        case kOpSubtractAssign:
            return u"__npl_operator_move_sub";
        case kOpMultiplyAssign:
            return u"__npl_operator_move_mul";
        case kOpDivideAssign:
            return u"__npl_operator_move_div";
        case kOpModuloAssign:
            return u"__npl_operator_move_mod";
        case kOpBitAndAssign:
            return u"__npl_operator_move_bit_and";
        case kOpBitOrAssign:
            return u"__npl_operator_move_bit_or";
        case kOpBitXorAssign:
            return u"__npl_operator_move_bit_xor";
        case kOpShiftRightUnsignedAssign:
            return u"__npl_operator_move_shift_right";
        case kOpShiftLeftAssign:
            return u"__npl_operator_move_shift_left";
        case kOpShiftRightAssign:
            return u"__npl_operator_move_shift_left_arithmetic";
        default:
            return nullptr;
    }
}

u32 CompareOpcode(u32 op, bool floating) {
    u32 base = floating ? Op::kFCmpNe : Op::kCmpNe;
    switch (op) {
        case kOpEqual:
        case kOpIdentical:
            return base + 1;
        case kOpNotEqual:
        case kOpNotIdentical:
            return base;
        case kOpLess:
            return base + 2;
        case kOpLessOrEqual:
            return base + 3;
        case kOpGreater:
            return base + 4;
        default:
            return base + 5;
    }
}

u32 ArithmeticOpcode(u32 op, bool floating) {
    switch (op) {
        case kOpPlus:
            return floating ? Op::kFAdd : Op::kAdd;
        case kOpMinus:
            return floating ? Op::kFSub : Op::kSub;
        case kOpMultiply:
            return floating ? Op::kFMul : Op::kMul;
        case kOpDivide:
            return floating ? Op::kFDiv : Op::kDiv;
        case kOpModulo:
            return Op::kMod;
        case kOpBitAnd:
            return Op::kAnd;
        case kOpBitOr:
            return Op::kOr;
        case kOpBitXor:
            return Op::kXor;
        case kOpShiftRightUnsigned:
            return Op::kSrl;
        case kOpShiftLeft:
            return Op::kSll;
        case kOpShiftRight:
            return Op::kSra;
        default:
            return 0;
    }
}

// The interpreter's message for an integer division by zero.
constexpr char16_t kDivisionByZero[] = u"零除算エラー";

void EmitDivisionCheck(PLCompiler& c, u32 divisor) {
    c.module->EmitMove(Reg::kAcc, divisor);
    EmitRegisterOp(c, Op::kCmpEq, Reg::kAcc, Reg::kZero);
    const u32 toDivide = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
    EmitThrowAndReturn(c, kDivisionByZero);
    c.module->PatchJump(toDivide, c.module->GetCodePosition());
}

}  // namespace Expressions

namespace {

bool IsShift(u32 op) {
    return op >= kOpShiftRightUnsigned && op <= kOpShiftRight;
}

// A shift of r by the count in register s as the interpreter's numbers
// shift: by the count's low 8 bits, where 64 to 255 shift every bit out
// (all sign bits for the arithmetic right shift). The machine's shift by a
// register takes the count modulo 64, so the count is cut and the result
// masked here.
void EmitShift(PLCompiler& c, u32 opcode, u32 r, u32 s) {
    const i32 count = NewTemporary(c);
    const i32 large = NewTemporary(c);
    if (count < 0 || large < 0)
        return;
    const u32 n = static_cast<u32>(count);
    const u32 m = static_cast<u32>(large);
    c.module->EmitMove(n, s);
    EmitRegisterOp(c, Op::kAnd, n, kMaskFF);
    c.module->Emit4(Op::kSrlImmediate, m, n, 6);  // not 0 when the count is 64 or more
    if (opcode == Op::kSra) {
        // 64 or more: every bit of the count set shifts by 63.
        EmitRegisterOp(c, Op::kCmpNe, m, Reg::kZero);
        EmitRegisterOp(c, Op::kOr, n, m);
        EmitRegisterOp(c, opcode, r, n);
    } else {
        EmitRegisterOp(c, Op::kCmpEq, m, Reg::kZero);
        EmitRegisterOp(c, opcode, r, n);
        EmitRegisterOp(c, Op::kAnd, r, m);
    }
    c.FreeTemporary(large);
    c.FreeTemporary(count);
}

// An integer or double operation of r with s.
void EmitArithmetic(PLCompiler& c, u32 op, u32 opcode, u32 r, u32 s) {
    if (IsShift(op))
        EmitShift(c, opcode, r, s);
    else
        EmitRegisterOp(c, opcode, r, s);
}

// True when the divisor is a constant other than zero.
bool IsNonZeroConstant(const Operand& op) {
    i64 value = 0;
    return op.IsConstant() && op.constant->GetInteger(value) && value != 0;
}

bool IsIntegerOnly(u32 op) {
    return op == kOpModulo || (op >= kOpBitAnd && op <= kOpBitXor) || IsShift(op);
}

// Brings right to the kind of the left side: an integer or a double in a
// register (a temporary when it had to change).
bool LoadRightAs(PLCompiler& c, Operand& right, bool floating) {
    const bool isFloat = IsFloatType(right.valueType);
    if (!c.LoadOperand(right, isFloat != floating))
        return false;
    if (floating)
        ConvertToFloat(c, right);
    else
        ConvertToInteger(c, right);
    return !Failed(c);
}

bool CompileNumberAssignment(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    if (!left.isReference) {
        c.RaiseError(u"左辺式ではない数値の代入です");
        return false;
    }
    const bool floating = IsFloatType(left.valueType);
    if (op == kOpAssign) {
        if (!LoadRightAs(c, right, floating))
            return false;
        StoreToPlace(c, left, static_cast<u32>(right.reg));
        return !Failed(c);
    }
    const u32 plain = PlainOperator(op);
    const u32 opcode = ArithmeticOpcode(plain, floating && !IsIntegerOnly(plain));
    if (!opcode || plain == op) {
        c.RaiseError(u"不正な代入演算子です");
        return false;
    }
    if (floating && plain == kOpModulo) {
        // The interpreter keeps the fraction (fmod); there is no
        // instruction for it: the function stays interpreted.
        c.stopped = 1;
        return false;
    }
    const bool integerOperation = !floating || IsIntegerOnly(plain);
    const bool divisorKnown = IsNonZeroConstant(right);
    if (!LoadRightAs(c, right, !integerOperation))
        return false;
    Operand value(&c);
    if (left.isVariable) {
        MakeVariableReference(c, value, left.variable);
        if (!c.LoadOperand(value, true))
            return false;
    } else if (!c.CloneValue(value, left)) {
        return false;  // the old value of the memory cell
    }
    const u32 r = static_cast<u32>(value.reg);
    if (floating && integerOperation)
        EmitRegisterOp(c, Op::kCvtF2I, r, r);
    if (integerOperation && (plain == kOpDivide || plain == kOpModulo) && !divisorKnown)
        EmitDivisionCheck(c, static_cast<u32>(right.reg));
    EmitArithmetic(c, plain, opcode, r, static_cast<u32>(right.reg));
    if (floating && integerOperation)
        EmitRegisterOp(c, Op::kCvtI2F, r, r);
    StoreToPlace(c, left, r);
    c.FreeOperand(value);
    return !Failed(c);
}

// The value of an integer constant whose magnitude fits an immediate
// (below 2^31 either way, so that its negation fits too).
bool SmallIntegerConstant(const Operand& op, i64& value) {
    if (!op.IsConstant() || op.isPointer || !IsIntegerType(op.valueType) ||
        !op.constant->GetInteger(value))
        return false;
    return value > -0x80000000ll && value < 0x80000000ll;
}

// `x + k` and `x - k` of integers with a small constant k: one add of the
// immediate (the same 64-bit wrap as the add or sub of k's register), read
// straight from x's cache register or in x's own temporary. False when the
// form does not apply (nothing emitted); `ok` is the compilation's result
// otherwise.
bool CompileAddOfConstant(PLCompiler& c, Operand& left, Operand& right, u32 op, bool& ok) {
    i64 k = 0;
    if ((op != kOpPlus && op != kOpMinus) || !IsIntegerType(left.valueType) || left.isPointer ||
        !SmallIntegerConstant(right, k))
        return false;
    const bool inTemporary = left.inRegister && !left.isReference && c.IsTemporary(left.reg) &&
                             left.ownedRegister < 0 && left.formRegister < 0 && !left.numberPair;
    const i32 leftType = left.valueType;
    PLClass* leftClass = left.valueClass;
    i32 source = inTemporary ? left.reg : PinnedCacheRegister(c, left);
    if (source < 0)
        return false;
    ok = false;
    const i32 r = inTemporary ? left.reg : NewTemporary(c);
    if (!inTemporary)
        c.CacheUnpin(source);
    if (r < 0)
        return true;
    c.module->EmitAddImmediate(static_cast<u32>(r), static_cast<u32>(source),
                               static_cast<i32>(op == kOpMinus ? -k : k));
    const i32 type = IntegerResultType(leftType, right.valueType);
    MakeValue(c, left, r, type == leftType ? leftClass : ClassOfType(c, type));
    left.registerIsCache = 0;
    ok = !Failed(c);
    return true;
}

// The compare opcode with its sides swapped (`a < b` is `b > a`).
u32 SwappedCompare(u32 opcode) {
    switch (opcode) {
        case Op::kCmpLt:
            return Op::kCmpGt;
        case Op::kCmpGt:
            return Op::kCmpLt;
        case Op::kCmpLe:
            return Op::kCmpGe;
        case Op::kCmpGe:
            return Op::kCmpLe;
        default:
            return opcode;  // eq, ne
    }
}

// An integer compare of a cached variable with a small constant: the
// constant goes to the result's temporary and is compared with the
// variable's cache register the other way round, with no copy of the
// variable. False when the form does not apply (nothing emitted).
bool CompareWithConstant(PLCompiler& c, Operand& left, Operand& right, u32 op, bool& ok) {
    i64 k = 0;
    if (!IsIntegerType(left.valueType) || !SmallIntegerConstant(right, k))
        return false;
    const i32 source = PinnedCacheRegister(c, left);
    if (source < 0)
        return false;
    ok = false;
    const i32 t = NewTemporary(c);
    c.CacheUnpin(source);
    if (t < 0)
        return true;
    c.module->EmitMoveInteger(static_cast<u32>(t), k);
    EmitRegisterOp(c, SwappedCompare(CompareOpcode(op, false)), static_cast<u32>(t),
                   static_cast<u32>(source));
    MakeValue(c, left, t, BooleanClass(c));
    left.registerIsCache = 0;
    ok = !Failed(c);
    return true;
}

bool CompileNumberOperation(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    bool constantOk = false;
    if (IsComparison(op)) {
        if (op != kOpIdentical && op != kOpNotIdentical &&
            CompareWithConstant(c, left, right, op, constantOk))
            return constantOk;
        const bool floating = IsFloatType(left.valueType) || IsFloatType(right.valueType);
        if (!c.LoadOperand(left, true))
            return false;
        if (floating)
            ConvertToFloat(c, left);
        if (!LoadRightAs(c, right, floating))
            return false;
        EmitRegisterOp(c, CompareOpcode(op, floating), static_cast<u32>(left.reg),
                       static_cast<u32>(right.reg));
        MakeValue(c, left, left.reg, BooleanClass(c));
        return !Failed(c);
    }
    const bool integerOnly = IsIntegerOnly(op);
    const bool anyFloat = IsFloatType(left.valueType) || IsFloatType(right.valueType);
    const u32 opcode = ArithmeticOpcode(op, anyFloat && !integerOnly);
    if (!opcode) {
        RaiseBinaryUndefined(c, u"", op);
        return false;
    }
    if (integerOnly && anyFloat) {
        // The interpreter's numbers take the integer of a real in their
        // own way (and keep the fraction of a remainder of an integer):
        // the operation of the numbers themselves.
        return CallObjectNative(c, left, right, ObjectNative(op), c.GetCachedClass(kCacheNumber),
                                op);
    }
    if (!anyFloat && CompileAddOfConstant(c, left, right, op, constantOk))
        return constantOk;
    const bool floating = anyFloat && !integerOnly;
    const i32 leftType = left.valueType;
    const i32 rightType = right.valueType;
    PLClass* leftClass = left.valueClass;
    if (!c.LoadOperand(left, true))
        return false;
    if (floating)
        ConvertToFloat(c, left);
    else
        ConvertToInteger(c, left);
    const bool divisorKnown = IsNonZeroConstant(right);
    if (!LoadRightAs(c, right, floating))
        return false;
    if (!floating && (op == kOpDivide || op == kOpModulo) && !divisorKnown)
        EmitDivisionCheck(c, static_cast<u32>(right.reg));
    EmitArithmetic(c, op, opcode, static_cast<u32>(left.reg), static_cast<u32>(right.reg));
    if (floating) {
        MakeValue(c, left, left.reg, c.GetCachedClass(kCacheDouble));
        left.valueType = PLCompiler::kTypeDouble;
    } else if (IsFloatType(leftType) || IsFloatType(rightType)) {
        MakeValue(c, left, left.reg, c.GetCachedClass(kCacheLong));
    } else {
        const i32 type = IntegerResultType(leftType, rightType);
        MakeValue(c, left, left.reg, type == leftType ? leftClass : ClassOfType(c, type));
        left.valueType = type;
    }
    return !Failed(c);
}

// `==` / `!=` of typed pointers: both sides as script values, compared by
// the pointer natives (window, buffer and kind, as the interpreter does).
bool ComparePointers(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    if (!c.Box(left) || !c.Box(right))
        return false;
    const i32 p = c.ScratchPair();
    if (Failed(c))
        return false;
    c.module->EmitMove(static_cast<u32>(p), static_cast<u32>(left.reg));
    c.module->EmitMove(static_cast<u32>(p + 1), static_cast<u32>(right.reg));
    c.module->EmitPushRange(static_cast<u32>(p), 2);
    c.EmitNativeCall(op == kOpEqual ? u"__npl_ptr_operator_equal" : u"__npl_ptr_operator_not_equal",
                     2);
    const i32 t = NewTemporary(c);
    if (t < 0)
        return false;
    c.module->EmitMove(static_cast<u32>(t), Reg::kAcc);
    ResetOperand(c, left);
    c.FreeOperand(right);
    MakeValue(c, left, t, BooleanClass(c));
    return !Failed(c);
}

// The integer right side of pointer arithmetic: a constant (value in *k)
// or a register value; false with the message otherwise.
bool PointerStep(PLCompiler& c, Operand& right, i64* k) {
    if (right.IsConstant()) {
        if (right.constant->IsInteger() && right.constant->GetInteger(*k))
            return true;
    } else {
        if (IsObjectValue(right) && (!c.LoadOperand(right, false) || !c.Unbox(right)))
            return false;
        if (IsNumber(right) && IsIntegerType(right.valueType))
            return c.LoadOperand(right, true);
    }
    if (!Failed(c))
        c.RaiseError(u"整数ではないポインタ加算です");
    return false;
}

// `+ - += -=` on a typed pointer with an integer right side, scaled by the
// element size; a constant step goes into the displacement (`+`, `-`) or
// into one add (`+=`, `-=`). The compound forms change a copy of the
// variable and store it back through the cache.
bool CompilePointerArithmetic(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    const bool assignment = IsAssignment(op);
    const bool subtract = op == kOpMinus || op == kOpSubtractAssign;
    if (assignment && !(left.isReference && left.isVariable)) {
        c.RaiseError(u"左辺式ではないポインタへの代入です");
        return false;
    }
    const i64 size = PLCompiler::ElementSizeOf(left.valueClass);
    i64 k = 0;
    if (!PointerStep(c, right, &k) || !EmitStepSignCheck(c, right, k, op))
        return false;
    Operand value(&c);
    Operand& target = assignment ? value : left;
    if (assignment) {
        MakeVariableReference(c, value, left.variable);
        if (!c.LoadOperand(value, true))
            return false;
    } else if (!LoadPointerForUpdate(c, left)) {
        return false;
    }
    const u32 r = static_cast<u32>(target.reg);
    if (right.IsConstant()) {
        const i64 bytes = StepBytes(subtract ? -k : k, size);
        const i64 moved = (assignment ? 0 : i64{target.displacement}) + bytes;
        if (!assignment && moved >= -kMaxPointerDisplacement && moved <= kMaxPointerDisplacement) {
            target.displacement = static_cast<i32>(moved);
        } else {
            if (!EmitPointerMove(c, r, moved))
                return false;
            target.displacement = 0;
        }
        ResetOperand(c, right);
        if (k != 0 && !EmitStepProbe(c, r, target.displacement, op, -1))
            return false;
    } else {
        // The displacement first, so that the step's range check sees the
        // whole address.
        if (!EmitPointerMove(c, r, target.displacement))
            return false;
        target.displacement = 0;
        ScaleIndex(c, static_cast<u32>(right.reg), static_cast<u32>(size));
        if (!EmitPointerStep(c, subtract ? Op::kSub : Op::kAdd, r, static_cast<u32>(right.reg)) ||
            !EmitStepProbe(c, r, 0, op, right.reg))
            return false;
        c.FreeOperand(right);
    }
    if (assignment) {
        c.CacheStore(left.variable, r);
        ResetOperand(c, left);
        c.MoveOperand(left, value);
    }
    return !Failed(c);
}

bool CompilePointerOperation(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    if (left.isPointer) {
        switch (op) {
            case kOpPlus:
            case kOpMinus:
            case kOpAddAssign:
            case kOpSubtractAssign:
                return CompilePointerArithmetic(c, left, right, op);
            case kOpEqual:
            case kOpNotEqual:
                return ComparePointers(c, left, right, op);
            default:
                if (IsAssignment(op) && !(left.isReference && left.isVariable)) {
                    c.RaiseError(u"左辺式ではないポインタへの代入です");
                    return false;
                }
                break;
        }
    }
    c.RaiseError(u"不正なポインタへの演算です");
    return false;
}

// The interpreter's boolean on the left of arithmetic or an ordering is
// its own number, true counting as 1 (and a division of it is real); it
// equals only a boolean. The integer-only operators take its integer,
// true as -1, as a machine truth value is. Such a boolean is done as the
// interpreter's object.
bool LeftBooleanIsItsNumber(PLCompiler& c, const Operand& left, const Operand& right, u32 op) {
    PLClass* boolean = BooleanClass(c);
    if (!IsMachineBoolean(left, boolean))
        return false;
    switch (op) {
        case kOpPlus:
        case kOpMinus:
        case kOpMultiply:
        case kOpDivide:
        case kOpLess:
        case kOpLessOrEqual:
        case kOpGreater:
        case kOpGreaterOrEqual:
            return true;
        case kOpEqual:
        case kOpNotEqual:
            return !IsMachineBoolean(right, boolean);
        default:
            return false;
    }
}

// An object of an integer class (boolean included).
bool IsIntegerObject(const PLCompiler& c, const Operand& op) {
    u8 pointer = 0;
    return IsObjectValue(op) && op.valueClass &&
           IsIntegerType(c.ClassToValueType(op.valueClass, &pointer)) && !pointer;
}

bool IsRealConstant(const Operand& op) {
    PLObject* value = op.IsConstant() ? op.constant : nullptr;
    return value && value->GetTypeCode() == kTypeNumber &&
           !static_cast<PLNumber*>(value)->IsIntegerForm();
}

void MakeMachineDouble(PLCompiler& c, Operand& op) {
    op.valueType = PLCompiler::kTypeDouble;
    op.valueClass = c.GetCachedClass(kCacheDouble);
}

bool FoldConstants(PLCompiler& c, Operand& left, Operand& right, u32 op) {
    PLObject* a = left.constant;
    PLObject* b = right.constant;
    a->AddRef();
    b->AddRef();
    PLObject* result = c.context->ApplyBinaryOperator(a, b, op);
    ResetOperand(c, left);
    if (!result || c.HasPendingError()) {
        c.context->ReleaseObject(result);
        return false;
    }
    MakeConstant(c, left, result);
    return true;
}

}  // namespace

bool PLCompiler::CompileBinary(Operand& left, Operand& right, u32 op) {
    if (left.IsConstant() && right.IsConstant())
        return FoldConstants(*this, left, right, op);
    const bool assignment = IsAssignment(op);
    if (assignment && (left.attributes & kModifierConst)) {
        RaiseError(u"const オブジェクトへの代入です");
        return false;
    }
    if (op != kOpComma && (left.numberPair || right.numberPair)) {
        bool handled = true;
        const bool ok = CompileNumberPairBinary(left, right, op, &handled);
        if (handled || !ok)
            return ok;
    }
    switch (op) {
        case kOpComma:
            ResetOperand(*this, left);
            MoveOperand(left, right);
            return true;
        case kOpMemberPointer:
            FreePendingThis();
            pendingThis = std::make_unique<Operand>(this);
            MoveOperand(*pendingThis, left);
            MoveOperand(left, right);
            return true;
        case kOpScope:
        case kOpMember:
            RaiseBinaryUndefined(*this, u"内部エラー：", op);
            return false;
        case kOpInstanceOf:
            return CompileInstanceOf(*this, left, right);
        default:
            break;
    }
    // A real constant meeting a machine number is a machine double: the
    // interpreter's real number gives the same double in every operation
    // that stays on machine numbers (an integer-form number stays an
    // object: its form decides a division).
    if ((IsNumber(left) || left.isPointer) && IsRealConstant(right))
        MakeMachineDouble(*this, right);
    else if ((IsNumber(right) || right.isPointer) && IsRealConstant(left))
        MakeMachineDouble(*this, left);
    if (!assignment) {
        // Objects of primitive classes become machine numbers first; `===`
        // asks whether an integer is the other's very object.
        const bool identity = op == kOpIdentical || op == kOpNotIdentical;
        if (IsObjectValue(left) && !(identity && IsIntegerObject(*this, left)) &&
            (!LoadOperand(left, false) || !Unbox(left)))
            return false;
        if (IsObjectValue(right) && !(identity && IsIntegerObject(*this, right)) &&
            (!LoadOperand(right, false) || !Unbox(right)))
            return false;
        if (LeftBooleanIsItsNumber(*this, left, right, op) && !BoxTransient(left))
            return false;
    }
    const bool leftObject = IsObjectValue(left);
    if (leftObject || (!assignment && IsObjectValue(right))) {
        if (leftObject && left.isReference && left.isVariable) {
            if (op == kOpAssign)
                return CompileAssign(left, right);
            if (assignment && OwnsItsValue(left.variable)) {
                // In place, as the interpreter's compound assignment: the
                // variable keeps its number (or its integer).
                const char16_t* native = ObjectNative(op);
                if (!native) {
                    RaiseBinaryUndefined(*this, u"", op);
                    return false;
                }
                return CallObjectNative(*this, left, right, native, left.valueClass, op);
            }
            if (assignment)
                return CompileObjectVariableUpdate(*this, left, right, op);
        }
        const char16_t* native = ObjectNative(op);
        if (!native) {
            RaiseBinaryUndefined(*this, u"", op);
            return false;
        }
        PLClass* resultClass =
            assignment ? left.valueClass : ObjectResultClass(*this, left, right, op);
        return CallObjectNative(*this, left, right, native, resultClass, op);
    }
    if (left.isPointer && op == kOpAssign)
        return CompileAssign(left, right);
    if (left.isPointer || right.isPointer)
        return CompilePointerOperation(*this, left, right, op);
    if (assignment && left.isReference && NeedsObjectAssignment(*this, left, right)) {
        const char16_t* native = ObjectNative(op);
        if (!native) {
            RaiseError(u"不正な代入演算子です");
            return false;
        }
        return AssignIntegerVariableThroughObject(*this, left, right, native, op);
    }
    if (assignment && IsObjectValue(right) &&
        !LoadNumber(*this, right, IsFloatType(left.valueType)))
        return false;
    if (!IsNumber(right)) {
        RaiseError(u"数値演算の不正な右辺式です");
        return false;
    }
    if (assignment)
        return CompileNumberAssignment(*this, left, right, op);
    return CompileNumberOperation(*this, left, right, op);
}

}  // namespace Pellion
