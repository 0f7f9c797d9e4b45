// PLNestingGuard: bounds how deeply the interpreter and the value operations
// nest on one thread (deep brackets, runaway recursion, self-containing
// arrays and maps met by text, dump or copy), so that a script ends with an
// exception instead of exhausting the native stack. The counts are per
// thread: every context of a thread shares that thread's stack.
//
// Three bounds raise the same message. Script calls (interpreted, bytecode
// or native code alike: every call enters InvokePrototype) nest at most
// kMaxCallDepth deep, which is the depth a recursive script sees in every
// mode. Within one call, expressions, statements and value operations nest
// at most kMaxDepth deep. And whatever the counts say, a guard refuses to
// go on once less than kStackReserve bytes of the thread's stack are left,
// so a thread with a small stack ends with the exception too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types.h"
#include "script/core/context.h"

namespace Pellion {

class PLNestingGuard;

namespace nesting_detail {
// The thread's counts (nesting_guard.cpp). Read and written inline: a
// guard is entered for nearly every expression and statement.
struct ThreadNesting {
    u32 depth = 0;
    u32 calls = 0;
    // The innermost context that evaluates on this thread: value
    // operations without a context of their own raise on it.
    PLContext* active = nullptr;
    // The lowest stack address a guard lets the thread reach; the highest
    // address until asked, 0 when the system does not say where the stack
    // ends.
    std::uintptr_t stackFloor = UINTPTR_MAX;
    // The call frames that borrow their scopes, the innermost first.
    PLScopeBorrow* scopeBorrows = nullptr;
    // The innermost script call, which links the outer ones.
    const PLNestingGuard* innermostCall = nullptr;
};
extern constinit thread_local ThreadNesting tNesting;
// The word of the innermost compiled run that counts its direct calls
// (DirectCallScope), null when none.
extern constinit thread_local const u64* tDirectCounter;
}  // namespace nesting_detail

// Raised when the bound is reached.
inline constexpr const char16_t* kNestingTooDeepMessage = u"入れ子が深すぎます";
// Raised once a context's step budget is spent.
inline constexpr const char16_t* kStepBudgetMessage = u"実行ステップ数の上限を超えました";

class PLNestingGuard {
public:
    // Nesting units of one call: each stands for a few native frames.
    static constexpr u32 kMaxDepth = 200;
    // Script calls on one thread.
    static constexpr u32 kMaxCallDepth = 10000;
    // Stack kept free for the native code that runs between two guards
    // (value operations, natives, the raising of the exception itself).
    // A thread that runs scripts has SSystem::kScriptStackBytes, which holds
    // kMaxCallDepth calls in every mode.
    static constexpr std::size_t kStackReserve = 256 * 1024;

    enum CallTag { kCall };

    // Raises the message once a bound is passed: on ctx, or without one on
    // the innermost context that entered a guard on this thread. A guard
    // with a context is one step of that context's budget.
    explicit PLNestingGuard(PLContext* ctx);
    // A script call of `running`: one level of the call bound, and a fresh
    // count of the nesting inside it.
    inline PLNestingGuard(PLContext* ctx, CallTag, const PLFunctionPrototype* running);
    ~PLNestingGuard();
    PLNestingGuard(const PLNestingGuard&) = delete;
    PLNestingGuard& operator=(const PLNestingGuard&) = delete;

    bool Exceeded() const { return exceeded_; }
    // Nesting units inside the innermost call, and calls, on this thread.
    static u32 CurrentDepth();
    static u32 CurrentCallDepth();
    // Whether a script call of the prototype runs on this thread.
    static bool IsRunning(const PLFunctionPrototype* prototype);

    // Compiled code that calls compiled code directly counts those calls
    // itself, in a word it keeps: the thread's call depth when its run
    // began (CurrentCallDepth(), stored before the scope opens) plus one
    // per direct call it is in. While the scope is open, the word's count
    // above that start is part of the thread's call depth.
    // `limit` is the run's word for the depth past which a direct call
    // takes the road that asks the script machine first.
    class DirectCallScope {
    public:
        DirectCallScope(const u64* counter, u64* limit);
        ~DirectCallScope();
        DirectCallScope(const DirectCallScope&) = delete;
        DirectCallScope& operator=(const DirectCallScope&) = delete;

    private:
        friend class PLNestingGuard;
        const u64* previousCounter_;
        u64 previousBase_;
        u32 folded_;
        u64* limit_;
        DirectCallScope* outer_;
    };
    // Every compiled run open on this thread sends its direct calls down
    // the road that asks first (a limit of 0) until it ends: a function
    // they may call was declared again.
    static void AskBeforeEveryDirectCall();

private:
    void Finish(PLContext* ctx, bool passed);
    // A call guard's bound and stack check, counting direct calls.
    void FinishCall(PLContext* ctx);

    PLContext* previous_;
    u32 savedDepth_ = 0;
    bool call_ = false;
    bool exceeded_ = false;
    // A call's: what it runs, and the call it was made in.
    const PLFunctionPrototype* running_ = nullptr;
    const PLNestingGuard* outerCall_ = nullptr;
};

inline PLNestingGuard::PLNestingGuard(PLContext* ctx) {
    nesting_detail::ThreadNesting& thread = nesting_detail::tNesting;
    previous_ = thread.active;
    const u32 depth = ++thread.depth;
    if (ctx)
        thread.active = ctx;
    // The usual case inline; Finish raises when a bound is passed (and
    // learns where the stack ends the first time).
    if (depth > kMaxDepth ||
        reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < thread.stackFloor)
        Finish(ctx, depth <= kMaxDepth);
    else if (ctx && !ctx->ConsumeStep())
        exceeded_ = true;
}

inline PLNestingGuard::PLNestingGuard(PLContext* ctx, CallTag, const PLFunctionPrototype* running)
    : call_(true), running_(running) {
    nesting_detail::ThreadNesting& thread = nesting_detail::tNesting;
    previous_ = thread.active;
    outerCall_ = thread.innermostCall;
    thread.innermostCall = this;
    savedDepth_ = thread.depth;
    thread.depth = 0;
    const u32 calls = ++thread.calls;
    // The usual case inline: no compiled run counting direct calls, the
    // bound and the stack floor not reached. Finish does the rest.
    if (nesting_detail::tDirectCounter || calls > kMaxCallDepth ||
        reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < thread.stackFloor) {
        FinishCall(ctx);
        return;
    }
    if (ctx) {
        thread.active = ctx;
        if (!ctx->ConsumeStep())
            exceeded_ = true;
    }
}

inline PLNestingGuard::~PLNestingGuard() {
    nesting_detail::ThreadNesting& thread = nesting_detail::tNesting;
    if (call_) {
        --thread.calls;
        thread.depth = savedDepth_;
        thread.innermostCall = outerCall_;
    } else {
        --thread.depth;
    }
    thread.active = previous_;
}

}  // namespace Pellion
