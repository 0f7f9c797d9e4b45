// Colour sources: the solid colour and the two gradients.
#include <cmath>
#include <numbers>

#include "raster/span/span_functions.h"
#include "raster/span/span_pixel.h"

namespace ZerovaGL::span {

namespace {

// v rounded to the nearest integer (ties to even), limited to the range a
// gradient position can use so that no conversion overflows; not-a-number
// counts as 0.
i64 RoundPosition(double v) {
    constexpr double kLimit = 1e15;
    if (!(v == v))
        return 0;
    if (v > kLimit)
        v = kLimit;
    if (v < -kLimit)
        v = -kLimit;
    return static_cast<i64>(std::nearbyint(v));
}

void Fill(u32* out, u32 count, u32 colour) {
    for (u32 i = 0; i < count; ++i)
        out[i] = colour;
}

}  // namespace

void SolidColour(const ZGLSpanState& s, u32* out, i32, i32, u32 count, u8*) {
    Fill(out, count, s.currentColour);
}

// A gradient without colours paints the solid colour and one with a single
// colour paints that colour, so no position ever reads before the table.
void LinearGradient(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8*) {
    const std::vector<u32>& g = s.gradientColours;
    if (g.size() < 2) {
        Fill(out, count, g.empty() ? s.currentColour : g[0]);
        return;
    }
    const i64 last = static_cast<i64>(g.size()) - 1;
    // Position and increment in f32, as the colour index in 16.16.
    const float start = ((static_cast<float>(y) - s.gradientOrigin[1]) * s.gradientStep[1] +
                         (static_cast<float>(x) - s.gradientOrigin[0]) * s.gradientStep[0]) *
                        65536.0f;
    i64 p = RoundPosition(start);
    const i64 d = RoundPosition(s.gradientStep[0] * 65536.0f);
    for (u32 i = 0; i < count; ++i, p += d) {
        const i64 index = p >> 16;
        if (p < 0) {
            out[i] = g[0];
        } else if (index >= last) {
            out[i] = g[static_cast<size_t>(last)];
        } else {
            const u32 f = static_cast<u32>(p >> 8) & 0xFF;
            out[i] = Lerp(g[static_cast<size_t>(index)], g[static_cast<size_t>(index + 1)], f);
        }
    }
}

// The angle atan2(-(y - cy), x - cx) plus the angle offset (between pi and
// 5 pi) is scaled by (count - 2) / 2 pi colour steps per radian; the whole
// steps, taken modulo the count - 1 neighbouring pairs, choose the pair
// (k, k + 1) and the fraction in 1/256 weighs it.
void ConicalGradient(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8*) {
    const std::vector<u32>& g = s.gradientColours;
    if (g.size() < 2) {
        Fill(out, count, g.empty() ? s.currentColour : g[0]);
        return;
    }
    const i64 pairs = static_cast<i64>(g.size()) - 1;
    const double scale = static_cast<double>(g.size() - 2) / (2.0 * std::numbers::pi);
    const double dy = -(static_cast<double>(y) - s.gradientOrigin[1]);
    for (u32 i = 0; i < count; ++i) {
        const double dx = static_cast<double>(x) + i - s.gradientOrigin[0];
        const double angle = std::atan2(dy, dx) + s.gradientAngleOffset;
        const i64 steps = RoundPosition(std::floor(angle * scale * 256.0));
        i64 k = (steps >> 8) % pairs;
        if (k < 0)
            k += pairs;
        const u32 f = static_cast<u32>(steps) & 0xFF;
        out[i] = Lerp(g[static_cast<size_t>(k)], g[static_cast<size_t>(k + 1)], f);
    }
}

}  // namespace ZerovaGL::span
