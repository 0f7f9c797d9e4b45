// The two fixed stages of the lossy sound synthesis and its sample
// conversions. A sub-block of L = 2^d values (d = 6-12) goes through the
// pair-rotation stage P and the fast transform T (the codec's inverse cosine
// transform), and the float result becomes 16-bit PCM.
#pragma once

#include "base/types.h"

// The pair-rotation tables: one per degree 0-12, 80 floats each, read as
// coefficient pairs (s, c). The transform they define is the encoder's
// design and cannot be derived from the synthesis; a decoder has them only
// when the program supplies them (zglSetSoundRotationTables).
inline constexpr u32 kZGLRotationTableCount = 13;
inline constexpr u32 kZGLRotationTableLength = 80;
using ZGLRotationTables = float[kZGLRotationTableCount][kZGLRotationTableLength];

// Process-wide; null (the start) means none. The tables must stay valid
// while decoders use them. Returns the tables set before.
const ZGLRotationTables* zglSetSoundRotationTables(const ZGLRotationTables* tables);
const ZGLRotationTables* zglGetSoundRotationTables();

// P in place on x[0 .. 2^d - 1] (d >= 4) with the degree's table: a rotation
// of (u, v), u the lower position, by the pair (s, c) gives
// (c u + s v, c v - s u).
void zglRotatePairs(float* x, const float* table, u32 d);

// T's inner transform on 2^n values (n 2-12): the forward cosine transform
// with X[0] halved; in and scratch (2^n floats each) are overwritten; the
// outputs go to out[0], out[step], ...
void zglFastTransform(float* out, i32 step, float* in, float* scratch, u32 n);
// T on 2^n values (n 2-12): inputs at in[0], in[step], ...; outputs
// contiguous; scratch holds 2^n floats.
void zglFastInverseTransform(float* out, const float* in, i32 step, float* scratch, u32 n);

// out[i * stride] = clamp16(round(in[i])), rounding to nearest (ties to even).
void zglFloatToPCM16(i16* out, u32 stride, const float* in, u32 count);
// out[i] = in[i] clamped to -128..127.
void zglPCM16ToPCM8(i8* out, const i16* in, u32 count);
