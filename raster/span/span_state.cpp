/*
 * Turns a transparency, capped at 256 so that 256 - transparency cannot wrap, into the two weight
 * tables.
 */
#include "raster/span/span_state.h"

namespace ZerovaGL {

void ZGLSpanState::SetTransparency(u32 t) {
    transparency = t > 256 ? 256 : t;
    for (u32 i = 0; i < 256; ++i) {
        opacityTable[i] = static_cast<u8>((i * (256 - transparency)) >> 8);
        backdropTable[i] = static_cast<u8>((i * transparency) >> 8);
    }
}

}  // namespace ZerovaGL
