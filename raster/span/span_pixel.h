// Channel helpers of the span functions: a 32-bit pixel holds B, G, R, A
// in bytes 0..3.
#pragma once

#include "base/types.h"

namespace ZerovaGL::span {

inline u32 Channel(u32 p, u32 k) {
    return (p >> (8 * k)) & 0xFF;
}
inline u32 Alpha(u32 p) {
    return p >> 24;
}

// Applies f(channel of a, channel of b) to all four channels.
template <typename F>
inline u32 PerChannel(u32 a, u32 b, F f) {
    u32 r = 0;
    for (u32 k = 0; k < 4; ++k)
        r |= (f(Channel(a, k), Channel(b, k)) & 0xFF) << (8 * k);
    return r;
}

// Applies f to the three colour channels and keeps `alpha` as the alpha.
template <typename F>
inline u32 PerColour(u32 a, u32 b, u32 alpha, F f) {
    u32 r = alpha << 24;
    for (u32 k = 0; k < 3; ++k)
        r |= (f(Channel(a, k), Channel(b, k)) & 0xFF) << (8 * k);
    return r;
}

// All four channels times m / 256 (m 0..256).
inline u32 Scale(u32 p, u32 m) {
    const u32 rb = (((p & 0x00FF00FFu) * m) >> 8) & 0x00FF00FFu;
    const u32 ag = (((p >> 8) & 0x00FF00FFu) * m) & 0xFF00FF00u;
    return rb | ag;
}

// ((a x (256 - f)) >> 8) + ((b x f) >> 8) on all four channels, each
// product truncated on its own.
inline u32 Lerp(u32 a, u32 b, u32 f) {
    return Scale(a, 256 - f) + Scale(b, f);
}

}  // namespace ZerovaGL::span
