/*
 * One atomic pointer redirects kernel allocations; each call loads it once, so a concurrent swap
 * cannot come between the null test and the call.
 */
#include "raster/kernels/kernel_memory.h"

#include <atomic>

namespace {

std::atomic<KernelAllocateRoutine> g_allocate{nullptr};

}  // namespace

KernelAllocateRoutine kernelSetAllocateRoutine(KernelAllocateRoutine routine) {
    return g_allocate.exchange(routine, std::memory_order_acq_rel);
}

void* kernelAllocate(NBXHeap heap, std::size_t size, u32 flags) {
    KernelAllocateRoutine routine = g_allocate.load(std::memory_order_acquire);
    return routine ? routine(heap, size, flags) : nbxHeapAllocate(heap, size, flags);
}
