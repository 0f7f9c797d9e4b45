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
    Finish(ctx, tCalls <= kMaxCallDepth);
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
    return tCalls;
}

}  // namespace Pellion
