#include "script/core/nesting_guard.h"

#include <cstdint>

#include "script/core/context.h"
#include "script/core/thread_stack.h"

namespace Pellion {

namespace {
thread_local u32 tDepth = 0;
thread_local u32 tCalls = 0;
// The innermost context that evaluates on this thread: value operations
// without a context of their own raise on it.
thread_local PLContext* tActive = nullptr;
// The lowest stack address a guard lets the thread reach; 0 until asked,
// 1 when the system does not say where the stack ends.
thread_local std::uintptr_t tStackFloor = 0;
// The word of the innermost compiled run that counts its direct calls, and
// the count it held when the run began.
thread_local const u64* tDirectCounter = nullptr;
thread_local u64 tDirectBase = 0;

u32 DirectCallsAbove() {
    return tDirectCounter ? static_cast<u32>(*tDirectCounter - tDirectBase) : 0;
}

bool StackNearlySpent() {
    if (tStackFloor == 0) {
        const std::uintptr_t low = CurrentThreadStackLow();
        tStackFloor = low ? low + PLNestingGuard::kStackReserve : 1;
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here < tStackFloor;
}
}  // namespace

PLNestingGuard::PLNestingGuard(PLContext* ctx) : previous_(tActive) {
    ++tDepth;
    Finish(ctx, tDepth <= kMaxDepth);
}

PLNestingGuard::PLNestingGuard(PLContext* ctx, CallTag)
    : previous_(tActive), savedDepth_(tDepth), call_(true) {
    tDepth = 0;
    ++tCalls;
    Finish(ctx, tCalls + DirectCallsAbove() <= kMaxCallDepth);
}

void PLNestingGuard::Finish(PLContext* ctx, bool passed) {
    if (ctx)
        tActive = ctx;
    exceeded_ = !passed || StackNearlySpent();
    if (exceeded_ && tActive)
        tActive->RaiseError(kNestingTooDeepMessage);
    if (!exceeded_ && ctx && !ctx->ConsumeStep())
        exceeded_ = true;
}

PLNestingGuard::~PLNestingGuard() {
    if (call_) {
        --tCalls;
        tDepth = savedDepth_;
    } else {
        --tDepth;
    }
    tActive = previous_;
}

u32 PLNestingGuard::CurrentDepth() {
    return tDepth;
}

u32 PLNestingGuard::CurrentCallDepth() {
    return tCalls + DirectCallsAbove();
}

// The outer run's direct calls join the thread's count while an inner run
// counts its own.
PLNestingGuard::DirectCallScope::DirectCallScope(const u64* counter)
    : previousCounter_(tDirectCounter), previousBase_(tDirectBase), folded_(DirectCallsAbove()) {
    tCalls += folded_;
    tDirectCounter = counter;
    tDirectBase = *counter;
}

PLNestingGuard::DirectCallScope::~DirectCallScope() {
    tCalls -= folded_;
    tDirectCounter = previousCounter_;
    tDirectBase = previousBase_;
}

}  // namespace Pellion
