// SParallelProcedure: a job split into at most 32 parts; part 0 runs on the
// calling thread and the others on stock threads while free processors
// remain.
#pragma once

#include <atomic>

#include "base/types.h"
#include "runtime/thread/sync.h"

namespace SSystem {

// Processors of the machine, computed on the first Execute (0 before), and
// processors not yet used by side parts.
extern u32 ProcessorCount;
extern std::atomic<int> FreeProcessorCount;

class SParallelProcedure {
public:
    static constexpr u32 kMaxParts = 32;

    SParallelProcedure();
    ~SParallelProcedure();
    SParallelProcedure(const SParallelProcedure&) = delete;
    SParallelProcedure& operator=(const SParallelProcedure&) = delete;

    // Called inside the procedure's lock: claims the next unit of work for
    // the part (writing what it needs into the part's parameter); false
    // when nothing is left.
    [[nodiscard]] virtual bool NextWork(void* parameter) = 0;
    // Runs the claimed unit outside the lock, in parallel with other parts.
    virtual void DoWork(void* parameter) = 0;

    // Runs until every part has drawn the shared supply dry and every side
    // part has ended. Parts beyond 32 are not used.
    void Execute(void* const* parameters, u32 count);

private:
    struct PartRecord {
        SParallelProcedure* procedure;
        void* parameter;
    };
    static void PartWorker(void* record);

    SCriticalSection lock;
    std::atomic<u32> runningParts{0};
    // Signalled while no side part runs.
    SSignalEvent idle;
};

}  // namespace SSystem
