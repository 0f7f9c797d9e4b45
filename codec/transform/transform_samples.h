// Conversions and scaling of sample arrays. Values are rounded in the
// processor's current rounding mode (to nearest, ties to even, unless a
// caller changed it) and clamped to the destination's range; NaN becomes the
// lowest value of the range. Each routine has an SSE kernel (eight values a
// time, the rest one by one) and a plain one that gives the same results;
// the processor-feature word's SSE bit chooses at every call.
#pragma once

#include "base/types.h"

// A float to a 32-bit integer; NaN and values outside the range give
// INT32_MIN (the processor's "integer indefinite").
i32 tavikRoundFloat(float value);
// A double to a 64-bit integer likewise (INT64_MIN outside the range).
i64 tavikRoundDouble(double value);

// destination[i * destinationStep] = clamp16(round(source[i])).
void tavikFloatToInt16(i16* destination, i32 destinationStep, const float* source, u32 count);
void tavikUint8ToFloat(float* destination, const u8* source, u32 count);
void tavikInt8ToFloat(float* destination, const i8* source, u32 count);
// Rounded and clamped to 0..255 and -128..127.
void tavikFloatToUint8(u8* destination, const float* source, u32 count);
void tavikFloatToInt8(i8* destination, const float* source, u32 count);
// values[i] *= factor, and values[i] *= factors[i].
void tavikScaleFloats(float* values, float factor, u32 count);
void tavikMultiplyFloats(float* values, const float* factors, u32 count);

// The kernels behind the dispatchers.
namespace tavik_samples {

void FloatToInt16Plain(i16* destination, i32 destinationStep, const float* source, u32 count);
void FloatToInt16SSE(i16* destination, i32 destinationStep, const float* source, u32 count);
void Uint8ToFloatPlain(float* destination, const u8* source, u32 count);
void Uint8ToFloatSSE(float* destination, const u8* source, u32 count);
void Int8ToFloatPlain(float* destination, const i8* source, u32 count);
void Int8ToFloatSSE(float* destination, const i8* source, u32 count);
void FloatToUint8Plain(u8* destination, const float* source, u32 count);
void FloatToUint8SSE(u8* destination, const float* source, u32 count);
void FloatToInt8Plain(i8* destination, const float* source, u32 count);
void FloatToInt8SSE(i8* destination, const float* source, u32 count);
void ScaleFloatsPlain(float* values, float factor, u32 count);
void ScaleFloatsSSE(float* values, float factor, u32 count);
void MultiplyFloatsPlain(float* values, const float* factors, u32 count);
void MultiplyFloatsSSE(float* values, const float* factors, u32 count);

}  // namespace tavik_samples
