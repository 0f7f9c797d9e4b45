/*
 * Holds the per-thread nesting state and the slower paths of the guards whose usual case is
 * inline. Script calls are counted in the thread's record, while compiled runs count direct calls
 * in a word of their own; the two are added for the call bound. Scopes and guards form stacks
 * linked through their outer ones, so they must close in reverse order of opening.
 */
#include "script/core/nesting_guard.h"

#include <cstdint>

#include "runtime/thread/thread_stack.h"
#include "script/core/context.h"

namespace Pellion {

constinit thread_local nesting_detail::ThreadNesting nesting_detail::tNesting;

constinit thread_local const u64* nesting_detail::tDirectCounter = nullptr;

namespace {
using nesting_detail::tDirectCounter;
// The count the innermost compiled run's word held when the run began.
thread_local u64 tDirectBase = 0;
// The innermost open compiled run, which links the outer ones.
thread_local PLNestingGuard::DirectCallScope* tDirectScope = nullptr;

// A word that began at 5 and now reads 8 stands for 3 direct calls.
u32 DirectCallsAbove() {
    return tDirectCounter ? static_cast<u32>(*tDirectCounter - tDirectBase) : 0;
}

bool StackNearlySpent() {
    std::uintptr_t& floor = nesting_detail::tNesting.stackFloor;
    // The initial floor lies above every address, which sends the thread's first guard here to
    // look it up. An unknown stack end gives 0, and no address is below that.
    if (floor == UINTPTR_MAX) {
        const std::uintptr_t low = SSystem::CurrentThreadStackLow();
        floor = low ? low + PLNestingGuard::kStackReserve : 0;
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here < floor;
}
}  // namespace

void PLNestingGuard::FinishCall(PLContext* ctx) {
    // With 9990 counted calls, 10 direct ones still pass and 11 do not.
    Finish(ctx, nesting_detail::tNesting.calls + DirectCallsAbove() <= kMaxCallDepth);
}

void PLNestingGuard::Finish(PLContext* ctx, bool passed) {
    PLContext*& active = nesting_detail::tNesting.active;
    if (ctx)
        active = ctx;
    exceeded_ = !passed || StackNearlySpent();
    if (exceeded_ && active)
        active->RaiseError(kNestingTooDeepMessage);
    // A step is spent only when the bounds hold, so a refused guard costs no budget.
    if (!exceeded_ && ctx && !ctx->ConsumeStep())
        exceeded_ = true;
}

u32 PLNestingGuard::CurrentDepth() {
    return nesting_detail::tNesting.depth;
}

bool PLNestingGuard::IsRunning(const PLFunctionPrototype* prototype) {
    for (const PLNestingGuard* call = nesting_detail::tNesting.innermostCall; call;
         call = call->outerCall_) {
        if (call->running_ == prototype)
            return true;
    }
    return false;
}

u32 PLNestingGuard::CurrentCallDepth() {
    return nesting_detail::tNesting.calls + DirectCallsAbove();
}

// The outer run's direct calls join the thread's count while an inner run
// counts its own.
PLNestingGuard::DirectCallScope::DirectCallScope(const u64* counter, u64* limit)
    : previousCounter_(tDirectCounter),
      previousBase_(tDirectBase),
      folded_(DirectCallsAbove()),
      limit_(limit),
      outer_(tDirectScope) {
    // An outer word that rose from 3 to 5 adds 2 here. The sum was taken before the counter is
    // switched below, so the total depth does not change.
    nesting_detail::tNesting.calls += folded_;
    tDirectCounter = counter;
    tDirectBase = *counter;
    tDirectScope = this;
}

PLNestingGuard::DirectCallScope::~DirectCallScope() {
    // The outer word counts again from here on, so its folded share must go or it would count
    // twice.
    nesting_detail::tNesting.calls -= folded_;
    tDirectCounter = previousCounter_;
    tDirectBase = previousBase_;
    tDirectScope = outer_;
}

void PLNestingGuard::AskBeforeEveryDirectCall() {
    // Only this thread's runs are reached, from the innermost outwards.
    for (DirectCallScope* scope = tDirectScope; scope; scope = scope->outer_)
        *scope->limit_ = 0;
}

}  // namespace Pellion
