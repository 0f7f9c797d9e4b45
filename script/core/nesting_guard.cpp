#include "script/core/nesting_guard.h"

#include "script/core/context.h"

namespace Pellion {

namespace {
thread_local u32 tDepth = 0;
// The innermost context that evaluates on this thread: value operations
// without a context of their own raise on it.
thread_local PLContext* tActive = nullptr;
}  // namespace

PLNestingGuard::PLNestingGuard(PLContext* ctx) : previous_(tActive) {
    if (ctx)
        tActive = ctx;
    ++tDepth;
    exceeded_ = tDepth > kMaxDepth;
    if (exceeded_ && tActive)
        tActive->RaiseError(kNestingTooDeepMessage);
    if (!exceeded_ && ctx && !ctx->ConsumeStep())
        exceeded_ = true;
}

PLNestingGuard::~PLNestingGuard() {
    --tDepth;
    tActive = previous_;
}

u32 PLNestingGuard::CurrentDepth() {
    return tDepth;
}

}  // namespace Pellion
