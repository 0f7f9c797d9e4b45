// Colour pairs: the two packed 32-bit colour words carried per vertex and
// interpolated along the edges of a scan-converted polygon.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

// colour += other, each 8-bit channel saturating at 255.
void zglAddColorSaturated(u32& colour, u32 other);
// Every 8-bit channel of both words times weight / 256 (weight 0..256).
void zglScalePixelPair(u32* pair, u32 weight);
// The same into `out`, which is returned; `pair` is unchanged.
u32* zglScalePixelPairTo(const u32* pair, u32* out, u32 weight);

}  // namespace ZerovaGL
