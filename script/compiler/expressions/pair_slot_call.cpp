// Virtual calls that pass numbers as pairs: a method whose parameters are
// all of the number classes, called with numbers (pair values, machine
// doubles and integers). The numbers are pushed as they are, with a word
// above them that tells each one's kind (4 bits each); the native finds
// the override and, when it has a pair entry and parameters of the same
// classes, turns the words into that entry's (values, integer-form bits)
// for the code to call straight into. Otherwise it makes of each number
// the object the boxed call would have passed and runs the override
// through the script machine.
#include <algorithm>
#include <new>
#include <vector>

#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/call_parts.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/number_pair_parts.h"
#include "script/compiler/expressions/pair_result_parts.h"
#include "script/compiler/runtime/pair_slot_site.h"
#include "script/core/context.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

// Kinds of the arguments in the kinds word: a pair's form + 1, a machine
// double, a machine integer.
constexpr u32 kPairSlotDouble = 4;
constexpr u32 kPairSlotInteger = 5;
// Each kind is shifted into place by a multiplication with a 32-bit immediate.
constexpr u32 kPairSlotMaxArguments = 7;

// The argument's kind; 0 for one the call does not take (a pair variable,
// a constant, an object, a pointer, a truth value, a float).
u32 PairSlotKind(const PLCompiler& c, const Operand& op) {
    if (op.numberPair == PLCompiler::kNumberPairValue)
        return op.pairForm >= 0 ? static_cast<u32>(op.pairForm) + 1 : 1;
    if (op.numberPair || op.IsConstant() || !IsNumber(op))
        return 0;
    if (op.valueType == PLCompiler::kTypeDouble)
        return kPairSlotDouble;
    if (IsIntegerType(op.valueType) && op.valueClass != BooleanClass(c))
        return kPairSlotInteger;
    return 0;
}

// Pushes the temporaries in use up to the highest one the code needs after
// the call: registers that only hold the call's own words (`dead`: its
// numbers, their forms, the kinds word, a `this` it owns no reference of)
// are not kept. Answers how many were pushed; `saved` is the state before.
u32 SaveTemporariesNeededAfter(PLCompiler& c, const std::vector<i32>& dead,
                               PLCompiler::TemporaryState& saved) {
    const i32 first = static_cast<i32>(Reg::kFirstTemporary);
    i32 keep = 0;
    for (i32 r = first; r < first + c.temporaries.count; ++r) {
        if (c.IsTemporary(r) && std::find(dead.begin(), dead.end(), r) == dead.end())
            keep = r - first + 1;
    }
    saved = c.temporaries;
    if (keep > 0)
        c.module->EmitPushRange(Reg::kFirstTemporary, static_cast<u32>(keep));
    c.ResetTemporaries();
    return static_cast<u32>(keep);
}

}  // namespace

bool PLCompiler::CompilePairSlotCall(Operand& thisOperand, PLFunctionObject* function,
                                     PLFunctionPrototype* prototype, OperandList& arguments,
                                     Operand& result, bool* handled) {
    *handled = false;
    const u32 count = static_cast<u32>(arguments.size());
    if (count == 0 || count > kPairSlotMaxArguments || prototype->GetParameterCount() != count ||
        prototype->IsVariadic())
        return true;
    for (u32 k = 0; k < count; ++k) {
        if (!IsNumberClass(prototype->GetParameterType(k)) || !PairSlotKind(*this, *arguments[k]))
            return true;
    }
    *handled = true;
    // A variable that holds null calls the method of its declared class.
    PLClass* declared =
        thisOperand.isVariable && !thisOperand.isPointer && IsObjectValue(thisOperand)
            ? thisOperand.valueClass
            : nullptr;
    // Whether `this` outlives the call whatever the callee does (pair-result
    // code borrows it): a variable of this function (no code but its own
    // changes one), a constant, or a reference of its own operand, released
    // after the call.
    const bool thisVariable = thisOperand.isVariable && thisOperand.variable != nullptr;
    const bool thisConstant = thisOperand.IsConstant();
    if (!Box(thisOperand))
        return false;
    const bool thisHeld =
        thisVariable || thisConstant ||
        (thisOperand.ownedRegister >= 0 && thisOperand.ownedRegister == thisOperand.reg);
    for (auto& argument : arguments) {
        if (argument->numberPair) {
            if (!LoadPairValue(*this, *argument))
                return false;
        } else if (!LoadOperand(*argument, false)) {
            return false;
        }
        UnpinToTemporary(*argument);
    }
    // The kinds word: known kinds at once, pair forms known only at run
    // time added from their form registers.
    const i32 kinds = NewTemporary(*this);
    if (kinds < 0)
        return false;
    u64 known = 0;
    for (u32 k = 0; k < count; ++k) {
        const Operand& argument = *arguments[k];
        if (argument.numberPair && argument.formRegister >= 0)
            continue;
        known |= u64{PairSlotKind(*this, argument)} << (4 * k);
    }
    module->EmitMoveImmediate64(static_cast<u32>(kinds), known);
    for (u32 k = 0; k < count; ++k) {
        const Operand& argument = *arguments[k];
        if (!argument.numberPair || argument.formRegister < 0)
            continue;
        const i32 t = NewTemporary(*this);
        if (t < 0)
            return false;
        module->EmitAddImmediate(static_cast<u32>(t), static_cast<u32>(argument.formRegister), 1);
        module->EmitMulImmediate(static_cast<u32>(t), static_cast<u32>(t), 1 << (4 * k));
        EmitRegisterOp(*this, ULCZerova2::Op::kOr, static_cast<u32>(kinds), static_cast<u32>(t));
        FreeTemporary(t);
    }
    if (Failed(*this))
        return false;
    Flush();
    // The kinds word lies above the arguments, where the pair entry reads
    // its integer-form bits.
    ULCZerova2::ExecutableModuleMaker::CallSite site = CallSiteOfDirectCall(*this, count + 1);
    std::vector<i32> dead = {kinds};
    for (const auto& argument : arguments) {
        dead.push_back(argument->reg);
        dead.push_back(argument->formRegister);
    }
    if (thisOperand.ownedRegister < 0)
        dead.push_back(thisOperand.reg);
    TemporaryState saved;
    const u32 kept = SaveTemporariesNeededAfter(*this, dead, saved);
    module->EmitPush(static_cast<u32>(kinds));
    PushArguments(arguments);
    module->EmitPush(static_cast<u32>(thisOperand.reg));
    // The native's word below them: the call's constant words (the site),
    // with the first of three temporaries that take the answer.
    i32 words[3];
    for (i32& w : words)
        w = AllocTemporary();
    if (Failed(*this))
        return false;
    const u32 answer = static_cast<u32>(words[0]);
    // A method of a number class hands its result back as a pair.
    const bool pairResult = IsNumberClass(prototype->GetReturnClass());
    const bool keep = keepPairResult != 0;
    keepPairResult = 0;
    auto* callSite = new (module->NewHostBlock(sizeof(PLPairSlotSite))) PLPairSlotSite;
    callSite->name = PLName(function->GetName().GetText());
    callSite->thisHeld = thisHeld;
    callSite->index = IndexOfOverload(function, prototype);
    callSite->count = count;
    callSite->pairResult = pairResult;
    callSite->node = sourceNode;
    callSite->sourceIndex = sourceIndex;
    callSite->answer = answer;
    callSite->declared = declared;
    callSite->compiledFor = prototype;
    EmitMoveAddress(*this, answer, callSite);
    module->EmitPush(answer);
    EmitNativeCall(u"__npl_call_function_pair_slot", 1);
    const u32 ranThere = module->EmitForwardConditionalNotJump(answer);
    module->EmitStore(answer + 2, 0, Reg::kSp, 0);
    EmitCountedCallOf(
        *this, site, [&] { module->EmitCallRegister(answer + 1); }, nullptr);
    if (pairResult) {
        // Pair-result code borrows the cast `this`; a reference the native
        // made for the call (the forms word's top bit) is released here,
        // also when the call bound refused the call. The result's two
        // registers are kept across the release.
        module->EmitLoad(answer, 0, Reg::kSp, static_cast<i32>(8 * (count + 1)));
        module->Emit4(ULCZerova2::Op::kSrlImmediate, answer, answer, kPairSlotReleaseThisBit);
        const u32 borrowed = module->EmitForwardConditionalNotJump(answer);
        module->EmitPush(Reg::kAcc);
        module->EmitPush(Reg::kResultForm);
        module->EmitLoad(answer, 0, Reg::kSp, 16);
        EmitUnaryNativeCall(u"__npl_release_ref", answer);
        module->EmitPop(Reg::kResultForm);
        module->EmitPop(Reg::kAcc);
        module->PatchJump(borrowed, module->GetCodePosition());
        // The script machine's result is the object (form 3); with an
        // exception, none.
        const u32 toJoin = module->EmitJump(0);
        module->PatchJump(ranThere, module->GetCodePosition());
        module->EmitMoveInteger(Reg::kResultForm, 3);
        const u32 noException = module->EmitForwardConditionalNotJump(Reg::kPendingException);
        EmitUnaryNativeCall(u"__npl_release_ref", Reg::kAcc);
        module->EmitMove(Reg::kAcc, Reg::kZero);
        module->PatchJump(noException, module->GetCodePosition());
        module->PatchJump(toJoin, module->GetCodePosition());
    } else {
        module->PatchJump(ranThere, module->GetCodePosition());
    }
    module->EmitAddSp(static_cast<i32>(8 * (count + 2)));
    temporaries = saved;
    if (kept > 0)
        module->Emit3(ULCZerova2::Op::kPopRange, Reg::kFirstTemporary, kept);
    FreeTemporary(kinds);
    ++pairSlotCalls;
    virtualTargets.push_back(prototype);
    if (pairResult) {
        ++pairResultCalls;
        return TakePairResult(*this, arguments, &thisOperand, result, prototype->GetReturnClass(),
                              keep);
    }
    if (!TakeResultOfCall(*this, arguments, &thisOperand, result, prototype->GetReturnClass()))
        return false;
    EmitExceptionCheck(true);
    return !Failed(*this);
}

}  // namespace Pellion
