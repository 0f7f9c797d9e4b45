// Line routines of the three blends on premultiplied 32-bit pixels. Each
// works on n pixels; the results are those of the per-pixel formulas (a
// source pixel of 0 under "over" and of 0xFFFFFFFF under "multiply" leave
// the destination as it is by the formulas themselves, so no pixel needs a
// test).
#pragma once

#include <cstddef>

#include "base/types.h"

namespace zgl_detail {

// out = src over dst: colour min(255, ((d x (256 - a)) >> 8) + s), alpha
// 255 - (((255 - d_alpha) x (256 - a)) >> 8), with a the source alpha.
// `out` may be `dst`.
void BlendOverLine(u32* out, const u32* src, const u32* dst, std::size_t n);
// dst = dst + src per channel, saturating at 255 (alpha included).
void BlendAddLine(u32* dst, const u32* src, std::size_t n);
// dst = (src x (dst + 1)) >> 8 per channel (alpha included).
void BlendMultiplyLine(u32* dst, const u32* src, std::size_t n);

}  // namespace zgl_detail
