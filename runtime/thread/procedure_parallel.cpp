// SParallelProcedure::Execute and its part worker.
#include "runtime/thread/procedure_parallel.h"

#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/thread.h"

namespace SSystem {

u32 ProcessorCount = 0;
std::atomic<int> FreeProcessorCount{0};

SParallelProcedure::SParallelProcedure() {
    idle.Create(true, false);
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
        self->idle.Set();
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

    const u32 parts = count < kMaxParts ? count : kMaxParts;
    PartRecord records[kMaxParts];
    idle.Set();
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
            idle.Reset();
            lock.Unlock();
            if (!SThread::RunOnStockThread(&SParallelProcedure::PartWorker, &records[nextPart])) {
                FreeProcessorCount.fetch_add(1);
                lock.Lock();
                if (runningParts.fetch_sub(1) == 1)
                    idle.Set();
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

    idle.Wait(kInfiniteWait);
    lock.Lock();
    idle.Reset();
    lock.Unlock();
}

}  // namespace SSystem
