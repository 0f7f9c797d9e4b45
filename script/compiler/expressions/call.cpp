// Calls: the choice of overload, calls with a known prototype (by
// prototype or dispatched virtually by name), calls through function
// objects, and the argument pushes.
#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/call_parts.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pointer_conversions.h"
#include "script/compiler/expressions/pointer_parts.h"
#include "script/core/context.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

// Every script call starts alike: registers written back, the call's source
// position set, the temporaries saved, then the arguments and their count
// pushed. Answers the count.
u32 BeginScriptCall(PLCompiler& c, PLCompiler::OperandList& arguments,
                    PLCompiler::TemporaryState& saved) {
    c.Flush();
    c.EmitPushSourcePosition();
    c.EmitNativeCall(u"__npl_set_currrent_position", 2);
    c.SaveTemporaries(saved);
    const u32 count = static_cast<u32>(arguments.size());
    c.PushArguments(arguments);
    c.module->EmitMoveInteger(Reg::kAcc, count);
    c.module->EmitPush(Reg::kAcc);
    return count;
}

// Objects of the number classes and of the integer classes.
bool IsNumberObjectClass(const PLCompiler& c, PLClass* cls) {
    u8 pointer = 0;
    return cls && (c.IsNumberClass(cls) || cls == c.GetCachedClass(kCacheInteger) ||
                   (c.ClassToValueType(cls, &pointer) >= 0 && !pointer));
}

bool Accepts(const PLCompiler& c, PLClass* parameter, const Operand& argument) {
    if (!parameter || parameter == c.GetCachedClass(kCacheVar))
        return true;
    PLClass* cls = argument.valueClass;
    if (cls && cls->IsKindOfClass(parameter))
        return true;
    u8 pointer = 0;
    const i32 parameterType = c.ClassToValueType(parameter, &pointer);
    const bool primitiveParameter = !pointer && (parameterType >= 0 || c.IsNumberClass(parameter));
    if (primitiveParameter)
        return IsNumber(argument) || (IsObjectValue(argument) && IsNumberObjectClass(c, cls));
    if (IsNumber(argument)) {
        // A machine number is passed as a Number or an Integer object.
        PLClass* boxed =
            c.GetCachedClass(IsFloatType(argument.valueType) ? kCacheNumber : kCacheInteger);
        return boxed && boxed->IsKindOfClass(parameter);
    }
    // A value of no known class (null, an untyped result) is left to the
    // run-time conversion of the call.
    return !cls && !argument.isPointer;
}

// True when an argument may be a fraction for a parameter of an integer
// class (the interpreter refuses the overload then).
bool NeedsRunTimeChoice(const PLCompiler& c, PLFunctionPrototype* prototype,
                        const PLCompiler::OperandList& arguments) {
    const u32 parameters = prototype->GetParameterCount();
    for (u32 k = 0; k < arguments.size() && k < parameters; ++k) {
        PLClass* parameter = prototype->GetParameterType(k);
        u8 pointer = 0;
        const i32 type = parameter ? c.ClassToValueType(parameter, &pointer) : -1;
        if (pointer || !IsIntegerType(type) || parameter == c.GetCachedClass(kCacheBoolean))
            continue;
        if (MayBeFraction(c, *arguments[k]))
            return true;
    }
    return false;
}

// The index of the overload in the function's list.
u32 OverloadIndex(PLFunctionObject* function, PLFunctionPrototype* prototype) {
    for (u32 i = 0; i < function->GetPrototypeCount(); ++i) {
        if (function->GetPrototype(i) == prototype)
            return i;
    }
    return 0;
}

bool BoxAll(PLCompiler& c, PLCompiler::OperandList& arguments) {
    for (auto& argument : arguments) {
        if (!c.Box(*argument))
            return false;
    }
    return true;
}

// Whether the script function's parameter k takes a copy of its argument:
// a parameter of a number or integer class is a variable of its own that
// the argument is assigned to, so no one keeps the argument's object.
bool CopiesArgument(const PLCompiler& c, PLFunctionPrototype* prototype, u32 k) {
    if (!prototype || prototype->GetNative() || k >= prototype->GetParameterCount())
        return false;
    PLClass* type = prototype->GetParameterType(k);
    u8 pointer = 0;
    return type && (c.IsNumberClass(type) || (c.ClassToValueType(type, &pointer) >= 0 && !pointer));
}

bool BoxArgument(PLCompiler& c, Operand& argument, PLFunctionPrototype* prototype, u32 k) {
    return CopiesArgument(c, prototype, k) ? c.BoxTransient(argument) : c.Box(argument);
}

// The arguments of a call of the prototype, boxed.
bool BoxArguments(PLCompiler& c, PLCompiler::OperandList& arguments,
                  PLFunctionPrototype* prototype) {
    for (u32 k = 0; k < arguments.size(); ++k) {
        if (!BoxArgument(c, *arguments[k], prototype, k))
            return false;
    }
    return true;
}

// After the call: the result, an owned object of the class (or, from
// integer-result code, the word of a 64-bit Integer), into a new temporary
// of `result`; the arguments and this freed.
bool TakeCallResult(PLCompiler& c, PLCompiler::OperandList& arguments, Operand* thisOperand,
                    Operand& result, PLClass* cls, bool integerResult = false) {
    const u32 begin = c.module->GetCodePosition();
    c.module->EmitPush(Reg::kAcc);
    const u32 pushed = c.module->GetCodePosition();
    for (auto& argument : arguments)
        c.FreeOperand(*argument);
    if (thisOperand)
        c.FreeOperand(*thisOperand);
    const i32 t = NewTemporary(c);
    if (t < 0)
        return false;
    // Nothing freed by code: a move instead of the push and pop.
    if (c.module->GetCodePosition() == pushed && c.module->DiscardCodeFrom(begin))
        c.module->EmitMove(static_cast<u32>(t), Reg::kAcc);
    else
        c.module->EmitPop(static_cast<u32>(t));
    ResetOperand(c, result);
    if (integerResult)
        MakeValue(c, result, t, ClassOfType(c, PLCompiler::kTypeInt64));
    else
        MakeOwnedObject(result, t, cls);
    return true;
}

// The `this` word the script machine would hand the callee when the call's
// `this` is known now: 0 for a null pointer, the class object for a class
// (classes live as long as the machine). False for anything else, or for a
// const object (a non-const method then raises at run time).
bool ConstantThisWord(Operand* thisOperand, u64& word) {
    PLObject* value = thisOperand && thisOperand->IsConstant() ? thisOperand->constant : nullptr;
    if (!value || value->IsConstant())
        return false;
    PLObject* target = value->Dereference();
    if (target && target->GetTypeCode() != kTypeClass)
        return false;
    word = static_cast<u64>(reinterpret_cast<std::uintptr_t>(target));
    return true;
}

// Whether a run of the prototype through the script machine would do
// nothing but count the call and run its code with exactly these slots: no
// native, no monitor, no defaults to make, no typed pointer parameter
// (a byte pointer that views other elements runs interpreted).
bool RunsOnlyItsCode(const PLCompiler& c, PLFunctionPrototype* prototype, u32 count) {
    if (prototype->GetNative() || !prototype->GetBody() ||
        (prototype->GetFlags() &
         (PLFunctionPrototype::kFlagVariadic | PLFunctionPrototype::kFlagSynchronized)) ||
        prototype->GetParameterCount() != count)
        return false;
    for (u32 k = 0; k < count; ++k) {
        u8 pointer = 0;
        if (PLClass* type = prototype->GetParameterType(k)) {
            (void)c.ClassToValueType(type, &pointer);
            if (pointer)
                return false;
        }
    }
    return true;
}

// The call site of a direct call with `count` arguments, its `this` and
// arguments about to be pushed after the temporaries: a fault that unwinds
// the callee releases what this frame owns in the temporaries it saves,
// which lie above the callee's incoming slots (return address at bp + 16,
// `this`, then the arguments).
ULCZerova2::ExecutableModuleMaker::CallSite DirectCallSite(PLCompiler& c, u32 count) {
    ULCZerova2::ExecutableModuleMaker::CallSite site{
        0, PLCompiler::kIncomingThisSlot + 8 * static_cast<i32>(1 + count)};
    const i32 first = static_cast<i32>(Reg::kFirstTemporary);
    for (const Operand* live = c.liveOperands; live; live = live->next) {
        const bool holdsRegister = live->inRegister || (live->isReference && !live->isVariable);
        const i32 owned = live->ownedRegister;
        if (!holdsRegister || owned < first || owned >= first + c.temporaries.count)
            continue;
        const u32 at = c.module->AddAccessOwned(
            static_cast<u32>(owned) |
            (live->ownedIsObject ? ULCZerova2::ExecutableModuleMaker::kOwnedObject : 0));
        if (site.ownedCount++ == 0)
            site.ownedFirst = at;
    }
    return site;
}

// How many temporaries, from the first up, a direct call saves around
// itself: all that are in use, less those at the top that are free or
// hold only a plain value argument of this call (nothing owned, no form),
// which nothing reads after the call.
i32 TemporariesKeptOverCall(const PLCompiler& c, const PLCompiler::OperandList& arguments) {
    const i32 first = static_cast<i32>(Reg::kFirstTemporary);
    i32 kept = c.temporaries.count;
    while (kept > 0) {
        const i32 r = first + kept - 1;
        if (c.IsTemporary(r)) {
            bool plainArgument = false;
            for (const auto& argument : arguments) {
                if (argument->reg == r)
                    plainArgument = argument->inRegister && !argument->isReference &&
                                    argument->ownedRegister < 0 && argument->formRegister < 0 &&
                                    !argument->numberPair;
            }
            for (const Operand* live = c.liveOperands; live && plainArgument; live = live->next) {
                bool isArgument = false;
                for (const auto& argument : arguments)
                    isArgument = isArgument || argument.get() == live;
                if (isArgument && live->reg == r)
                    continue;
                const bool holds = live->inRegister || (live->isReference && !live->isVariable);
                if ((holds && live->reg == r) || live->ownedRegister == r ||
                    live->formRegister == r)
                    plainArgument = false;
            }
            if (!plainArgument)
                break;
        }
        --kept;
    }
    return kept;
}

// The callee a direct call was compiled for and the call's shape (see
// __npl_call_superseded); no prototype: the callee is found per call.
struct CalleeCheck {
    PLFunctionPrototype* prototype = nullptr;
    u64 shape = 0;
};

// Bits of a call's shape.
constexpr u64 kShapeIntegerResult = u64{1} << 31;
constexpr u64 kShapeForms = u64{1} << 63;
// Direct calls name their machine integer and pair arguments in the shape.
constexpr u32 kMaxCheckedArguments = 31;

// The call of a direct call, `this` and the arguments pushed: one level of
// the thread's call depth; past the limit (or with a step budget, whose
// limit is 0) a native decides as the script machine's call would, raising
// at this call's position. `emitCall` emits the call instruction (acc is
// free for it). With a checked callee, a callee superseded since (its
// function declared again: every run then has a limit of 0) is called
// through the script machine instead, by what its name gives now.
template <typename EmitCall>
void EmitCountedCall(PLCompiler& c, ULCZerova2::ExecutableModuleMaker::CallSite& site,
                     EmitCall emitCall, const std::function<void()>& onRefused = nullptr,
                     const CalleeCheck& check = {}) {
    c.module->EmitAddImmediate(Reg::kCallDepth, Reg::kCallDepth, 1);
    c.module->EmitMove(Reg::kAcc, Reg::kCallDepth);
    c.module->Emit3(ULCZerova2::Op::kCmpGt, Reg::kAcc, Reg::kCallLimit);
    const u32 toCall = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
    const u64 callee = static_cast<u64>(reinterpret_cast<std::uintptr_t>(check.prototype));
    if (check.prototype) {
        c.module->EmitMoveImmediate64(Reg::kAcc, callee);
        c.module->EmitPush(Reg::kAcc);
    }
    c.EmitPushSourcePosition();
    c.EmitNativeCall(check.prototype ? u"__npl_enter_direct_call" : u"__npl_enter_call",
                     check.prototype ? 3 : 2);
    const u32 refused = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
    u32 superseded = 0;
    if (check.prototype) {
        // acc: all bits set to go on, 3 when superseded.
        c.module->Emit3(ULCZerova2::Op::kCmpGt, Reg::kAcc, Reg::kOne);
        const u32 goOn = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
        c.module->EmitMoveImmediate64(Reg::kAcc, check.shape);
        c.module->EmitPush(Reg::kAcc);
        c.module->EmitMoveImmediate64(Reg::kAcc, callee);
        c.module->EmitPush(Reg::kAcc);
        c.EmitNativeCall(u"__npl_call_superseded", 2);
        superseded = c.module->EmitJump(0);
        c.module->PatchJump(goOn, c.module->GetCodePosition());
    }
    c.module->PatchJump(toCall, c.module->GetCodePosition());
    emitCall();
    site.returnOffset = c.module->GetCodePosition();
    c.module->AddCallSite(site);
    if (onRefused) {
        const u32 toEnd = c.module->EmitJump(0);
        c.module->PatchJump(refused, c.module->GetCodePosition());
        onRefused();
        c.module->PatchJump(toEnd, c.module->GetCodePosition());
    } else {
        c.module->PatchJump(refused, c.module->GetCodePosition());
    }
    if (superseded)
        c.module->PatchJump(superseded, c.module->GetCodePosition());
    c.module->EmitAddImmediate(Reg::kCallDepth, Reg::kCallDepth, -1);
}

// A virtual call by name and overload index: a native finds the overload
// in the class of the object, and compiled code of that overload that a
// direct call may enter is called straight into; anything else (an
// overload not compiled yet, a native, a null object) the native calls as
// the script machine would. The arguments and `this` are boxed.
bool CompileSlotCall(PLCompiler& c, Operand& thisOperand, PLFunctionObject* function,
                     PLFunctionPrototype* prototype, PLCompiler::OperandList& arguments,
                     Operand& result) {
    // A variable that holds null calls the method of its declared class.
    PLClass* declared =
        thisOperand.isVariable && !thisOperand.isPointer && IsObjectValue(thisOperand)
            ? thisOperand.valueClass
            : nullptr;
    if (!c.Box(thisOperand) || !BoxAll(c, arguments))
        return false;
    const u32 count = static_cast<u32>(arguments.size());
    c.Flush();
    ULCZerova2::ExecutableModuleMaker::CallSite site = DirectCallSite(c, count);
    PLCompiler::TemporaryState saved;
    c.SaveTemporaries(saved);
    c.PushArguments(arguments);
    c.module->EmitPush(static_cast<u32>(thisOperand.reg));
    // The native's words below them: name, index and count, position and
    // the answer's registers (the first three of five temporaries, free
    // now that the others are saved; they stay taken to the call), the
    // declared class.
    i32 words[5];
    for (i32& w : words)
        w = c.AllocTemporary();
    if (Failed(c))
        return false;
    const u32 p = static_cast<u32>(words[0]);
    const u32 answer = p;
    EmitMoveAddress(c, p, function->GetName().GetText());
    c.module->EmitMoveImmediate64(p + 1, OverloadIndex(function, prototype), count);
    c.module->EmitMoveImmediate64(p + 2,
                                  static_cast<u64>(reinterpret_cast<std::uintptr_t>(c.sourceNode)));
    c.module->EmitMoveImmediate64(p + 3, c.sourceIndex, answer);
    EmitMoveAddress(c, p + 4, declared);
    c.module->EmitPushRange(p, 5);
    c.EmitNativeCall(u"__npl_call_function_slot", 5);
    c.FreeTemporary(words[4]);
    c.FreeTemporary(words[3]);
    const u32 ranThere = c.module->EmitForwardConditionalNotJump(answer);
    c.module->EmitStore(answer + 2, 0, Reg::kSp, 0);
    EmitCountedCall(c, site, [&] { c.module->EmitCallRegister(answer + 1); });
    c.module->PatchJump(ranThere, c.module->GetCodePosition());
    c.module->EmitAddSp(static_cast<i32>(8 * (count + 1)));
    c.RestoreTemporaries(saved);
    if (!TakeCallResult(c, arguments, &thisOperand, result, prototype->GetReturnClass()))
        return false;
    c.EmitExceptionCheck(true);
    return !Failed(c);
}

// Where a direct call of the prototype goes (`start`, `segment`) and
// whether the callee hands back the word of a 64-bit Integer: its code, or
// its integer-result code when it has some; `integerStart` is that code's
// integer entry (0: none).
void DirectCallTarget(PLCompiler& c, PLFunctionPrototype* prototype, bool self, u32& start,
                      u32& integerStart, u32& segment, bool& integerResult) {
    start = 0;
    integerStart = 0;
    segment = 0;
    integerResult = false;
    if (self) {
        const bool own = c.function.integerResult || !c.function.hasIntegerResultCode;
        integerResult = !own || c.function.integerResult;
        start = own ? c.function.codeStart : c.function.integerResultStart;
        integerStart = own ? c.function.integerEntry : c.function.integerResultIntegerEntry;
    } else if (c.findIntegerResult &&
               c.findIntegerResult(prototype, start, integerStart, segment)) {
        integerResult = true;
    } else {
        start = prototype->GetCompiledCode()[0];
        segment = prototype->GetCompiledCode()[1];
        u32 integerSegment = 0;
        if (!c.findIntegerEntry || !c.findIntegerEntry(prototype, integerStart, integerSegment))
            integerStart = 0;
    }
}

// A forward jump taken when the code's `this` word is null (read into
// `scratch`), for PatchJump.
u32 EmitJumpWithoutThisWord(PLCompiler& c, u32 scratch) {
    c.module->EmitLoad(scratch, 0, Reg::kBp, PLCompiler::kIncomingThisSlot);
    c.module->Emit3(ULCZerova2::Op::kCmpNe, scratch, Reg::kZero);
    return c.module->EmitForwardConditionalNotJump(scratch);
}

// The current `this` around a direct call (see Reg::kCurrentThis). A
// callee entered with no `this` word inherits the caller's current `this`:
// a caller with a `this` word of its own hands it over in the register
// first. A call with a `this` word leaves its caller none; a caller with
// its own word keeps none there either, for a caller of its own that runs
// without one (the slot natives clear the register as they enter such
// code, and the runner restores it).
void EmitThisBeforeDirectCall(PLCompiler& c, u64 thisWord) {
    if (thisWord)
        return;
    if (c.thisVariable) {
        c.module->EmitLoad(Reg::kCurrentThis, 0, Reg::kBp, PLCompiler::kIncomingThisSlot);
    } else if (c.function.staticMethod) {
        const u32 none = EmitJumpWithoutThisWord(c, Reg::kAcc);
        c.module->EmitLoad(Reg::kCurrentThis, 0, Reg::kBp, PLCompiler::kIncomingThisSlot);
        c.module->PatchJump(none, c.module->GetCodePosition());
    }
}

// Right after the call, while every temporary register is saved.
void EmitThisAfterDirectCall(PLCompiler& c, u64 thisWord) {
    if (thisWord || c.thisVariable) {
        c.module->EmitMove(Reg::kCurrentThis, Reg::kZero);
    } else if (c.function.staticMethod) {
        const u32 none = EmitJumpWithoutThisWord(c, Reg::kFirstTemporary);
        c.module->EmitMove(Reg::kCurrentThis, Reg::kZero);
        c.module->PatchJump(none, c.module->GetCodePosition());
    }
}

// An Integer constant, or a number constant in integer form: what an
// integer parameter takes as it is.
bool IsIntegerConstant(const Operand& op) {
    if (!op.IsConstant())
        return false;
    const u32 type = op.constant->GetTypeCode();
    return type == kTypeInteger ||
           (type == kTypeNumber && static_cast<PLNumber*>(op.constant)->IsIntegerForm());
}

i64 IntegerConstantValue(const Operand& op) {
    if (op.constant->GetTypeCode() == kTypeInteger)
        return static_cast<PLInteger*>(op.constant)->GetValue();
    return static_cast<PLNumber*>(op.constant)->GetIntegerValue();
}

// A direct call through the callee's pair entry: number parameters take
// their arguments as pairs (the word above the arguments holds the integer
// form bits), integer parameters as machine integers, the others boxed.
// Nothing is emitted (and `handled` stays false) when the callee has no
// such entry or an argument does not fit it.
bool CompilePairEntryCall(PLCompiler& c, Operand* thisOperand, u64 thisWord,
                          PLFunctionPrototype* prototype, PLCompiler::OperandList& arguments,
                          Operand& result, bool* handled) {
    const u32 count = static_cast<u32>(arguments.size());
    const bool self = prototype == c.function.prototype && c.function.prototype;
    u32 start = 0;
    u32 integerStart = 0;
    u32 segment = 0;
    bool integerResult = false;
    DirectCallTarget(c, prototype, self, start, integerStart, segment, integerResult);
    u32 entry = 0;
    if (self) {
        const bool own = c.function.integerResult || !c.function.hasIntegerResultCode;
        entry = own ? c.function.pairEntry : c.function.integerResultPairEntry;
    } else if (!c.findPairEntry || !c.findPairEntry(prototype, integerResult, entry)) {
        entry = 0;
    }
    if (entry == 0 || count > kMaxCheckedArguments)
        return true;
    for (u32 k = 0; k < count; ++k) {
        const Operand& argument = *arguments[k];
        PLClass* type = prototype->GetParameterType(k);
        bool fits = !argument.numberPair;
        if (c.IsNumberClass(type))
            fits = c.IsPairable(argument);
        else if (c.IsMachineIntegerParameter(type))
            fits = fits && (IsIntegerConstant(argument) ||
                            (IsNumber(argument) && IsIntegerType(argument.valueType) &&
                             argument.valueClass != c.GetCachedClass(kCacheBoolean)));
        if (!fits)
            return true;
    }
    *handled = true;
    CalleeCheck check{prototype, kShapeForms | (integerResult ? kShapeIntegerResult : 0)};
    for (u32 k = 0; k < count; ++k) {
        PLClass* type = prototype->GetParameterType(k);
        if (c.IsNumberClass(type))
            check.shape |= u64{1} << (32 + k);
        else if (c.IsMachineIntegerParameter(type))
            check.shape |= u64{1} << k;
    }
    const i32 forms = NewTemporary(c);
    if (forms < 0)
        return false;
    c.module->EmitMove(static_cast<u32>(forms), Reg::kZero);
    for (u32 k = 0; k < count; ++k) {
        Operand& argument = *arguments[k];
        PLClass* type = prototype->GetParameterType(k);
        if (c.IsNumberClass(type)) {
            if (!c.PassNumberPair(argument, static_cast<u32>(forms), k))
                return false;
        } else if (c.IsMachineIntegerParameter(type)) {
            if (IsIntegerConstant(argument)) {
                const i64 value = IntegerConstantValue(argument);
                ResetOperand(c, argument);
                const i32 t = NewTemporary(c);
                if (t < 0)
                    return false;
                c.module->EmitMoveInteger(static_cast<u32>(t), value);
                MakeValue(c, argument, t, ClassOfType(c, PLCompiler::kTypeInt64));
            } else if (!c.LoadOperand(argument, false)) {
                return false;
            }
            c.UnpinToTemporary(argument);
        } else if (!BoxArgument(c, argument, prototype, k)) {
            return false;
        }
        if (Failed(c))
            return false;
    }
    c.Flush();
    // The forms word lies above the arguments.
    ULCZerova2::ExecutableModuleMaker::CallSite site = DirectCallSite(c, count + 1);
    PLCompiler::TemporaryState saved;
    c.SaveTemporaries(saved);
    c.module->EmitPush(static_cast<u32>(forms));
    c.PushArguments(arguments);
    if (thisWord) {
        c.module->EmitMoveImmediate64(Reg::kAcc, thisWord);
        c.module->EmitPush(Reg::kAcc);
    } else {
        c.module->EmitPush(Reg::kZero);
    }
    EmitThisBeforeDirectCall(c, thisWord);
    EmitCountedCall(
        c, site,
        [&] {
            if (self) {
                c.module->EmitCall(entry);
            } else {
                c.module->EmitMoveImmediate64(Reg::kAcc, entry, segment);
                c.module->EmitCallRegister(Reg::kAcc);
            }
        },
        nullptr, check);
    c.directCallees.push_back(prototype);
    EmitThisAfterDirectCall(c, thisWord);
    c.module->EmitAddSp(static_cast<i32>(8 * (count + 2)));
    c.RestoreTemporaries(saved);
    c.FreeTemporary(forms);
    if (!TakeCallResult(c, arguments, thisOperand, result, prototype->GetReturnClass(),
                        integerResult))
        return false;
    c.EmitExceptionCheck(true);
    ++c.pairEntryCalls;
    return !Failed(c);
}

}  // namespace

namespace Expressions {

ULCZerova2::ExecutableModuleMaker::CallSite CallSiteOfDirectCall(PLCompiler& c, u32 count) {
    return DirectCallSite(c, count);
}

void EmitCountedCallOf(PLCompiler& c, ULCZerova2::ExecutableModuleMaker::CallSite& site,
                       const std::function<void()>& emitCall,
                       const std::function<void()>& onRefused) {
    EmitCountedCall(c, site, emitCall, onRefused);
}

bool TakeResultOfCall(PLCompiler& c, PLCompiler::OperandList& arguments, Operand* thisOperand,
                      Operand& result, PLClass* cls) {
    return TakeCallResult(c, arguments, thisOperand, result, cls);
}

u32 IndexOfOverload(PLFunctionObject* function, PLFunctionPrototype* prototype) {
    return OverloadIndex(function, prototype);
}

}  // namespace Expressions

bool PLCompiler::CompileDirectCall(Operand* thisOperand, PLFunctionPrototype* prototype,
                                   bool isVirtual, OperandList& arguments, Operand& result,
                                   bool* handled, bool pairs) {
    *handled = false;
    const u32 count = static_cast<u32>(arguments.size());
    const bool self = prototype == function.prototype && function.prototype;
    u64 thisWord = 0;
    // A method whose `this` is null or a class runs interpreted (the
    // script machine's call decides so).
    if (isVirtual || (!self && !prototype->HasCompiledCode()) || count > kMaxCheckedArguments ||
        !RunsOnlyItsCode(*this, prototype, count) || prototype->TakesThis() ||
        !ConstantThisWord(thisOperand, thisWord))
        return true;
    // A const method hands its callees a const `this`, which the script
    // machine's call makes (see EmitNativeCall).
    if (!thisWord && thisVariable && (function.flags & kFunctionConst))
        return true;
    if (pairs)
        return CompilePairEntryCall(*this, thisOperand, thisWord, prototype, arguments, result,
                                    handled);
    *handled = true;
    // Where the call goes: the callee's code, or its integer-result code
    // when it has some (the result then comes back as the word of a
    // 64-bit Integer, unboxed); each has a second entry that takes the
    // integer parameters as machine integers (0: none).
    u32 start = 0;
    u32 integerStart = 0;
    u32 segment = 0;
    bool integerResult = false;
    DirectCallTarget(*this, prototype, self, start, integerStart, segment, integerResult);
    // The integer entry: when every integer argument is a machine integer,
    // it is passed as it is (the word its box would hold), the rest boxed.
    bool integerEntry = false;
    for (u32 k = 0; k < count; ++k)
        integerEntry = integerEntry || IsMachineIntegerParameter(prototype->GetParameterType(k));
    integerEntry = integerEntry && integerStart != 0;
    for (u32 k = 0; integerEntry && k < count; ++k) {
        Operand& argument = *arguments[k];
        if (!IsMachineIntegerParameter(prototype->GetParameterType(k)))
            continue;
        if (!LoadOperand(argument, false))
            return false;
        integerEntry = IsNumber(argument) && IsIntegerType(argument.valueType) &&
                       argument.valueClass != GetCachedClass(kCacheBoolean);
    }
    for (u32 k = 0; k < count; ++k) {
        Operand& argument = *arguments[k];
        if (integerEntry && IsMachineIntegerParameter(prototype->GetParameterType(k))) {
            UnpinToTemporary(argument);
            if (Failed(*this))
                return false;
        } else if (!BoxArgument(*this, argument, prototype, k)) {
            return false;
        }
    }
    Flush();
    ULCZerova2::ExecutableModuleMaker::CallSite site = DirectCallSite(*this, count);
    TemporaryState saved;
    const i32 kept = TemporariesKeptOverCall(*this, arguments);
    SaveTemporariesBelow(saved, kept);
    PushArguments(arguments);
    if (thisWord) {
        module->EmitMoveImmediate64(Reg::kAcc, thisWord);
        module->EmitPush(Reg::kAcc);
    } else {
        module->EmitPush(Reg::kZero);
    }
    const u32 target = integerEntry ? integerStart : start;
    CalleeCheck check{prototype, integerResult ? kShapeIntegerResult : 0};
    for (u32 k = 0; integerEntry && k < count; ++k) {
        if (IsMachineIntegerParameter(prototype->GetParameterType(k)))
            check.shape |= u64{1} << k;
    }
    EmitThisBeforeDirectCall(*this, thisWord);
    EmitCountedCall(
        *this, site,
        [&] {
            if (self) {
                module->EmitCall(target);
            } else {
                module->EmitMoveImmediate64(Reg::kAcc, target, segment);
                module->EmitCallRegister(Reg::kAcc);
            }
        },
        nullptr, check);
    directCallees.push_back(prototype);
    EmitThisAfterDirectCall(*this, thisWord);
    module->EmitAddSp(static_cast<i32>(8 * (count + 1)));
    RestoreTemporariesBelow(saved, kept);
    if (!TakeCallResult(*this, arguments, thisOperand, result, prototype->GetReturnClass(),
                        integerResult))
        return false;
    EmitExceptionCheck(true);
    return !Failed(*this);
}

PLFunctionPrototype* PLCompiler::ChoosePrototype(PLFunctionObject* function,
                                                 OperandList& arguments) {
    const u32 count = static_cast<u32>(arguments.size());
    for (u32 i = 0; i < function->GetPrototypeCount(); ++i) {
        PLFunctionPrototype* prototype = function->GetPrototype(i);
        const u32 parameters = prototype->GetParameterCount();
        bool ok = count == parameters || (count > parameters && prototype->IsVariadic());
        if (count < parameters) {
            ok = true;
            for (u32 k = count; k < parameters && ok; ++k)
                ok = prototype->GetDefaultValue(k) != nullptr;
        }
        for (u32 k = 0; ok && !prototype->ChecksOwnArguments() && k < count && k < parameters; ++k)
            ok = Accepts(*this, prototype->GetParameterType(k), *arguments[k]);
        if (ok)
            return prototype;
    }
    return nullptr;
}

void PLCompiler::PushArguments(OperandList& arguments) {
    if (arguments.empty())
        return;
    bool consecutive = true;
    for (size_t i = 1; i < arguments.size(); ++i)
        consecutive = consecutive && arguments[i]->reg == arguments[0]->reg + static_cast<i32>(i);
    if (consecutive && arguments.size() > 1) {
        module->EmitPushRange(static_cast<u32>(arguments[0]->reg),
                              static_cast<u32>(arguments.size()));
        return;
    }
    for (size_t i = arguments.size(); i-- > 0;)
        module->EmitPush(static_cast<u32>(arguments[i]->reg));
}

bool PLCompiler::CompileCall(Operand* thisOperand, PLFunctionObject* function, bool isVirtual,
                             OperandList& arguments, bool castThis, Operand& result) {
    PLFunctionPrototype* prototype = ChoosePrototype(function, arguments);
    if (!prototype) {
        SSystem::SString message(function->GetName());
        message += u" 関数の呼び出しで引数がプロトタイプに一致しません";
        RaiseError(message);
        return false;
    }
    if (thisOperand && (thisOperand->attributes & kModifierConst) &&
        !(prototype->GetFlags() & kFunctionConst)) {
        RaiseError(u"const ポインタから非 const な関数を呼び出しています");
        return false;
    }
    if (thisOperand && ConstantClass(*thisOperand) && prototype->GetNative()) {
        bool handled = false;
        if (!CompileMathIntrinsic(prototype, NameOf(function->GetName()), arguments, result,
                                  &handled))
            return false;
        if (handled)
            return true;
    }
    // Numbers go as pairs to a callee whose code takes them so.
    {
        bool direct = false;
        const bool directOk =
            CompileDirectCall(thisOperand, prototype, isVirtual, arguments, result, &direct, true);
        if (direct)
            return directOk;
    }
    // A virtual call of a method whose parameters are all numbers takes
    // numbers as pairs to the override's pair entry.
    if (isVirtual && thisOperand) {
        bool handled = false;
        const bool ok =
            CompilePairSlotCall(*thisOperand, function, prototype, arguments, result, &handled);
        if (handled || !ok)
            return ok;
    }
    if (!ArgumentsWithoutPairs(arguments))
        return false;
    // An integer parameter takes a number only when it is integral, which
    // the interpreter finds out when the call runs: such a call chooses its
    // overload at run time, through the function object, as there.
    if (NeedsRunTimeChoice(*this, prototype, arguments)) {
        if (isVirtual) {
            stopped = 1;
            return false;
        }
        Operand functionOperand(this);
        function->AddRef();
        MakeConstant(*this, functionOperand, function);
        const bool ok = CompileCallObject(functionOperand, thisOperand, arguments, result,
                                          !function->GetOwnerClass());
        FreeOperand(functionOperand);
        return ok;
    }
    // A method of a base structure sees its own part of the structure.
    PLClass* owner = function->GetOwnerClass();
    if (castThis && thisOperand && thisOperand->isPointer && StructureClassOf(owner) &&
        thisOperand->valueClass != owner && !CompileCast(*thisOperand, owner, false))
        return false;
    bool direct = false;
    const bool directOk =
        CompileDirectCall(thisOperand, prototype, isVirtual, arguments, result, &direct);
    if (direct)
        return directOk;
    if (isVirtual && thisOperand)
        return CompileSlotCall(*this, *thisOperand, function, prototype, arguments, result);
    // A call by overload index may reach an override whose parameters are
    // others: its arguments are boxed as for any holder.
    if ((thisOperand && !Box(*thisOperand)) ||
        !(isVirtual ? BoxAll(*this, arguments) : BoxArguments(*this, arguments, prototype)))
        return false;
    TemporaryState saved;
    const u32 count = BeginScriptCall(*this, arguments, saved);
    if (thisOperand)
        module->EmitPush(static_cast<u32>(thisOperand->reg));
    else
        module->EmitPush(Reg::kZero);
    if (isVirtual) {
        module->EmitMoveInteger(Reg::kAcc, OverloadIndex(function, prototype));
        module->EmitPush(Reg::kAcc);
        EmitMoveAddress(*this, Reg::kAcc, function->GetName().GetText());
        module->EmitPush(Reg::kAcc);
        EmitNativeCall(u"__npl_call_function_virtual", count + 4);
    } else {
        EmitMoveAddress(*this, Reg::kAcc, prototype);
        module->EmitPush(Reg::kAcc);
        EmitNativeCall(u"__npl_call_function_proto", count + 3);
        calledPrototypes.push_back(prototype);
    }
    RestoreTemporaries(saved);
    if (!TakeCallResult(*this, arguments, thisOperand, result, prototype->GetReturnClass()))
        return false;
    EmitExceptionCheck(true);
    return !Failed(*this);
}

bool PLCompiler::CompileCallObject(Operand& functionOperand, Operand* thisOperand,
                                   OperandList& arguments, Operand& result, bool byName) {
    if (!ArgumentsWithoutPairs(arguments))
        return false;
    if (!Box(functionOperand) || (thisOperand && !Box(*thisOperand)) || !BoxAll(*this, arguments))
        return false;
    TemporaryState saved;
    const u32 count = BeginScriptCall(*this, arguments, saved);
    // The native reads the function object as its first word and this as
    // its second: this is pushed before the function.
    module->EmitPush(thisOperand ? static_cast<u32>(thisOperand->reg) : Reg::kZero);
    module->EmitPush(static_cast<u32>(functionOperand.reg));
    EmitNativeCall(byName ? u"__npl_call_function_named" : u"__npl_call_function_obj", count + 3);
    RestoreTemporaries(saved);
    if (!TakeCallResult(*this, arguments, thisOperand, result, nullptr))
        return false;
    FreeOperand(functionOperand);
    EmitExceptionCheck(false);
    return !Failed(*this);
}

}  // namespace Pellion
