#include "script/compiler/runtime/bytecode_runner.h"

#include <cstdint>
#include <string>
#include <vector>

#include "script/class/function_prototype.h"
#include "script/compiler/maker_positions.h"
#include "script/compiler/runtime/frame_unwind.h"
#include "script/compiler/runtime/native_words.h"
#include "script/compiler/runtime/pointer_mapper.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/core/context.h"
#include "script/core/nesting_guard.h"
#include "script/machine/virtual_machine.h"
#include "vm/machine/standard_vm.h"
#include "vm/machine/thread_object.h"

namespace Pellion {

using ULCZerova2Processor::Context;

PLBytecodeRunner::PLBytecodeRunner(PLVirtualMachine* script, ULCZerova2::StandardVM* machine)
    : script_(script), machine_(machine) {
    lookup_ = [machine](PLCode*& node, u32& index, u32 codeOffset, u32 codeSegment) {
        return FindMakerPosition(machine, node, index, codeOffset, codeSegment);
    };
    accessLookup_ = [machine](u32 codeOffset, u32 codeSegment,
                              ULCZerova2::ExecutableModuleMaker::AccessSite& out,
                              std::vector<u32>& owned) {
        return FindMakerAccessSite(machine, codeOffset, codeSegment, out, owned);
    };
    RegisterRuntimeNatives();
    machine_->exceptionHandler = script_;
}

PLBytecodeRunner::~PLBytecodeRunner() {
    Detach();
}

void PLBytecodeRunner::Detach() {
    if (machine_ && machine_->exceptionHandler == script_)
        machine_->exceptionHandler = nullptr;
}

ULCZerova2::ThreadObject* PLBytecodeRunner::TakeProcessorContext(PLContext* ctx, bool& own) {
    // The context's own processor context when this runner made it and no
    // call runs on it now; a pooled one for a nested call. Only the
    // thread that runs `ctx` reads and changes these marks: no lock.
    ULCZerova2::ThreadObject* thread = nullptr;
    if (ctx->GetProcessorContextOwner() == this)
        thread = static_cast<ULCZerova2::ThreadObject*>(ctx->GetProcessorContext());
    own = !thread || !ctx->IsProcessorContextBusy();
    if (!thread || !own) {
        // Made inside the stop-the-world barrier: attaching registers it.
        ULCZerova2::ThreadObject* made = machine_->TakePooledContext();
        if (!made)
            return nullptr;
        if (own) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                made_.insert(made);
            }
            ctx->SetProcessorContext(made, this);
        }
        thread = made;
    }
    thread->context.plContext = ctx;
    // Natives run inside the dispatch loop: the runtime natives of compiled
    // code need nothing of the shell's.
    thread->context.nativesInLoop = 1;
    if (own)
        ctx->SetProcessorContextBusy(true);
    return thread;
}

void PLBytecodeRunner::ReturnProcessorContext(PLContext* ctx, ULCZerova2::ThreadObject* thread,
                                              bool own) {
    if (own) {
        ctx->SetProcessorContextBusy(false);
        return;
    }
    thread->context.plContext = nullptr;
    machine_->ReturnPooledContext(thread);
}

void PLBytecodeRunner::ReleaseProcessorContext(PLContext* ctx) {
    auto* thread = static_cast<ULCZerova2::ThreadObject*>(ctx->GetProcessorContext());
    const bool ours = ctx->GetProcessorContextOwner() == this;
    ctx->SetProcessorContext(nullptr);
    if (!thread || !ours)
        return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!made_.erase(thread))
            return;
    }
    thread->context.plContext = nullptr;
    machine_->ReturnPooledContext(thread);
}

void PLBytecodeRunner::PrepareInterpretedCall(PLFunctionPrototype* prototype) {
    if (callHook_)
        callHook_(prototype);
}

bool PLBytecodeRunner::FindCompiledPosition(PLCode*& node, u32& index, u32 codeOffset,
                                            u32 codeSegment) {
    return lookup_ && lookup_(node, index, codeOffset, codeSegment);
}

PointerRefusal PLBytecodeRunner::RefuseFault(Context& c, u32 codeOffset) {
    ULCZerova2::ExecutableModuleMaker::AccessSite site = {};
    std::vector<u32> owned;
    if (!accessLookup_ || !accessLookup_(codeOffset, c.IpHandle(), site, owned) || site.base > 255)
        return {};
    const u64 address = c.r[site.base] + static_cast<u64>(i64{site.displacement});
    u32 length = 0;
    if (PLPointerMapper* mapper = FindPointerMapper(machine_, address))
        length = mapper->GetLength();
    const PointerRefusal refusal = RefuseAccess(site.kind, static_cast<u32>(address), length);
    // The fault left the temporaries as they were: the references the code
    // held in them go as a return path there would release them.
    for (u32 entry : owned) {
        const u64 word = c.r[entry & 0xFF];
        if (entry & ULCZerova2::ExecutableModuleMaker::kOwnedObject) {
            if (PLContext* ctx = c.plContext)
                ctx->ReleaseObject(NativeWords::Object(word));
        } else {
            ReleaseScriptPointer(&c, word);
        }
    }
    return refusal;
}

PLObject* PLBytecodeRunner::RunCompiled(PLContext* ctx, PLFunctionPrototype* prototype,
                                        PLObject* thisObject, PLObject** arguments, u32 count) {
    bool own = true;
    ULCZerova2::ThreadObject* thread = TakeProcessorContext(ctx, own);
    if (!thread) {
        ctx->RaiseError(u"コンパイル済みの関数は実行できません");
        return nullptr;
    }
    Context& c = thread->context;
    // `this` and the arguments as words: on the stack for the usual few.
    constexpr u32 kFixedWords = 16;
    u64 fixedWords[kFixedWords];
    std::vector<u64> spill;
    u64* words = fixedWords;
    if (count + 1 > kFixedWords) {
        spill.resize(count + 1);
        words = spill.data();
    }
    words[0] = reinterpret_cast<std::uintptr_t>(thisObject);
    for (u32 i = 0; i < count; ++i)
        words[i + 1] = reinterpret_cast<std::uintptr_t>(arguments[i]);
    // The frame registers of a call that failed are not unwound by the
    // machine: they come back as they were before it.
    const u64 saved[4] = {c.r[ULCZerova2Processor::kRegSp], c.r[ULCZerova2Processor::kRegBp],
                          c.r[ULCZerova2Processor::kRegTp], c.r[ULCZerova2Processor::kRegYp]};
    c.r[ULCZerova2Processor::kRegYp] = 0;
    // The caller's current `this`, which code without a `this` inherits.
    const u64 savedThisWord = c.r[ULCZerova2::Reg::kCurrentThis];
    PLObject* callerThis = ctx->GetThis();
    PLObject::AddRef(callerThis);
    c.r[ULCZerova2::Reg::kCurrentThis] = reinterpret_cast<std::uintptr_t>(callerThis);
    // Direct calls of compiled code count the thread's call depth in a
    // register; with a step budget every call takes the road that spends
    // a step (a limit of 0).
    c.r[ULCZerova2::Reg::kCallDepth] = PLNestingGuard::CurrentCallDepth();
    c.r[ULCZerova2::Reg::kCallLimit] =
        ctx->GetStepBudget() != 0 || ctx->IsStepBudgetSpent() ? 0 : PLNestingGuard::kMaxCallDepth;
    PLNestingGuard::DirectCallScope directCalls(&c.r[ULCZerova2::Reg::kCallDepth],
                                                &c.r[ULCZerova2::Reg::kCallLimit]);
    c.r[ULCZerova2::Reg::kPendingException] = ctx->HasPendingException() ? 1 : 0;
    // Room above the call's frame for every slot a native may read, so that
    // the natives the code calls read their arguments in place rather than
    // from a padded copy (they come back with SP below).
    void* headroom = nullptr;
    (void)thread->AllocateStack(&headroom, static_cast<int>(ULCZerova2::kNativeArgumentSlots));
    const u32* position = prototype->GetCompiledCode();
    PLObject* result = nullptr;
    if (const char16_t* m =
            thread->Call(position[0], position[1], words, static_cast<int>(count + 1))) {
        std::u16string message(m);
        const char16_t* exceptionClass = nullptr;
        // The failing instruction lies just below IP.
        const u32 failedAt = c.IpOffset() - 1;
        // A fault reaching through a script pointer is the interpreter's
        // refusal of that access, told in its words.
        if (c.LoadState() &
            (ULCZerova2Processor::kStateReadFault | ULCZerova2Processor::kStateWriteFault)) {
            const PointerRefusal refusal = RefuseFault(c, failedAt);
            if (refusal.message) {
                message = refusal.message;
                exceptionClass = refusal.exceptionClass;
            }
        }
        PLVirtualMachine::CompiledPosition where = {};
        if (!ctx->HasPendingException() &&
            script_->FindCompiledPosition(where, failedAt, c.IpHandle()))
            ctx->SetCurrentPosition(where.node, where.index);
        // The failing function's frame goes first and the exception is
        // raised as its own run would raise it; the direct callers' frames
        // follow, as their returns would release them.
        ULCZerova2::StandardVM* machine = machine_;
        (void)ReleaseDirectCallFrames(
            &c,
            [machine](u64 returnAddress, i32& savedAt, std::vector<u32>& owned) {
                ULCZerova2::ExecutableModuleMaker::CallSite site = {};
                if (!FindMakerCallSite(machine, static_cast<u32>(returnAddress),
                                       static_cast<u32>(returnAddress >> 32), site, owned))
                    return false;
                savedAt = site.savedAt;
                return true;
            },
            [&] { ctx->RaiseError(message.c_str(), exceptionClass); });
    } else {
        result = reinterpret_cast<PLObject*>(
            static_cast<std::uintptr_t>(c.r[ULCZerova2Processor::kRegAcc]));
    }
    c.r[ULCZerova2Processor::kRegSp] = saved[0];
    c.r[ULCZerova2Processor::kRegBp] = saved[1];
    c.r[ULCZerova2Processor::kRegTp] = saved[2];
    c.r[ULCZerova2Processor::kRegYp] = saved[3];
    // As the interpreter's frames end: a call with a `this` leaves its
    // caller the `this` of the caller's own frames; one without leaves the
    // inherited one unless a call with a `this` returned into it.
    const bool inherited = !thisObject && c.r[ULCZerova2::Reg::kCurrentThis] != 0;
    ctx->SetCurrentThis(inherited ? callerThis : nullptr);
    ctx->ReleaseObject(callerThis);
    c.r[ULCZerova2::Reg::kCurrentThis] = savedThisWord;
    ReturnProcessorContext(ctx, thread, own);
    return result;
}

PLBytecodeRunner* AttachBytecodeMachine(PLVirtualMachine* script, ULCZerova2::StandardVM* machine) {
    auto* runner = new PLBytecodeRunner(script, machine);
    script->AttachBytecodeMachine(machine, runner);
    return runner;
}

}  // namespace Pellion
