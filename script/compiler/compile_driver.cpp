#include "script/compiler/compile_driver.h"

#include <algorithm>
#include <string>

#include "jit/jit_driver.h"
#include "runtime/parse/parser_error.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/class/namespace.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/runtime/bytecode_runner.h"
#include "script/compiler/statements/statement_support.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"
#include "vm/machine/standard_vm.h"
#include "vm/machine/thread_object.h"

namespace Pellion {

namespace Reg = ULCZerova2::Reg;
using ULCZerova2::ExecutableModule;
using ULCZerova2::ExecutableModuleMaker;

namespace {

// How much of a body keeps numbers as pairs: nothing, its number
// variables, its number variables and parameters.
constexpr u32 kNoPairs = 0;
constexpr u32 kPairsForVariables = 1;
constexpr u32 kPairsForParameters = 2;

// Incoming slots above bp: the pushed bp and tp (16 bytes), the return
// address, `this`, then the arguments.
constexpr i32 kThisSlot = PLCompiler::kIncomingThisSlot;
constexpr i32 kFirstArgumentSlot = 32;

class MessageList : public SSystem::SParserErrorInterface {
public:
    void OutputError(SSystem::SStringParser*, const char16_t* message) override {
        messages.emplace_back(message ? message : u"");
    }
    std::vector<std::u16string> messages;
};

// Binds the variable to the incoming slot at [bp + slot]: the slot holds a
// borrowed object of the parameter's class (or any object when untyped),
// assigned as a declaration's initialiser would be.
bool BindIncoming(PLCompiler& c, PLCompiler::Variable* variable, i32 slot, PLClass* slotClass) {
    if (c.OwnsItsValue(variable)) {
        // A number (or an integer) of its own that takes the argument,
        // made in one call.
        c.InitializeVariable(variable, false);
        c.Flush();
        const u32 p = static_cast<u32>(c.ScratchPair());
        c.module->EmitMoveImmediate64(
            p, static_cast<u64>(reinterpret_cast<std::uintptr_t>(variable->declaredClass)));
        c.module->EmitLoad(p + 1, 0, Reg::kBp, slot);
        c.module->EmitPushRange(p, 2);
        c.EmitNativeCall(u"__npl_new_number_from", 2);
        c.module->EmitStore(Reg::kAcc, 0, Reg::kBp, variable->refOffset);
        c.CacheStore(variable, Reg::kAcc);
        c.EmitExceptionCheck(false);
        c.ResetTemporaries();
        c.ReportPendingError();
        return !c.stopped;
    }
    c.InitializeVariable(variable);
    PLCompiler::Operand value(&c);
    value.isReference = 1;
    value.reg = static_cast<i32>(Reg::kBp);
    value.displacement = slot;
    value.valueType = PLCompiler::kTypeObject;
    value.valueClass = slotClass;
    PLCompiler::Operand target(&c);
    StatementSupport::ReferVariable(c, target, variable, 0);
    c.bindingArguments = 1;
    const bool ok = c.CompileAssign(target, value);
    c.bindingArguments = 0;
    c.FreeOperand(target);
    c.FreeOperand(value);
    c.ResetTemporaries();
    c.ReportPendingError();
    return ok && !c.stopped;
}

// Whether a parameter of the class is bound as a number of its own (see
// BindIncoming), which BindTogether can do with others in one call.
bool IsNumberParameter(PLCompiler& c, PLClass* type) {
    u8 pointer = 0;
    return c.IsNumberClass(type) && c.ClassToValueType(type, &pointer) == PLCompiler::kTypeObject &&
           !pointer;
}

// Number, float or double.
bool IsNumberClassOf(PLContext* ctx, PLClass* cls) {
    return cls &&
           (cls == ctx->GetCachedClass(kCacheNumber) || cls == ctx->GetCachedClass(kCacheFloat) ||
            cls == ctx->GetCachedClass(kCacheDouble));
}

// Whether `this` of the class is bound as an object variable through the
// implicit cast (BindIncoming's assignment of a script class's object).
bool IsObjectThis(PLCompiler& c, PLCompiler::Variable* self) {
    return self->linked && !self->isPointer && !c.IsNumberClass(self->declaredClass);
}

// Binds `self` (null: none) and the number parameters `numbers` (the
// parameters from index `firstParameter` on, in order) in one native call,
// as BindIncoming binds them one by one: `this` through the implicit cast
// to its class, each number a number of its own that takes the argument;
// a number pair variable keeps that number's form and value. The native
// stops at the first binding that raises; those after it own nothing, and
// one exception check follows.
bool BindTogether(PLCompiler& c, PLCompiler::Variable* self, PLClass* owner,
                  const std::vector<PLCompiler::Variable*>& numbers, u32 firstParameter = 0) {
    std::vector<PLCompiler::Variable*> bound;
    if (self) {
        c.InitializeVariable(self);
        bound.push_back(self);
    }
    u64 flags = self ? 1 : 0;
    size_t width = bound.size();
    for (PLCompiler::Variable* v : numbers) {
        c.InitializeVariable(v, false);
        if (v->numberPair) {
            if (bound.size() >= 62)
                c.stopped = 1;
            else
                flags |= u64{1} << (1 + bound.size());
            ++width;
        }
        ++width;
        bound.push_back(v);
    }
    c.Flush();
    // The results come back in consecutive temporaries (none is in use
    // while parameters are bound).
    const i32 first = c.AllocTemporary();
    for (size_t i = 1; i < width; ++i) {
        if (c.AllocTemporary() != first + static_cast<i32>(i))
            c.stopped = 1;
    }
    if (c.stopped || c.HasPendingError())
        return false;
    // Pairs (class, incoming word), last to first, then the header words.
    for (size_t i = bound.size(); i-- > 0;) {
        const bool isThis = self && i == 0;
        const i32 slot =
            isThis ? kThisSlot
                   : kFirstArgumentSlot + 8 * static_cast<i32>(firstParameter + i - (self ? 1 : 0));
        c.module->EmitLoad(Reg::kAcc, 0, Reg::kBp, slot);
        c.module->EmitPush(Reg::kAcc);
        c.module->EmitMoveImmediate64(Reg::kAcc, static_cast<u64>(reinterpret_cast<std::uintptr_t>(
                                                     isThis ? owner : bound[i]->declaredClass)));
        c.module->EmitPush(Reg::kAcc);
    }
    c.module->EmitMoveImmediate64(Reg::kAcc, flags);
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitMoveInteger(Reg::kAcc, static_cast<i64>(bound.size()));
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitMoveInteger(Reg::kAcc, first);
    c.module->EmitPush(Reg::kAcc);
    c.EmitNativeCall(u"__npl_bind_incoming", 3 + 2 * static_cast<u32>(bound.size()));
    u32 r = static_cast<u32>(first);
    for (PLCompiler::Variable* v : bound) {
        if (v->numberPair) {
            c.module->EmitStore(r, 0, Reg::kBp, v->slotOffset);
            c.module->EmitStore(r + 1, 0, Reg::kBp, v->slotOffset + 8);
            r += 2;
            continue;
        }
        c.module->EmitStore(r, 0, Reg::kBp, v->refOffset);
        c.CacheStore(v, r);
        ++r;
    }
    c.EmitExceptionCheck(false);
    c.ResetTemporaries();
    c.ReportPendingError();
    return !c.stopped;
}

// Binds `this` of pair-result code at its pair entry: the slot native that
// answers that entry has already cast the object to the method's class,
// as BindIncoming would, and left it in the slot. The variable borrows it:
// the caller holds it until the call returns (its own reference, or one
// the native made for it, released after the call).
bool BindCastThis(PLCompiler& c, PLCompiler::Variable* self) {
    c.InitializeVariable(self);
    const i32 r = c.AllocTemporary();
    if (r < 0 || c.HasPendingError())
        return false;
    c.module->EmitLoad(static_cast<u32>(r), 0, Reg::kBp, kThisSlot);
    c.module->EmitStore(static_cast<u32>(r), 0, Reg::kBp, self->refOffset);
    c.CacheStore(self, static_cast<u32>(r));
    c.ResetTemporaries();
    c.ReportPendingError();
    return !c.stopped;
}

// Binds an integer object parameter from the machine integer in the
// incoming slot: its own integer takes the Integer that word is the value
// of, as the boxed argument's assignment gives it.
bool BindIntegerObjectWord(PLCompiler& c, PLCompiler::Variable* v, i32 slot) {
    c.InitializeVariable(v, false);
    c.Flush();
    const i32 word = c.AllocTemporary();
    if (word < 0 || c.HasPendingError())
        return false;
    const u32 w = static_cast<u32>(word);
    c.module->EmitLoad(w, 0, Reg::kBp, slot);
    c.EmitUnaryNativeCall(u"__npl_new_integer", w);
    c.module->EmitMove(w, Reg::kAcc);
    const u32 p = static_cast<u32>(c.ScratchPair());
    c.module->EmitMoveImmediate64(
        p, static_cast<u64>(reinterpret_cast<std::uintptr_t>(v->declaredClass)));
    c.module->EmitMove(p + 1, w);
    c.module->EmitPushRange(p, 2);
    c.EmitNativeCall(u"__npl_new_number_from", 2);
    c.module->EmitStore(Reg::kAcc, 0, Reg::kBp, v->refOffset);
    c.CacheStore(v, Reg::kAcc);
    c.Flush();
    c.EmitReleaseReference(w, true);
    c.EmitExceptionCheck(false);
    c.ResetTemporaries();
    c.ReportPendingError();
    return !c.stopped;
}

// Binds parameter p from its incoming slot. An integer or boolean parameter
// takes its argument as the interpreter's variable does (an integer refuses
// a fraction, a boolean takes the truth of anything), so the slot's object
// is taken as of no known class. With `machineIntegers`, a parameter a
// direct call passes as a machine integer (IsMachineIntegerParameter) is
// stored from the slot's word as a 64-bit integer, as the integer the
// boxed argument would have given.
bool BindParameter(PLCompiler& c, PLCompiler::Variable* v, u32 p, PLClass* type, PLClass* untyped,
                   bool machineIntegers) {
    const i32 slot = kFirstArgumentSlot + 8 * static_cast<i32>(p);
    if (machineIntegers && c.IsMachineIntegerParameter(type) && v->integerObject)
        return BindIntegerObjectWord(c, v, slot);
    if (machineIntegers && c.IsMachineIntegerParameter(type)) {
        c.InitializeVariable(v);
        if (!v->linked && !v->isPointer && !v->numberPair) {
            // A load of the variable's width narrows the word as the
            // conversion to its type does: straight into its cache
            // register, written back with the entry's other bindings.
            if (c.CacheLoadFrom(v, Reg::kBp, slot)) {
                c.ReportPendingError();
                return !c.stopped;
            }
            // No register free: the word goes straight to the slot (a store
            // of the slot's width keeps what the narrowing keeps).
            c.Flush();
            c.module->EmitLoad(Reg::kAcc, 0, Reg::kBp, slot);
            c.module->EmitStore(Reg::kAcc, PLCompiler::WidthOfType(v->valueType, false), Reg::kBp,
                                v->slotOffset);
            c.ReportPendingError();
            return !c.stopped;
        }
        PLCompiler::Operand target(&c);
        StatementSupport::ReferVariable(c, target, v, 0);
        c.module->EmitLoad(Reg::kAcc, 0, Reg::kBp, slot);
        Expressions::StoreToPlace(c, target, Reg::kAcc);
        c.FreeOperand(target);
        c.ResetTemporaries();
        c.ReportPendingError();
        return !c.stopped;
    }
    if (v->numberPair)
        return BindTogether(c, nullptr, nullptr, {v}, p);
    u8 pointer = 0;
    const i32 valueType = c.ClassToValueType(type, &pointer);
    const bool integer =
        !pointer && valueType >= PLCompiler::kTypeInt8 && valueType <= PLCompiler::kTypeInt64;
    return BindIncoming(c, v, slot, integer ? nullptr : (type ? type : untyped));
}

// Binds pair parameter p at the pair entry: its value from the incoming
// slot, its form from bit p of the word above the `count` arguments.
bool BindPairWords(PLCompiler& c, PLCompiler::Variable* v, u32 p, u32 count) {
    // Both words are written here, before anything could read them: no
    // fresh 0.0 first.
    const i32 form = c.AllocTemporary();
    if (form < 0 || c.HasPendingError())
        return false;
    const u32 f = static_cast<u32>(form);
    c.module->EmitLoad(f, 0, Reg::kBp, kFirstArgumentSlot + 8 * static_cast<i32>(count));
    if (p != 0)
        c.module->Emit4(ULCZerova2::Op::kSrlImmediate, f, f, p);
    Expressions::EmitRegisterOp(c, ULCZerova2::Op::kAnd, f, Reg::kOne);
    c.module->EmitStore(f, 0, Reg::kBp, v->slotOffset);
    c.module->EmitLoad(f, 0, Reg::kBp, kFirstArgumentSlot + 8 * static_cast<i32>(p));
    c.module->EmitStore(f, 0, Reg::kBp, v->slotOffset + 8);
    c.ResetTemporaries();
    c.ReportPendingError();
    return !c.stopped;
}

// Whether the defining scope is made of the script machine, classes and
// empty namespaces that chain them (the scope of a top-level or class
// body), and nothing with names of its own.
bool ReachesOnlyGlobalsAndClasses(PLObject* scope, PLVirtualMachine* script, u32 depth) {
    if (!scope || scope == script)
        return true;
    if (depth > 32)
        return false;
    if (scope->GetTypeCode() == kTypeClass)
        return true;
    if (scope->GetTypeCode() != kTypeNamespace)
        return false;
    auto* space = static_cast<PLNamespace*>(scope);
    if (space->GetMembers().GetCount() != 0)
        return false;
    return ReachesOnlyGlobalsAndClasses(space->GetFirstParent(), script, depth + 1) &&
           ReachesOnlyGlobalsAndClasses(space->GetSecondParent(), script, depth + 1);
}

// A name for the function table, unique in the module.
SSystem::SString RecordName(PLFunctionPrototype* prototype, u32 serial) {
    SSystem::SString name;
    if (PLClass* owner = prototype->GetOwnerClass()) {
        name += owner->GetName().GetText();
        name += u"::";
    }
    if (PLFunctionObject* function = prototype->GetFunction())
        name += function->GetName().GetText();
    name += u"#";
    const std::string digits = std::to_string(serial);
    name += std::u16string(digits.begin(), digits.end()).c_str();
    return name;
}

}  // namespace

// The one road from the runner's first-call hook into the driver.
struct PLCompileDriverAccess {
    static void OnCall(PLCompileDriver* driver, PLFunctionPrototype* prototype) {
        driver->OnInterpretedCall(prototype);
    }
};

PLCompileDriver::PLCompileDriver(PLVirtualMachine* script, ULCZerova2::StandardVM* machine,
                                 const PLCompileOptions& options)
    : script_(script), machine_(machine), options_(options) {
    if (options_.jit)
        ULCZerova2JIT::InstallNativeCompiler();
    PLBytecodeRunner* runner = AttachBytecodeMachine(script_, machine_);
    runner->SetDropHook([this] { DropSupersededCallers(); });
    if (options_.compileOnFirstCall) {
        runner->SetCallHook([this](PLFunctionPrototype* prototype) {
            PLCompileDriverAccess::OnCall(this, prototype);
        });
    }
}

PLCompileDriver::~PLCompileDriver() {
    // The code goes: nothing may call into it any more.
    if (script_->GetAttachedMachine() == machine_)
        script_->DetachBytecodeMachine();
    for (auto& module : modules_)
        machine_->RemoveModuleWith(machine_->GetAuxContext(), module.get());
    for (PLObject* object : held_)
        PLObject::Release(object);
}

bool PLCompileDriver::IsCompilable(PLFunctionPrototype* prototype) const {
    if (!prototype || prototype->GetNative() || !prototype->GetBody() ||
        prototype->HasCompiledCode() ||
        (prototype->GetFlags() & PLFunctionPrototype::kFlagVariadic))
        return false;
    // The compiled body finds names among its variables, its class and the
    // globals only: a function defined inside another one, which may use
    // that one's locals, stays interpreted.
    return ReachesOnlyGlobalsAndClasses(prototype->GetScope(), script_, 0);
}

u32 PLCompileDriver::GetDirectCallCount() const {
    u32 count = 0;
    for (const auto& module : modules_)
        count += module->GetCallSiteCount();
    return count;
}

void PLCompileDriver::OnInterpretedCall(PLFunctionPrototype* prototype) {
    if (tried_.count(prototype) || !IsCompilable(prototype))
        return;
    if (PLFunctionObject* function = prototype->GetFunction())
        CompileFunction(function);
    else
        CompileBatch({prototype});
}

void PLCompileDriver::DropSupersededCallers() {
    auto gone = [](PLFunctionPrototype* callee) {
        return callee->IsSuperseded() || !callee->HasCompiledCode();
    };
    // Until no code left calls code that went.
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (auto at = directCallees_.begin(); at != directCallees_.end();) {
            PLFunctionPrototype* caller = at->first;
            if (!caller->IsSuperseded() &&
                std::none_of(at->second.begin(), at->second.end(), gone)) {
                ++at;
                continue;
            }
            caller->SetCompiledCode(~u32{0}, ~u32{0});
            caller->SetCompiledPairEntry(0);
            caller->SetCompiledPairResultEntry(0);
            integerEntries_.erase(caller);
            integerResults_.erase(caller);
            pairEntries_.erase(caller);
            at = directCallees_.erase(at);
            dropped = true;
        }
    }
}

std::vector<PLCompileOutcome> PLCompileDriver::CompileFunction(PLFunctionObject* function) {
    std::vector<PLFunctionPrototype*> prototypes;
    for (u32 i = 0; i < function->GetPrototypeCount(); ++i)
        prototypes.push_back(function->GetPrototype(i));
    return CompileBatch(prototypes);
}

bool PLCompileDriver::CompileGlobal(const char16_t* name) {
    PLContext* ctx = script_->GetMainContext();
    PLObject* value = script_->FindMember(ctx, PLName(name));
    PLObject* target = value ? value->Dereference() : nullptr;
    auto* function = target ? nbxCast<PLFunctionObject>(target) : nullptr;
    bool any = false;
    if (function) {
        for (const PLCompileOutcome& outcome : CompileFunction(function))
            any = any || outcome.compiled;
    }
    ctx->ReleaseObject(value);
    return any;
}

PLCompileDriver::BodyCode PLCompileDriver::CompileBody(PLContext* ctx, ExecutableModuleMaker* maker,
                                                       PLFunctionPrototype* prototype,
                                                       const BodyCode* integerResultCode,
                                                       std::vector<std::u16string>& messages,
                                                       u32 numberPairs, bool pairResult,
                                                       std::vector<u32>& integerObjects) {
    BodyCode code;
    code.start = maker->GetCodePosition();
    MessageList listener;
    bool ok = true;
    {
        PLCompiler compiler(ctx, maker);
        compiler.options = options_.compilerOptions;
        compiler.numberPairs = numberPairs >= kPairsForVariables ? 1 : 0;
        compiler.numberPairParameters = numberPairs >= kPairsForParameters ? 1 : 0;
        compiler.integerObjects = integerObjects;
        compiler.errorListener = &listener;
        PLParenthesis* body = prototype->GetBody();
        compiler.sourceNode = body;
        compiler.function.returnClass = prototype->GetReturnClass();
        compiler.function.flags = prototype->GetFlags() & PLCompiler::kFunctionConst;
        compiler.function.function = prototype->GetFunction();
        PLClass* owner = prototype->GetOwnerClass();
        compiler.function.constructor = owner ? owner->GetConstructor() : nullptr;
        compiler.function.staticMethod = owner && !prototype->TakesThis();
        // Pair-result code is no target of the direct calls its body makes
        // of its own prototype.
        compiler.function.prototype = pairResult ? nullptr : prototype;
        compiler.function.codeStart = code.start;
        compiler.function.integerResult = integerResultCode == nullptr;
        compiler.function.pairResult = pairResult;
        if (integerResultCode && integerResultCode->compiled) {
            compiler.function.hasIntegerResultCode = true;
            compiler.function.integerResultStart = integerResultCode->start;
            compiler.function.integerResultIntegerEntry = integerResultCode->integerEntry;
            compiler.function.integerResultPairEntry = integerResultCode->pairEntry;
        }
        compiler.findIntegerEntry = [this](PLFunctionPrototype* callee, u32& offset, u32& segment) {
            auto at = integerEntries_.find(callee);
            if (at == integerEntries_.end())
                return false;
            offset = at->second.first;
            segment = at->second.second;
            return true;
        };
        compiler.findIntegerResult = [this](PLFunctionPrototype* callee, u32& start,
                                            u32& integerEntry, u32& segment) {
            auto at = integerResults_.find(callee);
            if (at == integerResults_.end())
                return false;
            start = at->second[0];
            integerEntry = at->second[1];
            segment = at->second[2];
            return true;
        };
        compiler.findPairEntry = [this](PLFunctionPrototype* callee, bool integerResult,
                                        u32& entry) {
            auto at = pairEntries_.find(callee);
            if (at == pairEntries_.end())
                return false;
            entry = integerResult ? at->second.second : at->second.first;
            return entry != 0;
        };
        ctx->SetCurrentPosition(body, body->GetPosition());
        maker->AddSourcePosition(code.start, body, body->GetPosition());
        // bp and tp pushed as a pair, bp = sp, the frame reserved once
        // its size is known.
        maker->EmitPushRange(Reg::kBp, 2);
        maker->EmitMove(Reg::kBp, Reg::kSp);
        const u32 reserve = maker->EmitAddSp(0);
        u32 integerReserve = 0;
        u32 pairReserve = 0;
        compiler.PushScope();
        const bool bindsThis = prototype->TakesThis();
        // `this` and the number parameters that come first are bound in
        // one call when there are two or more of them.
        const u32 parameterCount = prototype->GetParameterCount();
        u32 leadingNumbers = 0;
        while (leadingNumbers < parameterCount &&
               IsNumberParameter(compiler, prototype->GetParameterType(leadingNumbers)))
            ++leadingNumbers;
        if (bindsThis)
            compiler.thisVariable = compiler.DeclareVariable(SSystem::SString(u"this"), owner);
        const bool thisTogether = bindsThis && IsObjectThis(compiler, compiler.thisVariable);
        // Pair-result code is entered with `this` cast already: only a
        // method whose `this` is an object has some.
        if (pairResult && !thisTogether)
            compiler.stopped = 1;
        // Its caller holds that object for the whole call (see
        // BindCastThis): the code borrows it. (Pair-result code is entered
        // only at its pair entry.)
        if (pairResult && thisTogether)
            compiler.BorrowVariable(compiler.thisVariable);
        const bool together =
            leadingNumbers > 0 && (thisTogether || (!bindsThis && leadingNumbers > 1));
        code.jointBinding = together;
        if (bindsThis && !together)
            ok = BindIncoming(compiler, compiler.thisVariable, kThisSlot, owner);
        PLClass* untyped = ctx->GetCachedClass(kCacheVar);
        std::vector<PLCompiler::Variable*> parameters;
        bool anyMachineInteger = false;
        for (u32 p = 0; ok && p < parameterCount; ++p) {
            PLClass* type = prototype->GetParameterType(p);
            const bool pair = compiler.numberPairParameters && IsNumberParameter(compiler, type);
            PLCompiler::Variable* v =
                compiler.DeclareVariable(*prototype->GetParameterName(p), type ? type : untyped,
                                         pair, PLCompiler::kParameterDeclaration + p);
            if (v)
                v->parameter = 1;
            parameters.push_back(v);
            anyMachineInteger = anyMachineInteger || compiler.IsMachineIntegerParameter(type);
            if (!together || p >= leadingNumbers)
                ok = v && BindParameter(compiler, v, p, type, untyped, false);
            else if (p + 1 == leadingNumbers)
                ok = BindTogether(compiler, bindsThis ? compiler.thisVariable : nullptr, owner,
                                  parameters);
        }
        bool anyPair = false;
        for (const PLCompiler::Variable* v : parameters)
            anyPair = anyPair || (v && v->numberPair);
        // A second entry for direct calls that pass the integer
        // parameters as machine integers: the same frame, bound from
        // those words; both roads meet at the body. With no third entry
        // the body starts from the cache entries both leave alike.
        if (ok && anyMachineInteger) {
            PLCompiler::CacheState boxedEnd;
            compiler.CacheFlush(true);
            compiler.SaveCacheState(boxedEnd);
            compiler.CacheClear();
            const u32 toBody = maker->EmitJump(0);
            compiler.function.integerEntry = maker->GetCodePosition();
            maker->EmitPushRange(Reg::kBp, 2);
            maker->EmitMove(Reg::kBp, Reg::kSp);
            integerReserve = maker->EmitAddSp(0);
            if (together) {
                const std::vector<PLCompiler::Variable*> numbers(
                    parameters.begin(), parameters.begin() + leadingNumbers);
                ok = BindTogether(compiler, bindsThis ? compiler.thisVariable : nullptr, owner,
                                  numbers);
            } else if (bindsThis) {
                ok = BindIncoming(compiler, compiler.thisVariable, kThisSlot, owner);
            }
            for (u32 p = together ? leadingNumbers : 0; ok && p < parameters.size(); ++p)
                ok = BindParameter(compiler, parameters[p], p, prototype->GetParameterType(p),
                                   untyped, true);
            compiler.CacheFlush(true);
            if (anyPair)
                compiler.CacheClear();
            else
                compiler.CacheKeepCommon(boxedEnd);
            maker->PatchJump(toBody, maker->GetCodePosition());
        }
        // A third entry for direct calls that pass the number parameters as
        // pairs and the integer parameters as machine integers.
        if (ok && anyPair) {
            compiler.Flush();
            const u32 toBody = maker->EmitJump(0);
            compiler.function.pairEntry = maker->GetCodePosition();
            maker->EmitPushRange(Reg::kBp, 2);
            maker->EmitMove(Reg::kBp, Reg::kSp);
            pairReserve = maker->EmitAddSp(0);
            if (bindsThis && pairResult)
                ok = BindCastThis(compiler, compiler.thisVariable);
            else if (bindsThis)
                ok = BindIncoming(compiler, compiler.thisVariable, kThisSlot, owner);
            for (u32 p = 0; ok && p < parameters.size(); ++p) {
                if (parameters[p]->numberPair)
                    ok = BindPairWords(compiler, parameters[p], p,
                                       static_cast<u32>(parameters.size()));
                else
                    ok = BindParameter(compiler, parameters[p], p, prototype->GetParameterType(p),
                                       untyped, true);
            }
            compiler.Flush();
            maker->PatchJump(toBody, maker->GetCodePosition());
        }
        if (ok) {
            PLCodeStream stream(body);
            compiler.CompileStatements(stream);
            // Integer-result code must never fall off its end (that returns
            // null): its last statement is a return.
            if ((compiler.function.integerResult || compiler.function.pairResult) &&
                !compiler.function.endsInReturn)
                compiler.stopped = 1;
            // A body that falls off its end returns null. Stopped code is
            // never run (and its scopes may be gone from under the cache).
            if (!compiler.stopped) {
                compiler.Flush();
                maker->EmitMove(Reg::kAcc, Reg::kZero);
                compiler.EmitReturnPath(Reg::kAcc);
            }
            compiler.ReportPendingError();
        }
        maker->PatchWord(reserve, static_cast<u32>(-static_cast<i32>(compiler.frameSize)));
        if (compiler.function.integerEntry)
            maker->PatchWord(integerReserve,
                             static_cast<u32>(-static_cast<i32>(compiler.frameSize)));
        if (compiler.function.pairEntry)
            maker->PatchWord(pairReserve, static_cast<u32>(-static_cast<i32>(compiler.frameSize)));
        code.integerEntry = compiler.function.integerEntry;
        code.pairEntry = compiler.function.pairEntry;
        code.pairEntryCalls = compiler.pairEntryCalls;
        code.memberPairReads = compiler.memberPairReads;
        code.pairSlotCalls = compiler.pairSlotCalls;
        code.pairResultCalls = compiler.pairResultCalls;
        code.virtualTargets = std::move(compiler.virtualTargets);
        code.directCallees = std::move(compiler.directCallees);
        code.calledPrototypes = std::move(compiler.calledPrototypes);
        code.bakedObjects = std::move(compiler.bakedObjects);
        code.stopped = compiler.stopped != 0;
        code.numberPairsRefused = compiler.numberPairsRefused != 0;
        code.keepsNumberPairs = compiler.numberPairsDeclared != 0;
        code.keepsIntegerObjects = compiler.integerObjectsDeclared != 0;
        // Integer variables whose objects the code handed on as copies: the
        // body is compiled again with them as integer objects.
        const size_t known = integerObjects.size();
        for (u32 declaration : compiler.handedOnIntegers) {
            if (!std::binary_search(integerObjects.begin(), integerObjects.begin() + known,
                                    declaration))
                integerObjects.push_back(declaration);
        }
        std::sort(integerObjects.begin(), integerObjects.end());
        integerObjects.erase(std::unique(integerObjects.begin(), integerObjects.end()),
                             integerObjects.end());
        code.integerObjectsRefused = integerObjects.size() > known;
        for (const PLCompiler::Variable* v : parameters)
            code.keepsNumberPairParameters = code.keepsNumberPairParameters || (v && v->numberPair);
        code.compiled = ok && !compiler.stopped && listener.messages.empty() &&
                        compiler.handedOnIntegers.empty();
    }
    ctx->ClearException();
    messages = std::move(listener.messages);
    return code;
}

PLCompileDriver::BodyCode PLCompileDriver::CompileBodyOnce(
    PLContext* ctx, ExecutableModuleMaker* maker, PLFunctionPrototype* prototype,
    const BodyCode* integerResultCode, std::vector<std::u16string>& messages, bool pairResult) {
    // Each level again while its compilation finds integer variables to
    // keep as integer objects (at least one more each time); a level's
    // code keeps only those its own compilations found.
    auto compile = [&](u32 level) {
        std::vector<u32> integerObjects;
        for (;;) {
            BodyCode code = CompileBody(ctx, maker, prototype, integerResultCode, messages, level,
                                        pairResult, integerObjects);
            if (!code.integerObjectsRefused)
                return code;
            messages.clear();
        }
    };
    if (options_.numberPairs) {
        bool numberParameter = false;
        for (u32 p = 0; p < prototype->GetParameterCount(); ++p)
            numberParameter =
                numberParameter || IsNumberClassOf(ctx, prototype->GetParameterType(p));
        for (u32 level = numberParameter ? kPairsForParameters : kPairsForVariables;
             level >= kPairsForVariables; --level) {
            BodyCode code = compile(level);
            if (!code.numberPairsRefused)
                return code;
            messages.clear();
        }
    }
    return compile(kNoPairs);
}

std::vector<PLCompileOutcome> PLCompileDriver::CompileBatch(
    const std::vector<PLFunctionPrototype*>& requested) {
    // The requested prototypes, then the methods their calls join.
    std::vector<PLFunctionPrototype*> prototypes = requested;
    std::vector<PLCompileOutcome> outcomes(prototypes.size());
    auto maker = std::make_unique<ExecutableModuleMaker>();
    // A context of its own: errors are raised into it and its position
    // follows the compilation.
    auto* ctx = new PLContext(script_, nullptr);
    std::vector<std::pair<PLFunctionPrototype*, u32>> made;  // prototype, code offset
    std::vector<std::pair<PLFunctionPrototype*, u32>> madeIntegerEntries;
    std::vector<std::pair<PLFunctionPrototype*, std::pair<u32, u32>>> madePairEntries;
    std::vector<std::pair<PLFunctionPrototype*, BodyCode>> madeIntegerResults;
    u32 jointBindings = 0;
    u32 numberPairBodies = 0;
    u32 integerObjectBodies = 0;
    u32 numberPairParameterBodies = 0;
    u32 pairEntryCalls = 0;
    u32 memberPairReads = 0;
    u32 pairSlotCalls = 0;
    u32 pairResultCalls = 0;
    std::vector<std::pair<PLFunctionPrototype*, u32>> madePairResults;
    std::vector<std::pair<PLFunctionPrototype*, std::vector<PLFunctionPrototype*>>> madeCallees;
    std::vector<PLObject*> heldNow;
    std::vector<PLFunctionPrototype*> namedNow;
    for (size_t i = 0; i < prototypes.size(); ++i) {
        PLFunctionPrototype* prototype = prototypes[i];
        outcomes.resize(prototypes.size());
        PLCompileOutcome& outcome = outcomes[i];
        outcome.prototype = prototype;
        if (!IsCompilable(prototype) || tried_.count(prototype))
            continue;
        tried_.insert(prototype);
        // First the integer-result code, for a function of no declared
        // class whose every return gives a machine integer: direct calls
        // (its own among them) take the result unboxed. Code that stops
        // stays in the image, unreachable.
        BodyCode integerResult;
        PLClass* returnClass = prototype->GetReturnClass();
        if (!returnClass || returnClass == ctx->GetCachedClass(kCacheVar)) {
            std::vector<std::u16string> dropped;
            integerResult = CompileBodyOnce(ctx, maker.get(), prototype, nullptr, dropped);
        }
        BodyCode code =
            CompileBodyOnce(ctx, maker.get(), prototype, &integerResult, outcome.messages);
        outcome.stopped = code.stopped;
        if (!code.compiled)
            continue;  // its code stays in the image, unreachable
        // Then, for a function of a number class that takes its number
        // parameters as pairs, the pair-result code: a virtual call that
        // passes pairs enters it at its pair entry and takes the result as
        // a pair. Code that stops stays in the image, unreachable.
        BodyCode pairResult;
        if (code.pairEntry && IsNumberClassOf(ctx, returnClass)) {
            std::vector<std::u16string> dropped;
            pairResult =
                CompileBodyOnce(ctx, maker.get(), prototype, &integerResult, dropped, true);
            if (!pairResult.compiled)
                pairResult.pairEntry = 0;
        }
        // The function's record covers its integer-result code too.
        const u32 first = integerResult.compiled ? integerResult.start : code.start;
        ExecutableModule::FunctionRecord record;
        record.name = RecordName(prototype, nameCounter_++);
        record.flags = ExecutableModule::kFunctionNative;
        record.codeOffset = first;
        record.codeSize = maker->GetCodePosition() - first;
        maker->SetFunction(std::move(record));
        made.emplace_back(prototype, code.start);
        {
            std::vector<PLFunctionPrototype*> callees = code.directCallees;
            std::vector<PLFunctionPrototype*> named = code.calledPrototypes;
            for (const BodyCode* other : {&integerResult, &pairResult}) {
                if (!other->compiled)
                    continue;
                callees.insert(callees.end(), other->directCallees.begin(),
                               other->directCallees.end());
                named.insert(named.end(), other->calledPrototypes.begin(),
                             other->calledPrototypes.end());
                named.insert(named.end(), other->virtualTargets.begin(),
                             other->virtualTargets.end());
                heldNow.insert(heldNow.end(), other->bakedObjects.begin(),
                               other->bakedObjects.end());
            }
            heldNow.insert(heldNow.end(), code.bakedObjects.begin(), code.bakedObjects.end());
            named.insert(named.end(), callees.begin(), callees.end());
            named.insert(named.end(), code.virtualTargets.begin(), code.virtualTargets.end());
            for (PLFunctionPrototype* callee : named) {
                namedNow.push_back(callee);
                heldNow.push_back(callee->GetFunction());
            }
            madeCallees.emplace_back(prototype, std::move(callees));
        }
        jointBindings += code.jointBinding ? 1 : 0;
        numberPairParameterBodies += code.keepsNumberPairParameters ? 1 : 0;
        pairEntryCalls +=
            code.pairEntryCalls + (integerResult.compiled ? integerResult.pairEntryCalls : 0);
        memberPairReads +=
            code.memberPairReads + (integerResult.compiled ? integerResult.memberPairReads : 0);
        pairSlotCalls +=
            code.pairSlotCalls + (integerResult.compiled ? integerResult.pairSlotCalls : 0);
        pairResultCalls += code.pairResultCalls;
        if (pairResult.pairEntry)
            madePairResults.emplace_back(prototype, pairResult.pairEntry);
        numberPairBodies += code.keepsNumberPairs ? 1 : 0;
        integerObjectBodies += code.keepsIntegerObjects ? 1 : 0;
        if (code.integerEntry)
            madeIntegerEntries.emplace_back(prototype, code.integerEntry);
        if (code.pairEntry || integerResult.pairEntry)
            madePairEntries.emplace_back(
                prototype, std::make_pair(code.pairEntry,
                                          integerResult.compiled ? integerResult.pairEntry : 0u));
        if (integerResult.compiled)
            madeIntegerResults.emplace_back(prototype, integerResult);
        outcome.compiled = true;
        for (PLFunctionPrototype* target : code.virtualTargets) {
            PLFunctionObject* function = target->GetFunction();
            for (u32 k = 0; function && k < function->GetPrototypeCount(); ++k) {
                PLFunctionPrototype* overload = function->GetPrototype(k);
                if (IsCompilable(overload) && !tried_.count(overload) &&
                    std::find(prototypes.begin(), prototypes.end(), overload) == prototypes.end())
                    prototypes.push_back(overload);
            }
        }
    }
    outcomes.resize(requested.size());
    ctx->SetCurrentPosition(nullptr, 0);
    delete ctx;
    if (made.empty())
        return outcomes;
    if (machine_->AddModuleWith(machine_->GetAuxContext(), maker.get(), -1) != nullptr) {
        for (PLCompileOutcome& outcome : outcomes)
            outcome.compiled = false;
        return outcomes;
    }
    if (options_.jit)
        maker->CompileNative(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    const u32 segment = maker->codeImage.handle;
    // What the code runs and names stays while it may run.
    for (const auto& [prototype, offset] : made) {
        prototype->SetCompiledCode(offset, segment);
        prototype->Pin();
    }
    for (PLFunctionPrototype* named : namedNow)
        named->Pin();
    for (const auto& [prototype, offset] : madeIntegerEntries)
        integerEntries_[prototype] = {offset, segment};
    for (const auto& [prototype, entries] : madePairEntries) {
        pairEntries_[prototype] = entries;
        prototype->SetCompiledPairEntry(entries.first);
    }
    for (const auto& [prototype, code] : madeIntegerResults)
        integerResults_[prototype] = {code.start, code.integerEntry, segment};
    for (const auto& [prototype, entry] : madePairResults)
        prototype->SetCompiledPairResultEntry(entry);
    for (auto& [prototype, callees] : madeCallees)
        directCallees_[prototype] = std::move(callees);
    for (PLObject* object : heldNow) {
        if (object && held_.insert(object).second)
            object->AddRef();
    }
    pairResultBodies_ += static_cast<u32>(madePairResults.size());
    pairResultCalls_ += pairResultCalls;
    compiledCount_ += static_cast<u32>(made.size());
    jointBindings_ += jointBindings;
    numberPairBodies_ += numberPairBodies;
    integerObjectBodies_ += integerObjectBodies;
    numberPairParameterBodies_ += numberPairParameterBodies;
    pairEntryCalls_ += pairEntryCalls;
    memberPairReads_ += memberPairReads;
    pairSlotCalls_ += pairSlotCalls;
    modules_.push_back(std::move(maker));
    return outcomes;
}

}  // namespace Pellion
