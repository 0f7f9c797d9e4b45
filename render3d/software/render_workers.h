// The process-wide number of threads that draw rows of the software
// renderer: the submitting thread plus up to that number minus one stock
// threads. By default the processor count, clamped to 1..8.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

inline constexpr u32 kMaxRenderWorkers = 8;

// Always 1..kMaxRenderWorkers.
u32 S3DGetRenderWorkerCount();
// Sets the count (clamped to 1..kMaxRenderWorkers); 0 returns to the
// default. Renderers take it up when a target is attached.
void S3DSetRenderWorkerCount(u32 count);

}  // namespace ZerovaGL
