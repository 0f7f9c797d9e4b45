#include "script/builtins/thread/thread.h"

#include "base/platform/platform.h"
#include "runtime/parse/parser_error.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/script_stack.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/core/nesting_guard.h"

PL_IMPLEMENT_CLASS(PLThread, PLGenericObject);

namespace Pellion {

namespace {

SSystem::SCriticalSection& Lock() {
    return SSystem::ProcessCriticalSection;
}

// Calls "run" of the object in the context and drops the result; an
// exception left over goes to the tracer and is cleared.
void CallRun(PLContext* ctx, PLObject* object) {
    ctx->ReleaseObject(ctx->CallMethod(object, u"run", nullptr, 0, false, nullptr));
    if (ctx->HasPendingException()) {
        SSystem::SParserErrorTracer tracer;
        ctx->ReportException(&tracer);
    }
}

}  // namespace

namespace thread_detail {
std::atomic<int> stopAttempts{10000};
}  // namespace thread_detail

PLThread::PLThread(PLMachineServices* machine, PLObject* target, PLClass* cls)
    : PLGenericObject(cls, kTypeOther),
      machine_(machine),
      context_(new PLContext(machine, nullptr)),
      target_(target) {
    PLObject::AddRef(MachineObjectOf(machine_));
    PLObject::AddRef(target_);
}

PLThread::~PLThread() {
    NBX_IGNORE_STATUS(Stop(), "the tries are bounded; a thread that outlasts them ends on its own");
    FreeIdleContext();
    PLObject::Release(target_);
    if (holdsMachine_)
        PLObject::Release(MachineObjectOf(machine_));
}

void PLThread::FreeIdleContext() {
    PLContext* ctx = nullptr;
    {
        SSystem::SCriticalSectionLock lock(Lock());
        if (state_.load() == kStarted)
            return;  // the thread frees it at its end
        ctx = context_;
        context_ = nullptr;
    }
    delete ctx;
}

bool PLThread::Start() {
    {
        SSystem::SCriticalSectionLock lock(Lock());
        if (state_.load() != kIdle || !context_)
            return false;
        // Listed before the thread exists, so that a machine shutting down
        // now waits for it.
        if (!machine_->AddRunningThread(this))
            return false;
        state_.store(kStarted);
    }
    AddRef();  // given back by the thread as its last act
    if (thread_.Start(this, SSystem::kScriptStackBytes) == 0)
        return true;
    {
        SSystem::SCriticalSectionLock lock(Lock());
        state_.store(kIdle);
        machine_->RemoveRunningThread(this);
    }
    Release();
    return false;
}

NBXError PLThread::Join(PLContext* ctx, i64 milliseconds) {
    if (!IsStarted())
        return 0;
    return ctx->WaitInterruptible(&thread_, milliseconds > 0 ? milliseconds : -1);
}

void PLThread::SetTarget(PLContext* ctx, PLObject* target) {
    PLObject* next = target ? target->Dereference() : nullptr;
    PLObject::AddRef(next);
    PLObject* old = nullptr;
    {
        SSystem::SCriticalSectionLock lock(Lock());
        old = target_;
        target_ = next;
    }
    ctx->ReleaseObject(old);
}

PLObject* PLThread::GetTarget() {
    SSystem::SCriticalSectionLock lock(Lock());
    PLObject::AddRef(target_);
    return target_;
}

bool PLThread::Finalize(PLContext* ctx) {
    if (!PLGenericObject::Finalize(ctx))
        return false;
    NBX_IGNORE_STATUS(Stop(), "the tries are bounded; a thread that outlasts them ends on its own");
    FreeIdleContext();
    return true;
}

PLObject* PLThread::Instantiate(PLContext* ctx) {
    PLObject* target = GetTarget();
    auto* copy = new PLThread(machine_, target, GetOwnClass());
    PLObject::Release(target);
    copy->members_.InstantiateFrom(ctx, members_);
    return copy;
}

bool PLThread::Stop() {
    if (state_.load() != kStarted)
        return true;
    // The thread itself, finishing: nothing to wait for.
    if (SSystem::GetCurrentThread() == &thread_)
        return true;
    for (int i = 0, n = thread_detail::stopAttempts.load(); i < n; ++i) {
        {
            SSystem::SCriticalSectionLock lock(Lock());
            if (state_.load() != kStarted)
                return true;
            if (context_)
                context_->RequestStop();
        }
        // The thread's end is its state, not its handle: the handle is
        // set by Start, which may still be under way on another thread.
        nbx::platform::SleepMilliseconds(1);
    }
    return state_.load() != kStarted;
}

void PLThread::OnBegin() {
    // currentThread on this thread answers this object.
    if (context_)
        context_->SetOwner(this);
}

NBXError PLThread::Run() {
    if (context_)
        CallRun(context_, this);
    return 0;
}

void PLThread::OnEnd() {
    PLContext* ctx = nullptr;
    PLObject* target = nullptr;
    {
        SSystem::SCriticalSectionLock lock(Lock());
        ctx = context_;
        context_ = nullptr;
        target = target_;
        target_ = nullptr;
        state_.store(kEnded);
    }
    if (ctx) {
        ctx->ReleaseObject(target);
        delete ctx;  // drops the owner reference; start's reference remains
    } else {
        PLObject::Release(target);
    }
    // Nothing of the machine is touched once this thread has left its list.
    PLMachineServices* machine = machine_;
    holdsMachine_ = false;
    PLObject::Release(MachineObjectOf(machine));
    machine->RemoveRunningThread(this);
    Release();  // start's reference: may destroy this object
}

// ---- RunnableProcedure ----

PLThread::RunnableProcedure::RunnableProcedure(PLMachineServices* machine, PLObject* runnable)
    : machine_(machine), runnable_(runnable) {
    PLObject::AddRef(MachineObjectOf(machine_));
    PLObject::AddRef(runnable_);
}

PLThread::RunnableProcedure::~RunnableProcedure() {
    PLObject::Release(runnable_);
    PLObject::Release(owner_);
    PLObject::Release(MachineObjectOf(machine_));
}

NBXError PLThread::RunnableProcedure::Run() {
    PLContext ctx(machine_, nullptr);
    if (runnable_)
        CallRun(&ctx, runnable_);
    PLObject* runnable = runnable_;
    PLObject* owner = owner_;
    PLMachineServices* machine = machine_;
    runnable_ = nullptr;
    owner_ = nullptr;
    machine_ = nullptr;
    ctx.ReleaseObject(runnable);
    ctx.ReleaseObject(owner);
    ctx.ReleaseObject(MachineObjectOf(machine));
    return 0;
}

void PLThread::RunnableProcedure::OnEnd() {
    if (deleteAfterRun)
        delete this;
}

}  // namespace Pellion
