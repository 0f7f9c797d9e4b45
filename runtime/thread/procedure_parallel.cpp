// SParallelProcedure::Execute and its part worker.
#include "runtime/thread/procedure_parallel.h"

#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/thread.h"

namespace SSystem {

u32 ProcessorCount = 0;
std::atomic<int> FreeProcessorCount{0};

SParallelProcedure::SParallelProcedure() {
    // Without the event Execute runs every unit on the calling thread.
    NBX_IGNORE_STATUS(idle.Create(true, false), "Execute checks for the event's handle");
}

SParallelProcedure::~SParallelProcedure() {
    idle.Close();
}

void SParallelProcedure::PartWorker(void* raw) {
    const PartRecord* record = static_cast<const PartRecord*>(raw);
    SParallelProcedure* self = record->procedure;
    void* const parameter = record->parameter;
    self->lock.Lock();
    while (self->NextWork(parameter)) {
        self->lock.Unlock();
        self->DoWork(parameter);
        self->lock.Lock();
    }
    self->lock.Unlock();

    // The caller may return (and the records on its stack go) as soon as
    // `idle` is set: nothing of the procedure is touched after this block.
    self->lock.Lock();
    if (self->runningParts.fetch_sub(1) == 1)
        NBX_IGNORE_STATUS(self->idle.Set(), "the event exists: parts start only then");
    self->lock.Unlock();
    FreeProcessorCount.fetch_add(1);
}

void SParallelProcedure::Execute(void* const* parameters, u32 count) {
    if (!parameters || count == 0)
        return;
    ProcessCriticalSection.Lock();
    if (ProcessorCount == 0) {
        ProcessorCount = GetProcessorCount();
        if (ProcessorCount > 1)
            FreeProcessorCount.store(static_cast<int>(ProcessorCount) - 1);
    }
    ProcessCriticalSection.Unlock();

    // Side parts are waited for through `idle`: without it (its creation
    // failed) the calling thread does every unit itself.
    const bool canWait = idle.GetHandle() != nullptr;
    const u32 parts = !canWait ? 1 : count < kMaxParts ? count : kMaxParts;
    PartRecord records[kMaxParts];
    // The event exists whenever a side part may start: its calls cannot fail.
    if (canWait)
        NBX_IGNORE_STATUS(idle.Set(), "the event exists");
    u32 nextPart = 1;

    for (;;) {
        // Hand out side parts while processors are free.
        while (nextPart < parts) {
            if (FreeProcessorCount.fetch_sub(1) <= 0) {
                FreeProcessorCount.fetch_add(1);
                break;
            }
            records[nextPart] = {this, parameters[nextPart]};
            lock.Lock();
            runningParts.fetch_add(1);
            NBX_IGNORE_STATUS(idle.Reset(), "the event exists");
            lock.Unlock();
            if (!SThread::RunOnStockThread(&SParallelProcedure::PartWorker, &records[nextPart])) {
                FreeProcessorCount.fetch_add(1);
                lock.Lock();
                if (runningParts.fetch_sub(1) == 1)
                    NBX_IGNORE_STATUS(idle.Set(), "the event exists");
                lock.Unlock();
                break;
            }
            ++nextPart;
        }
        // One unit of part 0 on this thread, then try handing out again.
        lock.Lock();
        if (!NextWork(parameters[0])) {
            lock.Unlock();
            break;
        }
        lock.Unlock();
        DoWork(parameters[0]);
    }

    if (!canWait)
        return;
    NBX_IGNORE_STATUS(idle.Wait(kInfiniteWait), "the event exists: the wait ends when it is set");
    lock.Lock();
    NBX_IGNORE_STATUS(idle.Reset(), "the event exists");
    lock.Unlock();
}

}  // namespace SSystem
