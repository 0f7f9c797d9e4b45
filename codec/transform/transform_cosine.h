// The codec library's cosine tables and its pair of fast floating-point
// cosine transforms over N = 2^n values:
//
//   forward  X[k] = sum_l x[l] cos((2l + 1) k pi / 2N), with X[0] halved
//   inverse  x[l] = sum_k X[k] cos((2l + 1) k pi / 2N), weight 1 for X[0]
//
// so that the inverse of the forward gives N / 2 times the input. Both split
// the problem in halves recursively: the forward one into the sums and the
// cosine-weighted differences of mirrored inputs, the inverse one into its
// even inputs and its cosine-weighted odd inputs.
#pragma once

#include "base/types.h"

struct TavikCosineTables {
    static constexpr u32 kTableCount = 11;
    static constexpr u32 kEntries = (2u << kTableCount) - 2;  // all of T1..T11

    double cosQuarterPi;     // cos(pi / 4)
    double twoCosQuarterPi;  // 2 cos(pi / 4)
    // T1..T11 one after another: Ti has 2^i entries
    // Ti[k] = cos((2k + 1) pi / 2^(i + 2)).
    float entries[kEntries];
    // P[i][j] = cos((2i + 1) j pi / 8), column 0 halved;
    // Q[i][j] = cos(i (2j + 1) pi / 8).
    float p[4][4];
    float q[4][4];

    // Ti, i = 1..11.
    const float* Table(u32 i) const { return entries + ((1u << i) - 2); }
};

// The tables, built once (at library start-up, or at the first use when
// that comes earlier) and read-only afterwards. Thread-safe.
const TavikCosineTables& tavikGetCosineTables();
// Builds the tables now; the library start-up calls it.
void tavikInitializeCosineTables();

// Largest n of the transform pair (the sound synthesis needs 2^12 values).
inline constexpr u32 kTavikCosineMaxDegree = 12;

// The inverse transform of N = 2^n values (n 1-12): reads source[0],
// source[stride], ... source[(N - 1) stride] and writes N contiguous values.
// work holds N floats. The SSE kernel runs when the processor-feature word
// has SSE, the plain one otherwise.
void tavikCosineTransform(float* destination, const float* source, i32 sourceStride, float* work,
                          u32 n);
// The forward transform of N = 2^n values (n 1-12): writes destination[0],
// destination[stride], ...; source (N floats) and work (N floats) are
// overwritten.
void tavikForwardCosineTransform(float* destination, i32 destinationStride, float* source,
                                 float* work, u32 n);

// The two kernels of each transform. The plain kernels follow the recursion
// value by value; the SSE kernels work four values at a time and solve the
// size-4 case with the 4 x 4 matrices, so they may differ in the last bits.
void tavikCosineTransformPlain(float* destination, const float* source, i32 sourceStride,
                               float* work, u32 n);
void tavikForwardCosineTransformPlain(float* destination, i32 destinationStride, float* source,
                                      float* work, u32 n);
void tavikCosineTransformSSE(float* destination, const float* source, i32 sourceStride, float* work,
                             u32 n);
void tavikForwardCosineTransformSSE(float* destination, i32 destinationStride, float* source,
                                    float* work, u32 n);
