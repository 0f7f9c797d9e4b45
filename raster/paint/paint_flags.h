// The paint flags of a drawing call (ZGLPaintParameter::nFlags, the
// context's own paint flags and the s32 flags of fills and lines). The
// names are those of the script class PaintContext; the function and
// colour-application values are given as their low 32 bits.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

inline constexpr u64 clearTargetColor = 1;
inline constexpr u64 clearTargetZBuffer = 2;
inline constexpr u64 paintWithZOrder = 2;
inline constexpr u64 paintWithZOrderNoWrite = 4;
inline constexpr u64 paintSmoothStretch = 0x10;
inline constexpr u64 paintUnsmoothStretch = 0x20;
inline constexpr u64 paintFixedPosition = 0x40;
inline constexpr u64 paintPolygonShaped = 0x80;
inline constexpr u64 paintDelayable = 0x100;
inline constexpr u64 paintOrderNoCare = 0x200;

// Colour application: bits 16-23.
inline constexpr u32 paintApplyShifter = 16;
inline constexpr u64 paintMaskApply = 0xFF0000;
inline constexpr u64 paintApplyColorAdd = 0x800000;
inline constexpr u64 paintApplyColorMul = 0x820000;
inline constexpr u64 paintApplyAlphaMul = 0x880000;
inline constexpr u64 paintNoProductOfAlpha = 0x880000;
inline constexpr u64 paintApplyColorMask = 0x890000;

// Paint function: bits 24-31; 0 is premultiplied alpha blending.
inline constexpr u32 paintFunctionShifter = 24;
inline constexpr u64 paintMaskFunction = 0xFF000000;
inline constexpr u64 paintFunctionAdd = 0x80000000;
inline constexpr u64 paintFunctionSub = 0x81000000;
inline constexpr u64 paintFunctionMul = 0x82000000;
inline constexpr u64 paintFunctionDiv = 0x83000000;
inline constexpr u64 paintFunctionMax = 0x84000000;
inline constexpr u64 paintFunctionMin = 0x85000000;
inline constexpr u64 paintFunctionScreen = 0x86000000;  // no script name
inline constexpr u64 paintFunctionMove = 0x88000000;
inline constexpr u64 paintNoBlendAlpha = 0x88000000;
inline constexpr u64 paintMultipleByAlpha = 0x89000000;
inline constexpr u64 paintDstAlphaMask = 0x8A000000;

}  // namespace ZerovaGL
