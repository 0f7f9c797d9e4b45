/*
 * Keeps one process-wide choice of thread count and resolves it against the processor count at
 * each read.
 */
#include "render3d/software/render_workers.h"

#include <algorithm>
#include <atomic>

#include "runtime/system/platform_utilities.h"

namespace ZerovaGL {

namespace {

std::atomic<u32> chosenCount{0};  // 0: the default

}  // namespace

u32 S3DGetRenderWorkerCount() {
    // Relaxed order is enough, as the count stands alone and publishes no other data.
    const u32 chosen = chosenCount.load(std::memory_order_relaxed);
    const u32 count = chosen ? chosen : SSystem::GetProcessorCount();
    return std::clamp<u32>(count, 1, kMaxRenderWorkers);
}

void S3DSetRenderWorkerCount(u32 count) {
    chosenCount.store(count ? std::clamp<u32>(count, 1, kMaxRenderWorkers) : 0,
                      std::memory_order_relaxed);
}

}  // namespace ZerovaGL
