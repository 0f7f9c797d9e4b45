// The code path a kernel takes by the processor word (vksGetEnabledProcessorType),
// and the 16-bit saturation its fast forms store with: one definition for
// the movie and lossy kernels, which choose alike.
#pragma once

#include <algorithm>

#include "base/system/processor.h"
#include "base/types.h"

namespace TAVIK::Kernels {

// The fast forms run with MMX or SSE in the word.
inline bool HasFastPath() {
    return (vksGetEnabledProcessorType() & (NBX_CPU_MMX | NBX_CPU_SSE)) != 0;
}

inline bool HasSse() {
    return (vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0;
}

inline i16 Saturate16(i64 v) {
    return static_cast<i16>(std::clamp<i64>(v, -32768, 32767));
}

}  // namespace TAVIK::Kernels
