// The state of a context that every script layer works on: its machine
// and owner, the release pools, the pending exception, the qualifier and
// return value, the frames, and the interruptible waits.
#include "script/core/context.h"

#include "base/platform/platform.h"
#include "runtime/thread/sync.h"
#include "runtime/time/time_clock.h"
#include "script/core/compiled_code_runner.h"
#include "script/core/machine_services.h"
#include "script/core/nesting_guard.h"

NBX_IMPLEMENT_CLASS(Pellion::PLContext, SSystem::SObject);

namespace Pellion {

namespace {

// Pool index of each recycled type code: boolean, Integer, Number, String,
// Array, Reference, Pointer, ReferenceNumber, TypedArrayPointer,
// StructuredPointer, Namespace.
int PoolIndex(u32 typeCode) {
    // Only the first three codes are reordered: code 0 uses pool 2, code 1 pool 1 and code 2 pool
    // 0; codes 3 to 10 keep their number. Other codes give -1, which means not recycled.
    static const int kIndex[11] = {2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10};
    return typeCode <= kTypeNamespace ? kIndex[typeCode] : -1;
}

// Releases nested through contexts deeper than this fall back to the plain
// release, whose destruction queue keeps long chains off the stack.
constexpr u32 kMaxNestedRelease = 48;
// Counted per thread, not per context, because nested releases use up the one stack whichever
// contexts they pass through.
thread_local u32 tReleaseDepth = 0;

}  // namespace

PLContext::PLContext(PLMachineServices* machine, PLObject* owner)
    : machine_(machine), owner_(owner) {
    PLObject::AddRef(MachineObjectOf(machine_));
    PLObject::AddRef(owner_);
    // The cached classes are copied once here, so GetCachedClass needs no call to the machine.
    if (machine_) {
        for (u32 i = 0; i < kClassCacheSize; ++i)
            classCache_[i] = machine_->GetCachedClass(i);
    }
}

PLContext::~PLContext() {
    // The processor context goes back while this context is still whole and its reference still
    // keeps the machine alive.
    if (processorContext_ && machine_)
        if (PLCompiledCodeRunner* runner = machine_->GetCompiledCodeRunner())
            runner->ReleaseProcessorContext(this);
    processorContext_ = nullptr;
    while (frames_.GetLength())
        PopFrame();
    SweepLoopScopes(true);
    DropPrimedSymbol();
    ClearQualifier();
    ClearException();
    PLObject::Release(TakeReturnValue());
    PLObject::Release(this_);
    this_ = nullptr;
    // Emptied after the releases above, since those can still put objects into the pools. Each
    // pooled object carries one reference, which is dropped here.
    for (Pool& pool : pools_) {
        for (u32 i = 0; i < pool.count; ++i)
            pool.objects[i]->Release();
        pool.count = 0;
    }
    PLObject::Release(owner_);
    // Dropped last, because the releases above may still need the machine.
    PLObject::Release(MachineObjectOf(machine_));
}

void PLContext::ResetForNextCall() {
    while (frames_.GetLength())
        PopFrame();
    DropPrimedSymbol();
    ClearQualifier();
    ClearException();
    ReleaseObject(TakeReturnValue());
    // Cleared before the release, so that whatever the release runs does not find the old `this`
    // in the context.
    PLObject* self = this_;
    this_ = nullptr;
    thisFloor_ = 0;
    ReleaseObject(self);
    SetOwner(nullptr);
    currentClass_ = nullptr;
    errorNode_ = nullptr;
    errorIndex_ = 0;
    currentNode_ = nullptr;
    currentIndex_ = 0;
    modeWord_ = 0;
    controlState_ = kControlNormal;
    // A stop requested before this point does not carry over into the next call.
    ClearStopRequest();
    // Zero with budgetSpent_ false is the state ConsumeStep reads as no bound; a spent flag left
    // set would fail the next call's first step.
    stepBudget_ = 0;
    budgetSpent_ = false;
    resolvedForm_ = true;
    processorContextBusy_ = false;
}

void PLContext::SetOwner(PLObject* owner) {
    PLObject* old = owner_;
    owner_ = owner;
    // The new owner gains its reference before the old one loses it, so setting the same owner
    // again cannot destroy it.
    PLObject::AddRef(owner_);
    PLObject::Release(old);
}

void PLContext::SetControlState(i32 state) {
    controlState_ = state;
}

// ---- release and pools ----

void PLContext::ReleaseObject(PLObject* object) {
    if (!object)
        return;
    if (tReleaseDepth >= kMaxNestedRelease) {
        object->Release();
        return;
    }
    // Only the release that drops the last reference goes on to recycle or destroy.
    if (!object->DropReference())
        return;
    ++tReleaseDepth;
    const int index = PoolIndex(object->GetTypeCode());
    if (index >= 0) {
        Pool& pool = pools_[index];
        if (pool.count >= kPoolCapacity) {
            PLObject::DestroyDeferred(object);
        } else {
            // The object counts as held once while it is reset, and TakePooled later hands out
            // this same reference.
            object->refCount_.store(1, std::memory_order_relaxed);
            object->Reset(this);
            if (object->holdsClass_)
                object->ReleaseOwnClass(this);
            // The reset may have filled the pool with what the object held.
            if (pool.count < kPoolCapacity)
                pool.objects[pool.count++] = object;
            else
                PLObject::DestroyDeferred(object);
        }
    } else if (object->Finalize(this)) {
        // When Finalize answers false, the object is not destroyed here.
        PLObject::DestroyDeferred(object);
    }
    --tReleaseDepth;
}

PLObject* PLContext::TakePooled(u32 typeCode) {
    const int index = PoolIndex(typeCode);
    if (index < 0)
        return nullptr;
    Pool& pool = pools_[index];
    // The pool's reference passes to the caller, and the slot above the new count is simply
    // ignored from then on.
    return pool.count ? pool.objects[--pool.count] : nullptr;
}

u32 PLContext::GetPoolCount(u32 typeCode) const {
    const int index = PoolIndex(typeCode);
    return index < 0 ? 0 : pools_[index].count;
}

// ---- exceptions ----

PLObject* PLContext::NewPointerToObject(PLName className) {
    PLObject* instance = NewObjectOfClass(className);
    return instance ? NewPointer(instance, instance->GetOwnClass()) : nullptr;
}

void PLContext::SetException(PLObject* exception) {
    // Here and in the setters below, the member is replaced before the old object is released,
    // because a release can run code that works on this context.
    PLObject* old = pendingException_;
    pendingException_ = exception;
    errorNode_ = currentNode_;
    errorIndex_ = currentIndex_;
    errorAtCall_ = false;
    ReleaseObject(old);
}

bool PLContext::ConsumeBudgetedStep() {
    // With a budget of 3, two calls return true and the third brings it to 0 and fails. After that
    // the flag is tested first, so the count is not decremented past 0, where it would wrap to a
    // huge budget.
    if (!budgetSpent_ && --stepBudget_ != 0)
        return true;
    budgetSpent_ = true;
    RaiseError(kStepBudgetMessage);
    // The exception alone could be caught or cleared; the stop request stays until it is cleared
    // separately.
    RequestStop();
    return false;
}

void PLContext::ClearException() {
    PLObject* old = pendingException_;
    pendingException_ = nullptr;
    errorNode_ = nullptr;
    errorIndex_ = 0;
    errorAtCall_ = false;
    ReleaseObject(old);
}

PLObject* PLContext::TakeException() {
    PLObject* exception = pendingException_;
    // Unlike ClearException, this leaves the error position in place, so the taker can still ask
    // where the exception was raised.
    pendingException_ = nullptr;
    return exception;
}

// ---- qualifier and return value ----

void PLContext::DropPrimedSymbol() {
    if (!primedToken_)
        return;
    // The token marks the primed value as present, so it is cleared first: a nested call made by
    // the releases below returns at once.
    primedToken_ = nullptr;
    PLObject* value = primedValue_;
    PLObject* qualifier = primedQualifier_;
    primedValue_ = nullptr;
    primedQualifier_ = nullptr;
    // A borrowed value belongs to its frame's scope, so releasing it would take a reference this
    // context never had. The qualifier is owned either way.
    if (!primedBorrowed_)
        ReleaseObject(value);
    primedBorrowed_ = false;
    ReleaseObject(qualifier);
}

void PLContext::SetQualifier(PLObject* qualifier) {
    PLObject* old = qualifier_;
    qualifier_ = qualifier;
    ReleaseObject(old);
}

PLObject* PLContext::TakeQualifier() {
    PLObject* qualifier = qualifier_;
    qualifier_ = nullptr;
    return qualifier;
}

void PLContext::SetReturnValue(PLObject* value) {
    PLObject* old = returnValue_;
    returnValue_ = value;
    ReleaseObject(old);
}

PLObject* PLContext::TakeReturnValue() {
    PLObject* value = returnValue_;
    returnValue_ = nullptr;
    return value;
}

// ---- frames ----

void PLContext::PushFrame(PLObject* thisObject, PLObject* scope, u32 access, bool boundary,
                          PLFunctionPrototype* prototype) {
    Frame frame{prototype, static_cast<u8>(boundary ? 1 : 0), 0, 0, 0, scope, thisObject, access};
    if (frames_.Add(frame) < 0) {
        // The caller has already given up both references, so they must be let go even though no
        // frame was made.
        ReleaseObject(scope);
        ReleaseObject(thisObject);
        return;
    }
    if (thisObject) {
        // The frame keeps the reference passed in, and this_ needs one of its own. With a null
        // thisObject the current `this` stays as it was.
        thisObject->AddRef();
        PLObject* old = this_;
        this_ = thisObject;
        ReleaseObject(old);
    }
}

void PLContext::PushBlockFrame() {
    const Frame frame{nullptr, 0, 1, 1, 0, nullptr, nullptr, 0};
    if (frames_.Add(frame) < 0)
        return;  // as PushFrame: nothing held, nothing to release
}

void PLContext::PushSlotFrame(PLObject* thisObject) {
    const u32 count = frames_.GetLength();
    PushFrame(thisObject, nullptr, 0, false, nullptr);
    // The count grows only when the push succeeded; otherwise frames_[count] would lie past the
    // end.
    if (frames_.GetLength() > count) {
        frames_[count].pendingScope = 1;
        frames_[count].ownScope = 1;
    }
}

void PLContext::PopFrame() {
    const u32 count = frames_.GetLength();
    if (!count)
        return;
    // Copied out and removed before anything is released, since a release may push or pop frames
    // and move the array.
    Frame frame = frames_[count - 1];
    frames_.RemoveAt(count - 1);
    // this_ may have been changed since the push, so it is cleared only if it is still this
    // frame's object.
    if (frame.thisObject && frame.thisObject == this_) {
        PLObject* old = this_;
        this_ = nullptr;
        ReleaseObject(old);
    }
    // A scope handed out to functions may be held by them alone by now.
    if (!frame.ownScope && !frame.boundary && frame.scope)
        EndCapturedScope(frame.scope);
    if (!frame.borrowedScope)
        ReleaseObject(frame.scope);
    ReleaseObject(frame.thisObject);
    if (!this_)
        FindThisBelow();
}

void PLContext::FindThisBelow() {
    // Runs from the top frame down to the floor: with 5 frames and a floor of 3 it looks at frames
    // 4 and 3. A boundary frame's own `this` still counts, but nothing below it does.
    for (u32 i = frames_.GetLength(); i-- > thisFloor_;) {
        const Frame& f = frames_[i];
        if (f.thisObject) {
            f.thisObject->AddRef();
            this_ = f.thisObject;
            break;
        }
        if (f.boundary)
            break;
    }
}

void PLContext::SetCurrentThis(PLObject* object) {
    PLObject::AddRef(object);
    PLObject* old = this_;
    this_ = object;
    ReleaseObject(old);
    if (!this_)
        FindThisBelow();
}

void PLContext::PushCallFrames(PLObject* scope, PLScopeBorrow& borrow,
                               PLFunctionPrototype* prototype, PLObject* thisObject) {
    const u32 count = frames_.GetLength();
    // Both frames are written below.
    if (!frames_.SetLengthUnfilled(count + 2)) {
        // No room: pushed one by one, whose failures let their holds go
        // (a borrowed scope first takes a reference to give).
        if (borrow.scope)
            scope->AddRef();
        // borrow.ctx stays null on this path, so PopCallFrames has nothing to unlink.
        borrow.scope = nullptr;
        PushFrame(nullptr, scope, 0, true, prototype);
        PushSlotFrame(thisObject);
        return;
    }
    const u8 borrowed = borrow.scope ? 1 : 0;
    // The call's frame is the boundary and carries the scope. The slot frame goes above it with
    // `this` and a scope still to be made.
    frames_[count] = Frame{prototype, 1, 0, 0, borrowed, scope, nullptr, 0};
    frames_[count + 1] = Frame{nullptr, 0, 1, 1, 0, nullptr, thisObject, 0};
    if (borrowed) {
        nesting_detail::ThreadNesting& thread = nesting_detail::tNesting;
        borrow.ctx = this;
        // An index, not a pointer, because frames_ may move when it grows.
        borrow.frame = count;
        borrow.outer = thread.scopeBorrows;
        thread.scopeBorrows = &borrow;
    }
    if (thisObject) {
        thisObject->AddRef();
        PLObject* old = this_;
        this_ = thisObject;
        ReleaseObject(old);
    }
}

void PLContext::PopCallFrames(PLScopeBorrow& borrow) {
    if (borrow.ctx) {
        // Innermost first: calls on a thread end in the reverse order.
        nesting_detail::tNesting.scopeBorrows = borrow.outer;
        // The borrow leaves the list before its frame goes; otherwise KeepBorrowedScope could
        // write to a frame index that is gone or reused.
        borrow.ctx = nullptr;
    }
    const u32 count = frames_.GetLength();
    if (count >= 2) {
        const Frame& own = frames_[count - 1];
        const Frame& call = frames_[count - 2];
        // The usual call holds nothing the pops would let go: no `this`, no
        // scope of its slot frame, its call scope borrowed.
        if (!own.scope && !own.thisObject && !call.thisObject &&
            (call.borrowedScope || !call.scope)) {
            // If KeepBorrowedScope gave the frame a reference, borrowedScope is 0 and the test
            // above fails, so the single pops below release it.
            frames_.RemoveAt(count - 2, 2);
            if (!this_)
                FindThisBelow();
            return;
        }
    }
    PopFrame();
    PopFrame();
}

void PLContext::KeepBorrowedScope(PLObject* scope) {
    // The whole list is walked, since a recursive call can borrow the same scope several times and
    // each frame needs its own reference. Clearing borrow->scope keeps a second call from adding
    // another; the entry stays linked until PopCallFrames.
    for (PLScopeBorrow* borrow = nesting_detail::tNesting.scopeBorrows; borrow;
         borrow = borrow->outer) {
        if (borrow->scope != scope)
            continue;
        scope->AddRef();
        borrow->ctx->frames_[borrow->frame].borrowedScope = 0;
        borrow->scope = nullptr;
    }
}

// ---- waits ----

NBXError PLContext::WaitInterruptible(SSystem::SSynchronism* waitable, i64 timeout) {
    // Waits of 0 to 100 ms are made in one piece, and so are those below -1, which get the largest
    // time-out. Neither looks at the control state.
    if ((timeout >= 0 && timeout <= 100) || timeout < -1)
        return waitable->Wait(timeout < 0 ? ~u64{0} : static_cast<u64>(timeout));
    SSystem::SStopwatch watch;
    while (GetControlState() == kControlNormal) {
        u64 slice = 10;
        if (timeout >= 0) {
            const i64 left = timeout - watch.GetElapsedMilliseconds();
            if (left <= 0)
                return NBX_TIMEOUT;
            // The last slice is cut to fit: with 4 ms left it waits 4, not 10. For -1 the slice
            // stays at 10 and the loop ends only on a result or a control state.
            slice = left < 10 ? static_cast<u64>(left) : 10;
        }
        const NBXError result = waitable->Wait(slice);
        if (result != NBX_TIMEOUT)
            return result;
    }
    return 2;
}

NBXError PLContext::SleepInterruptible(i64 milliseconds) {
    SSystem::SStopwatch watch;
    while (true) {
        // Tested before the time, so a stopped context gets 2 even for a sleep of 0. Otherwise
        // zero or negative times return 0 without sleeping.
        if (GetControlState() != kControlNormal)
            return 2;
        const i64 left = milliseconds - watch.GetElapsedMilliseconds();
        if (left <= 0)
            return 0;
        nbx::platform::SleepMilliseconds(static_cast<u32>(left < 10 ? left : 10));
    }
}

}  // namespace Pellion
