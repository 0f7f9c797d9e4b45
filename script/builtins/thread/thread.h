// PLThread: a script Thread object, which is at the same time the engine
// procedure its operating-system thread runs. It owns its own context; the
// thread's "run" runs there, and the machine's list of running threads
// holds it while it runs, so the machine stops it before it frees anything.
//
// Lifetime: start takes a reference that the thread gives back as the very
// last thing it does, so the object outlives its run. The context is freed
// by whoever finishes last: the thread at its end, or the object's own
// finalisation when the thread never ran or has ended, never under a
// running thread.
//
// PLThread::RunnableProcedure runs the "run" member of a script object once
// on whatever engine thread executes it (window threads, for example).
#pragma once

#include <atomic>

#include "runtime/thread/procedure.h"
#include "runtime/thread/thread.h"
#include "script/core/generic_object.h"
#include "script/core/running_thread.h"

namespace Pellion {

class PLContext;
class PLMachineServices;

class PLThread : public PLGenericObject, public SSystem::SProcedure, public PLRunningThread {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    class RunnableProcedure;

    // Adds a reference to the machine and to the target; makes the
    // thread's context (no owner yet).
    PLThread(PLMachineServices* machine, PLObject* target, PLClass* cls);
    ~PLThread() override;

    // Starts the engine thread once; false when it was started before, the
    // machine is shutting down or no thread could be made.
    bool Start();
    // 0 once the thread has ended, 4 on time-out, 2 when the waiting
    // context was asked to stop. A time-out of 0 or below waits without
    // limit.
    NBXError Join(PLContext* ctx, i64 milliseconds);
    // Replaces the target (the new one dereferenced, one reference added).
    void SetTarget(PLContext* ctx, PLObject* target);
    // The target with one reference added, or null.
    PLObject* GetTarget();
    bool IsStarted() const { return state_.load() != kIdle; }
    bool HasEnded() const { return state_.load() == kEnded; }

    // ---- value operations ----
    bool Finalize(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;

    // ---- the procedure part (on the thread) ----
    void OnBegin() override;
    [[nodiscard]] NBXError Run() override;
    void OnEnd() override;

    // ---- PLRunningThread ----
    bool Stop() override;
    void AddThreadReference() override { AddRef(); }
    void ReleaseThreadReference() override { Release(); }

private:
    enum State : int { kIdle, kStarted, kEnded };

    // Frees the context when no thread runs on it; else leaves it to the
    // thread's end.
    void FreeIdleContext();

    PLMachineServices* machine_;
    bool holdsMachine_ = true;
    PLContext* context_;
    PLObject* target_;
    std::atomic<int> state_{kIdle};
    SSystem::SThread thread_;
};

namespace thread_detail {
// Stop requests, each followed by a 1 ms wait, before a stop gives up on a
// thread that does not look at its context (tests shorten it).
extern std::atomic<int> stopAttempts;
}  // namespace thread_detail

class PLThread::RunnableProcedure : public SSystem::SProcedure {
public:
    // Adds a reference to the machine and to the runnable.
    RunnableProcedure(PLMachineServices* machine, PLObject* runnable);
    ~RunnableProcedure() override;

    [[nodiscard]] NBXError Run() override;
    // Deletes the procedure when deleteAfterRun is set.
    void OnEnd() override;

    bool deleteAfterRun = true;

private:
    PLMachineServices* machine_;
    PLObject* owner_ = nullptr;
    PLObject* runnable_;
};

}  // namespace Pellion
