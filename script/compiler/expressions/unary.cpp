// CompileUnary: prefix operators and the update of `++` and `--`.
#include <string>
#include <vector>

#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pointer_parts.h"
#include "script/core/context.h"
#include "script/parse/code.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

const char16_t* ObjectUnaryNative(u32 op) {
    switch (op) {
        case kOpPlus:
            return u"__npl_operator_plus";
        case kOpMinus:
            return u"__npl_operator_negate";
        case kOpBitNot:
            return u"__npl_operator_bit_not";
        case kOpIncrement:
            return u"__npl_operator_increment";
        case kOpDecrement:
            return u"__npl_operator_decrement";
        case kOpNot:
            return u"__npl_operator_logical_not";
        default:
            return nullptr;
    }
}

// "<operator> 単項演算子は評価されませんでした" for an operator whose native
// gave no value and raised nothing; kept for the life of the program
// (compiled code holds the text's address).
const char16_t* UnaryUnevaluatedMessage(u32 op) {
    static const std::vector<std::u16string> texts = [] {
        std::vector<std::u16string> all;
        for (u32 i = 0; i < kOperatorCount; ++i)
            all.push_back(std::u16string(kOperatorTable[i].text) +
                          u" 単項演算子は評価されませんでした");
        return all;
    }();
    return texts[op].c_str();
}

void RaiseUndefined(PLCompiler& c, const char16_t* prefix, u32 op) {
    RaiseOperatorMessage(c, prefix, op, u" は定義されない単項演算子です");
}

// ++ and -- need a storage place that is not const.
bool CheckUpdatable(PLCompiler& c, const Operand& operand, u32 op, bool noPlace = false) {
    const bool increment = op == kOpIncrement;
    if (operand.attributes & PLCompiler::kModifierConst) {
        c.RaiseError(increment ? u"const オブジェクトへのインクリメントです"
                               : u"const オブジェクトへのデクリメントです");
        return false;
    }
    if (!operand.isReference || noPlace) {
        c.RaiseError(increment ? u"左辺式ではないオブジェクトのインクリメントです"
                               : u"左辺式ではないオブジェクトのデクリメントです");
        return false;
    }
    return true;
}

bool CompileObjectUnary(PLCompiler& c, Operand& operand, u32 op) {
    const char16_t* native = ObjectUnaryNative(op);
    if (!native) {
        RaiseUndefined(c, u"", op);
        return false;
    }
    if (!c.LoadOperand(operand, true))
        return false;
    c.Flush();
    PLCompiler::TemporaryState saved;
    c.SaveTemporaries(saved);
    c.EmitUnaryNativeCall(native, static_cast<u32>(operand.reg));
    c.RestoreTemporaries(saved);
    c.module->EmitPush(Reg::kAcc);
    PLClass* cls = operand.valueClass;
    ResetOperand(c, operand);
    const i32 t = NewTemporary(c);
    if (t < 0)
        return false;
    c.module->EmitPop(static_cast<u32>(t));
    if (op == kOpNot) {
        // The truth of the value: a boolean in the register.
        MakeValue(c, operand, t, BooleanClass(c));
    } else {
        MakeOwnedObject(operand, t, cls);
    }
    c.EmitExceptionCheck(false);
    if (op != kOpNot) {
        // No value and no exception: the interpreter raises its own message.
        c.module->EmitMove(Reg::kAcc, static_cast<u32>(t));
        EmitRegisterOp(c, Op::kCmpEq, Reg::kAcc, Reg::kZero);
        const u32 toValue = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
        EmitThrowAndReturn(c, UnaryUnevaluatedMessage(op));
        c.module->PatchJump(toValue, c.module->GetCodePosition());
    }
    return !Failed(c);
}

bool CompilePointerUnary(PLCompiler& c, Operand& operand, u32 op) {
    if (op == kOpNot) {
        if (!c.LoadOperand(operand, true))
            return false;
        const i32 r = operand.reg;
        c.ReleaseOwned(operand);
        EmitRegisterOp(c, Op::kCmpEq, static_cast<u32>(r), Reg::kZero);
        MakeValue(c, operand, r, BooleanClass(c));
        return true;
    }
    if (op == kOpIncrement || op == kOpDecrement) {
        // The variable moves by one element; it keeps its mapper's count.
        if (!CheckUpdatable(c, operand, op, !operand.isVariable))
            return false;
        PLCompiler::Variable* v = operand.variable;
        const i32 size = static_cast<i32>(PLCompiler::ElementSizeOf(operand.valueClass));
        if (!c.LoadOperand(operand, true))
            return false;
        const u32 r = static_cast<u32>(operand.reg);
        if (op == kOpIncrement ? !EmitPointerAddImmediate(c, r, r, size)
                               : !EmitPointerDecrement(c, r, static_cast<u32>(size)))
            return false;
        c.CacheStore(v, r);
        return !Failed(c);
    }
    RaiseUndefined(c, u"ポインタエラー：", op);
    return false;
}

// ++ / -- of a memory cell: the cell is read, changed and written back at
// its width; the operand becomes the new value.
bool CompileCellUpdate(PLCompiler& c, Operand& operand, u32 op) {
    const i32 type = operand.valueType;
    c.UnpinToTemporary(operand);
    const i32 r = NewTemporary(c);
    if (r < 0)
        return false;
    const u32 width = PLCompiler::WidthOfType(type, false);
    const u32 base = static_cast<u32>(operand.reg);
    c.module->EmitMove(Reg::kAcc, base);
    const u32 load = c.module->GetCodePosition();
    c.module->EmitLoad(static_cast<u32>(r), width, base, operand.displacement);
    c.NoteAccess(operand, load);
    EmitRegisterOp(c, op == kOpIncrement ? Op::kAdd : Op::kSub, static_cast<u32>(r), Reg::kOne);
    if (type != PLCompiler::kTypeInt64)
        EmitNarrow(c, type, static_cast<u32>(r), static_cast<u32>(r));
    const u32 store = c.module->GetCodePosition();
    c.module->EmitStore(static_cast<u32>(r), width, Reg::kAcc, operand.displacement);
    c.NoteAccess(operand, store);
    PLClass* cls = operand.valueClass;
    c.FreeOperand(operand);
    MakeValue(c, operand, r, cls);
    operand.valueType = type;
    return !Failed(c);
}

bool CompileUpdate(PLCompiler& c, Operand& operand, u32 op) {
    const bool increment = op == kOpIncrement;
    if (!CheckUpdatable(c, operand, op))
        return false;
    if (IsFloatType(operand.valueType)) {
        c.RaiseError(increment ? u"不正な浮動小数点のインクリメントです"
                               : u"不正な浮動小数点のデクリメントです");
        return false;
    }
    if (!operand.isVariable)
        return CompileCellUpdate(c, operand, op);
    PLCompiler::Variable* v = operand.variable;
    const i32 type = operand.valueType;
    if (!c.LoadOperand(operand, true))
        return false;
    const u32 r = static_cast<u32>(operand.reg);
    EmitRegisterOp(c, increment ? Op::kAdd : Op::kSub, r, Reg::kOne);
    // The variable keeps its width: the cached register holds what a
    // store and a load back would give.
    if (type != PLCompiler::kTypeInt64)
        EmitNarrow(c, type, r, r);
    c.CacheStore(v, r);
    // The value is the variable, as the interpreter's ++ answers the
    // variable's own integer: read where it is used.
    const u32 attributes = operand.attributes;
    MakeVariableReference(c, operand, v);
    operand.attributes = attributes;
    return !Failed(c);
}

// The interpreter's integer negates and inverts within its type: a value
// of an exact width is narrowed back to it (a boolean is no such integer).
void KeepWidth(PLCompiler& c, Operand& operand) {
    if (operand.exactWidth && IsIntegerType(operand.valueType) &&
        operand.valueType != PLCompiler::kTypeInt64 && operand.valueClass != BooleanClass(c))
        EmitNarrow(c, operand.valueType, static_cast<u32>(operand.reg),
                   static_cast<u32>(operand.reg));
}

// The interpreter negates a boolean's own number (true is 1) and inverts
// its integer (true is -1): with true held as -1, the negation is the
// value itself and the inversion the machine's. Both give a long.
bool CompileBooleanUnary(PLCompiler& c, Operand& operand, u32 op) {
    if (!c.LoadOperand(operand, true))
        return false;
    if (op == kOpBitNot)
        c.module->Emit2(Op::kNot, static_cast<u32>(operand.reg));
    MakeValue(c, operand, operand.reg, ClassOfType(c, PLCompiler::kTypeInt64));
    operand.valueType = PLCompiler::kTypeInt64;
    return !Failed(c);
}

bool CompileNumberUnary(PLCompiler& c, Operand& operand, u32 op) {
    const bool floating = IsFloatType(operand.valueType);
    if ((op == kOpMinus || op == kOpBitNot) && IsMachineBoolean(operand, BooleanClass(c)))
        return CompileBooleanUnary(c, operand, op);
    switch (op) {
        case kOpPlus:
            return true;
        case kOpMinus:
            if (!c.LoadOperand(operand, true))
                return false;
            c.module->Emit2(floating ? Op::kFNeg : Op::kNeg, static_cast<u32>(operand.reg));
            KeepWidth(c, operand);
            return true;
        case kOpBitNot:
            if (!c.LoadOperand(operand, true))
                return false;
            ConvertToInteger(c, operand);
            c.module->Emit2(Op::kNot, static_cast<u32>(operand.reg));
            KeepWidth(c, operand);
            return true;
        case kOpNot: {
            if (!c.LoadOperand(operand, true))
                return false;
            EmitRegisterOp(c, floating ? Op::kFCmpEq : Op::kCmpEq, static_cast<u32>(operand.reg),
                           Reg::kZero);
            MakeValue(c, operand, operand.reg, BooleanClass(c));
            return true;
        }
        case kOpIncrement:
        case kOpDecrement:
            return CompileUpdate(c, operand, op);
        default:
            RaiseUndefined(c, u"", op);
            return false;
    }
}

}  // namespace

bool PLCompiler::CompileUnary(Operand& operand, u32 op) {
    if (operand.numberPair && op == kOpMinus)
        return NegateNumberPair(operand);
    if (operand.numberPair == kNumberPairVariable && (op == kOpIncrement || op == kOpDecrement))
        return StepNumberPair(operand, op);
    if (RefuseNumberPair(operand))
        return false;
    if (operand.IsConstant()) {
        PLObject* value = operand.constant;
        value->AddRef();
        PLObject* result = context->ApplyUnaryOperator(value, op);
        if (!result || HasPendingError()) {
            context->ReleaseObject(result);
            ResetOperand(*this, operand);
            return false;
        }
        ResetOperand(*this, operand);
        MakeConstant(*this, operand, result);
        return true;
    }
    if (IsObjectValue(operand) && op != kOpIncrement && op != kOpDecrement) {
        if (!LoadOperand(operand, false) || !Unbox(operand))
            return false;
    }
    if (IsObjectValue(operand)) {
        if ((op == kOpIncrement || op == kOpDecrement) && !CheckUpdatable(*this, operand, op))
            return false;
        return CompileObjectUnary(*this, operand, op);
    }
    if (operand.isPointer)
        return CompilePointerUnary(*this, operand, op);
    if (op == kOpBitNot && IsFloatType(operand.valueType)) {
        // The integer of a real as the interpreter's number takes it.
        if (!Box(operand))
            return false;
        return CompileObjectUnary(*this, operand, op);
    }
    return CompileNumberUnary(*this, operand, op);
}

}  // namespace Pellion
