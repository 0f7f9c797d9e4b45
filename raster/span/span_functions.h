// The span functions of the paint buffer, one per rule. The pipeline set-up
// finds them through the routine tables (span_tables.h); tests call them by
// name.
#pragma once

#include "raster/span/span_state.h"

namespace ZerovaGL::span {

// ---- colour sources ----
void SolidColour(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch);
void LinearGradient(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch);
void ConicalGradient(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch);

// ---- samplers (through inverseMapping; texel coordinates outside the
// source take its first or last column and row) ----
void Nearest8(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch);
void Nearest16(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch);
void Nearest24(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch);
void Nearest32Pitched(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch);
void Nearest32Packed(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch);
void Bilinear32(const ZGLSpanState& s, u32* out, i32 x, i32 y, u32 count, u8* scratch);

// ---- filters ----
void ColourAdd(const ZGLSpanState& s, u32* line, u32 count);
void ColourMultiply(const ZGLSpanState& s, u32* line, u32 count);
void Premultiply(const ZGLSpanState& s, u32* line, u32 count);
void ColourKey(const ZGLSpanState& s, u32* line, u32 count);
void Opacity(const ZGLSpanState& s, u32* line, u32 count);
void PaletteLookup(const ZGLSpanState& s, u32* line, u32 count);

// ---- default blends ----
void OpaqueCopy(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void TranslucentMix(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void AlphaBlend(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void TranslucentAlphaBlend(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
// The alpha blend behind a depth test; writes the z value for the pixels it
// replaces.
void ZTestedAlphaBlend(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);

// ---- paint functions ----
void PaintAdd(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintSubtract(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintMultiply(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintDivide(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintMaximum(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintMinimum(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintScreen(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintCopy(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintTranslucentCopy(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintMultiplyAlphaAdd(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count);
void PaintDestinationAlphaMask(const ZGLSpanState& s, u32* dst, float* z, const u32* src,
                               u32 count);

// ---- z step ----
void ZStep(const ZGLSpanState& s, ZGLSpanBlend blend, u32* dst, float* z, const u32* src, u32 count,
           u32* saved);

}  // namespace ZerovaGL::span
