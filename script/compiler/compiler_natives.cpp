// How compiled code calls the runtime natives: arguments are 64-bit words
// pushed before a syscall naming the native, removed by the caller, the
// result in acc. Also the check for a pending script exception after such a
// call and the return path that leaves the function.
#include <cstdint>
#include <string_view>

#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/runtime/releasing_works.h"

namespace Pellion {

namespace {

using ULCZerova2::Reg::kAcc;
using ULCZerova2::Reg::kBp;
using ULCZerova2::Reg::kFirstTemporary;
using ULCZerova2::Reg::kSp;
using ULCZerova2::Reg::kZero;

// The natives that may run script code with the compiled caller's current
// `this` (see CompiledCallThis).
bool HandsOnCurrentThis(const char16_t* name) {
    static const char16_t* const kNames[] = {
        u"__npl_call_function_proto",     u"__npl_call_function_virtual",
        u"__npl_call_function_obj",       u"__npl_call_function_named",
        u"__npl_call_superseded",         u"__npl_call_function_slot",
        u"__npl_call_function_pair_slot", u"__npl_new_Object"};
    for (const char16_t* known : kNames) {
        if (std::u16string_view(known) == name)
            return true;
    }
    return false;
}

}  // namespace

void PLCompiler::EmitNativeCall(const char16_t* name, u32 words) {
    // A const method's `this` is const for what the native runs: the mark
    // tells it so while it runs (its own `this` word is set).
    const bool constThis =
        thisVariable && (function.flags & kFunctionConst) && HandsOnCurrentThis(name);
    if (constThis)
        module->EmitMove(ULCZerova2::Reg::kCurrentThis, ULCZerova2::Reg::kOne);
    module->EmitSyscall(name);
    if (constThis)
        module->EmitMove(ULCZerova2::Reg::kCurrentThis, kZero);
    if (words)
        module->EmitAddSp(static_cast<i32>(words * 8));
}

void PLCompiler::EmitUnaryNativeCall(const char16_t* name, u32 r) {
    module->EmitPush(r);
    EmitNativeCall(name, 1);
}

void PLCompiler::EmitReleaseReference(u32 r, bool isObject) {
    const u32 n = static_cast<u32>(temporaries.count);
    if (n)
        module->EmitPushRange(kFirstTemporary, n);
    EmitUnaryNativeCall(isObject ? u"__npl_release_ref" : u"__npl_release_ptr_ref", r);
    if (n)
        module->Emit3(ULCZerova2::Op::kPopRange, kFirstTemporary, n);
}

bool PLCompiler::EmitReleasingNativeCall(const char16_t* name,
                                         std::initializer_list<NativeWord> words, i32 releaseFirst,
                                         i32 releaseSecond) {
    const i32 work = ReleasingWorkIndex(name);
    if (work < 0)
        return false;
    for (auto word = words.end(); word != words.begin();) {
        --word;
        if (word->immediate) {
            module->EmitMoveImmediate64(kAcc, word->value);
            module->EmitPush(kAcc);
        } else {
            module->EmitPush(static_cast<u32>(word->value));
        }
    }
    module->EmitPush(releaseSecond >= 0 ? static_cast<u32>(releaseSecond) : kZero);
    module->EmitPush(releaseFirst >= 0 ? static_cast<u32>(releaseFirst) : kZero);
    module->EmitMoveInteger(kAcc, work);
    module->EmitPush(kAcc);
    EmitNativeCall(u"__npl_operate_releasing",
                   static_cast<u32>(words.size()) + kReleasingWordCount);
    return true;
}

void PLCompiler::EmitPushSourcePosition() {
    const u32 p = static_cast<u32>(ScratchPair());
    module->EmitMoveImmediate64(p, static_cast<u64>(reinterpret_cast<std::uintptr_t>(sourceNode)));
    module->EmitMoveInteger(p + 1, sourceIndex);
    module->EmitPushRange(p, 2);
}

void PLCompiler::EmitExceptionCheck(bool afterScriptCall) {
    // The natives leave the exception's flag in its register.
    const u32 noException =
        module->EmitForwardConditionalNotJump(ULCZerova2::Reg::kPendingException);
    if (!afterScriptCall && sourceNode) {
        EmitPushSourcePosition();
        EmitNativeCall(u"__npl_set_exception_position", 2);
        if (function.convertingReturn)
            EmitNativeCall(u"__npl_mark_error_at_call", 0);
    } else if (afterScriptCall && sourceNode) {
        // A callee's failed return conversion is this call's error.
        EmitPushSourcePosition();
        EmitNativeCall(u"__npl_move_error_to_call", 2);
    }
    module->EmitMove(kAcc, kZero);
    EmitReturnPath(kAcc);
    module->PatchJump(noException, module->GetCodePosition());
}

void PLCompiler::SaveCacheState(CacheState& out) const {
    for (u32 i = 0; i < kCacheEntries; ++i)
        out.entries[i] = cache[i];
    out.clock = cacheClock;
    out.temporaries = temporaries;
}

void PLCompiler::RestoreCacheState(const CacheState& state) {
    RestoreCacheEntries(state);
    temporaries = state.temporaries;
}

void PLCompiler::RestoreCacheEntries(const CacheState& state) {
    for (u32 i = 0; i < kCacheEntries; ++i)
        cache[i] = state.entries[i];
    cacheClock = state.clock;
}

void PLCompiler::EmitReturnPath(u32 valueRegister, i32 formRegister) {
    // The code after the path is compiled as if the path were not there.
    CacheState saved;
    SaveCacheState(saved);
    const u32 begin = module->GetCodePosition();
    const size_t natives = module->nativeReferences.size();
    if (formRegister >= 0)
        module->EmitPush(static_cast<u32>(formRegister));
    module->EmitPush(valueRegister);
    // References owned by live operands: each one's copy among the pushed
    // temporaries (push r16, n puts r(16 + i) at sp + 8i). Nothing else of
    // the temporaries is needed past the return, so they are pushed only
    // when such a reference is among them, and dropped afterwards.
    auto ownedTemporary = [this](const Operand* op) {
        const bool holdsRegister = op->inRegister || (op->isReference && !op->isVariable);
        const i32 owned = op->ownedRegister;
        return holdsRegister && owned >= static_cast<i32>(kFirstTemporary) &&
               owned < temporaries.count + static_cast<i32>(kFirstTemporary);
    };
    bool anyOwned = false;
    for (const Operand* op = liveOperands; op && !anyOwned; op = op->next)
        anyOwned = ownedTemporary(op);
    TemporaryState inUse = temporaries;
    if (anyOwned)
        SaveTemporaries(inUse);
    else
        ResetTemporaries();

    CacheFlush(true);
    for (const Operand* op = liveOperands; anyOwned && op; op = op->next) {
        const i32 owned = op->ownedRegister;
        if (!op->inRegister && !(op->isReference && !op->isVariable))
            continue;
        if (owned < static_cast<i32>(kFirstTemporary) ||
            owned >= inUse.count + static_cast<i32>(kFirstTemporary))
            continue;
        module->EmitLoad(kAcc, 0, kSp, (owned - static_cast<i32>(kFirstTemporary)) * 8);
        EmitUnaryNativeCall(op->ownedIsObject ? u"__npl_release_ref" : u"__npl_release_ptr_ref",
                            kAcc);
    }
    CacheReload();

    ReleaseAllVariables();
    if (module->nativeReferences.size() == natives && module->DiscardCodeFrom(begin)) {
        // Nothing to release: what was saved, stored and reloaded for the
        // releases goes, and the value moves to acc.
        temporaries = inUse;
        if (formRegister >= 0)
            module->EmitMove(ULCZerova2::Reg::kResultForm, static_cast<u32>(formRegister));
        if (valueRegister != kAcc)
            module->EmitMove(kAcc, valueRegister);
    } else {
        temporaries = inUse;
        if (anyOwned && inUse.count > 0)
            module->EmitAddSp(8 * inUse.count);
        module->EmitPop(kAcc);
        if (formRegister >= 0)
            module->EmitPop(ULCZerova2::Reg::kResultForm);
    }
    module->EmitMove(kSp, kBp);
    module->Emit3(ULCZerova2::Op::kPopRange, kBp, 2);
    module->Emit1(ULCZerova2::Op::kRet);
    ++returnPaths;
    RestoreCacheState(saved);
}

}  // namespace Pellion
