// CompileConditional: c ? a : b. Both branches leave their value in the
// condition's register and, for objects, a reference of their own in one
// owned register; they meet with the register cache written back and
// cleared.
#include "script/builtins/number.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pointer_conversions.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

using namespace Expressions;

namespace {

enum class Kind { kInteger, kFloat, kObject, kPointer };

Kind KindOf(const Operand& op) {
    if (op.isPointer)
        return Kind::kPointer;
    if (op.valueType < 0)
        return Kind::kObject;
    return IsFloatType(op.valueType) ? Kind::kFloat : Kind::kInteger;
}

// What a branch was before it was loaded.
struct BranchFacts {
    bool isNull = false;
    // The interpreter's value is an integer variable's own object, which
    // the branch copies.
    bool copiesVariable = false;
    bool isIntegerConstant = false;
    i64 constant = 0;
};

// A constant number in integer form, or an integer of 32 or 64 bits: its
// negation and inversion are those of the value on 64 bits (or 32).
bool IsWideIntegerConstant(const Operand& branch) {
    if (!branch.IsConstant())
        return false;
    PLObject* value = branch.constant;
    if (value->GetTypeCode() == kTypeNumber)
        return static_cast<PLNumber*>(value)->IsIntegerForm();
    if (value->GetTypeCode() != kTypeInteger)
        return false;
    const u32 type = static_cast<PLInteger*>(value)->GetIntegerType();
    return type == kIntegerInt32 || type == kIntegerInt64;
}

// True when a constant branch agrees with a value kept to `type`'s width
// under negation and inversion: the interpreter's number is negated and
// inverted on 64 bits, which here gives what narrowing to the type gives.
bool ConstantKeepsWidth(const BranchFacts& facts, i32 type) {
    i64 low = 0;
    i64 high = 0;
    switch (type) {
        case PLCompiler::kTypeInt8:
            low = -128;
            high = 127;
            break;
        case PLCompiler::kTypeInt16:
            low = -32768;
            high = 32767;
            break;
        case PLCompiler::kTypeInt32:
            low = -2147483647 - 1;
            high = 2147483647;
            break;
        default:
            return false;  // the inversion of an unsigned value leaves its range
    }
    return facts.isIntegerConstant && facts.constant > low && facts.constant <= high;
}

// Compiles one branch and moves its value into `result` (and its
// reference into `owned`).
bool CompileBranch(PLCompiler& c, PLCodeStream& stream, int precedence, Operand& branch, u32 result,
                   u32 owned, BranchFacts* facts) {
    if (!c.CompileExpression(branch, stream, precedence))
        return false;
    // null meets a pointer as the null pointer (0, owning nothing).
    facts->isNull = branch.IsConstant() && !branch.constant->Dereference();
    facts->isIntegerConstant =
        IsWideIntegerConstant(branch) && branch.constant->GetInteger(facts->constant);
    const PLCompiler::Variable* v =
        branch.isReference && branch.isVariable ? branch.variable : nullptr;
    facts->copiesVariable = branch.copiedVariable ||
                            (v && !v->isPointer && !v->numberPair &&
                             (v->integerObject || (!v->linked && IsIntegerType(v->valueType))));
    if (!c.LoadOperand(branch, true))
        return false;
    if (IsObjectValue(branch) && !c.Unbox(branch))
        return false;
    // A pointer's displacement goes into its value first.
    if (branch.isPointer && !LoadPointerValue(c, branch))
        return false;
    // The interpreter's value is a real number, whatever the other branch
    // gives: a machine real is boxed.
    if (!branch.isPointer && IsFloatType(branch.valueType) && !c.Box(branch))
        return false;
    if (IsObjectValue(branch) || branch.isPointer) {
        if (!c.AddReference(branch))
            return false;
        c.module->EmitMove(owned, static_cast<u32>(branch.ownedRegister));
        if (branch.ownedRegister != branch.reg && c.IsTemporary(branch.ownedRegister))
            c.FreeTemporary(branch.ownedRegister);
        branch.ownedRegister = -1;
    }
    c.module->EmitMove(result, static_cast<u32>(branch.reg));
    return !Failed(c);
}

}  // namespace

bool PLCompiler::CompileConditional(Operand& operand, PLCodeStream& stream) {
    if (!ToBoolean(operand))
        return false;
    if (!IsTemporary(operand.reg))
        UnpinToTemporary(operand);
    const u32 result = static_cast<u32>(operand.reg);
    Flush();
    const u32 toElse = module->EmitForwardConditionalNotJump(result);
    const i32 owned = AllocTemporary();
    if (owned < 0)
        return false;
    Operand a(this);
    BranchFacts factsA;
    BranchFacts factsB;
    if (!CompileBranch(*this, stream, 2, a, result, static_cast<u32>(owned), &factsA)) {
        FreeOperand(a);
        return false;
    }
    Flush();
    const u32 toEndOfThen = module->EmitJump(0);
    module->PatchJump(toElse, module->GetCodePosition());
    if (!stream.MatchOperator(kOpColon)) {
        FreeOperand(a);
        RaiseError(u"数式の書式エラー：? に対応する : が見つかりません");
        return false;
    }
    Operand b(this);
    if (!CompileBranch(*this, stream, 4, b, result, static_cast<u32>(owned), &factsB)) {
        FreeOperand(a);
        FreeOperand(b);
        return false;
    }
    const bool nullA = factsA.isNull;
    const bool nullB = factsB.isNull;
    const bool nullMeetsPointer = (nullA && b.isPointer) || (nullB && a.isPointer);
    // The side that gives the result its class.
    const Operand& shape = nullA && b.isPointer ? b : a;
    const Kind kindA = nullMeetsPointer ? Kind::kPointer : KindOf(a);
    const Kind kindB = nullMeetsPointer ? Kind::kPointer : KindOf(b);
    const bool numbers = (kindA == Kind::kInteger || kindA == Kind::kFloat) &&
                         (kindB == Kind::kInteger || kindB == Kind::kFloat);
    // Numbers of the number classes are alike: the value keeps its own
    // form whichever class the branch had.
    const bool numberObjects = kindA == Kind::kObject && kindB == Kind::kObject &&
                               IsNumberClass(a.valueClass) && IsNumberClass(b.valueClass);
    const bool agree = numbers || nullMeetsPointer || numberObjects ||
                       (kindA == kindB && a.valueClass == b.valueClass);
    if (!agree) {
        FreeOperand(a);
        FreeOperand(b);
        RaiseError(u"? : 演算子で各項の評価型が一致しません");
        return false;
    }
    // An integer branch meets a floating one as a double.
    if (kindB == Kind::kInteger && kindA == Kind::kFloat)
        EmitRegisterOp(*this, Op::kCvtI2F, result, result);
    Flush();
    PLClass* cls = numberObjects && a.valueClass != b.valueClass ? GetCachedClass(kCacheNumber)
                                                                 : shape.valueClass;
    i32 type = shape.valueType;
    if (kindA == Kind::kInteger && kindB == Kind::kFloat) {
        const u32 toEnd = module->EmitJump(0);
        module->PatchJump(toEndOfThen, module->GetCodePosition());
        EmitRegisterOp(*this, Op::kCvtI2F, result, result);
        module->PatchJump(toEnd, module->GetCodePosition());
    } else {
        module->PatchJump(toEndOfThen, module->GetCodePosition());
    }
    if (numbers) {
        if (kindA == Kind::kFloat || kindB == Kind::kFloat) {
            type = kTypeDouble;
            cls = GetCachedClass(kCacheDouble);
        } else {
            // The wider integer; unsigned types widen to the next signed one.
            auto width = [](i32 t) {
                return t == kTypeUint8    ? kTypeInt16
                       : t == kTypeUint16 ? kTypeInt32
                       : t == kTypeUint32 ? kTypeInt64
                                          : t;
            };
            const i32 ta = a.valueType == b.valueType ? a.valueType : width(a.valueType);
            const i32 tb = a.valueType == b.valueType ? b.valueType : width(b.valueType);
            type = ta >= tb ? ta : tb;
            cls = type == a.valueType   ? a.valueClass
                  : type == b.valueType ? b.valueClass
                                        : ClassOfType(*this, type);
        }
    }
    // Two values of one integer type, each kept to its width, give one
    // so kept: the interpreter's value is the branch's own integer. A
    // small constant meets such a value alike.
    // The value then has that type.
    const bool integers = numbers && kindA == Kind::kInteger && kindB == Kind::kInteger;
    const Operand* exactBranch = nullptr;
    if (integers && a.exactWidth && b.exactWidth && a.valueType == b.valueType)
        exactBranch = &a;
    else if (integers && a.exactWidth && ConstantKeepsWidth(factsB, a.valueType))
        exactBranch = &a;
    else if (integers && b.exactWidth && ConstantKeepsWidth(factsA, b.valueType))
        exactBranch = &b;
    const bool exact = exactBranch != nullptr;
    if (exact) {
        type = exactBranch->valueType;
        cls = exactBranch->valueClass;
    }
    FreeOperand(a);
    FreeOperand(b);
    operand.exactWidth = exact ? 1 : 0;
    operand.copiedVariable = numbers && (factsA.copiesVariable || factsB.copiesVariable) ? 1 : 0;
    // The result register of the condition now holds the value.
    operand.valueClass = cls;
    operand.valueType = type;
    operand.isPointer = kindA == Kind::kPointer ? 1 : 0;
    if (numbers) {
        FreeTemporary(owned);
    } else {
        operand.ownedRegister = owned;
        operand.ownedIsObject = operand.isPointer ? 0 : 1;
    }
    return !Failed(*this);
}

}  // namespace Pellion
