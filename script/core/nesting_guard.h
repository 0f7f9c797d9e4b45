// PLNestingGuard: bounds how deeply the interpreter and the value operations
// nest on one thread (deep brackets, runaway recursion, self-containing
// arrays and maps met by text, dump or copy), so that a script ends with an
// exception instead of exhausting the native stack. The count is per thread:
// every context of a thread shares that thread's stack.
#pragma once

#include "base/types.h"

namespace Pellion {

class PLContext;

// Raised when the bound is reached.
inline constexpr const char16_t* kNestingTooDeepMessage = u"入れ子が深すぎます";
// Raised once a context's step budget is spent.
inline constexpr const char16_t* kStepBudgetMessage = u"実行ステップ数の上限を超えました";

class PLNestingGuard {
public:
    // Each unit stands for a few native frames of the interpreter; the bound
    // keeps a 1 MiB stack safe with sanitizer-sized frames.
    static constexpr u32 kMaxDepth = 200;

    // Raises the message once the bound is passed: on ctx, or without one on
    // the innermost context that entered a guard on this thread. A guard
    // with a context is one step of that context's budget.
    explicit PLNestingGuard(PLContext* ctx);
    ~PLNestingGuard();
    PLNestingGuard(const PLNestingGuard&) = delete;
    PLNestingGuard& operator=(const PLNestingGuard&) = delete;

    bool Exceeded() const { return exceeded_; }
    static u32 CurrentDepth();

private:
    PLContext* previous_;
    bool exceeded_;
};

}  // namespace Pellion
