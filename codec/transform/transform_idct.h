// The integer block transforms of the lossy image decoder: the 8 x 8 inverse
// DCT and the inverse lapped transform that runs before it. Blocks are 64
// signed 16-bit values in row order (row = vertical frequency or sample row).
//
// One result on every processor: the SSE2 form is the reference, and the
// plain form gives the same bytes (each pass saturates to 16 bits).
#pragma once

#include "base/types.h"

// The inverse-DCT matrix, Q14: row n is output sample n, column k frequency
// k. Not exactly the rounded cosines: the first column is 16385 and several
// negative entries are one closer to zero than their positive mirrors.
extern const i16 kTavikInverseDCTMatrix[8][8];

// Overlap entries of the lapped transform hold 64 values each; the caller
// owns them and starts them at zero.
inline constexpr u32 kTavikOverlapEntryLength = 64;

// Transforms 64 coefficients into 64 samples in place:
// out = M (M in^T >> 14)^T >> 16 with both passes saturated to 16 bits.
void tavikInverseDCT8x8(i16* block);

// The inverse lapped transform of one block in place: rotations of the odd
// rows and columns, sums carried to the next block through the left and top
// entries (both updated), then tavikInverseDCT8x8.
void tavikInverseLOT8x8(i16* block, i16* left, i16* top);

// The plain form's two passes with other shifts: the lapped kernels beside
// the rasteriser scale their transform down by 16 and 17.
void tavikInverseDCT8x8Shifted(i16* block, int firstShift, int secondShift);

// The two forms of the inverse DCT, for the dispatcher, tests and
// benchmarks. The SSE2 form exists on x86 only.
void tavikInverseDCT8x8Plain(i16* block);
#if defined(__SSE2__)
void tavikInverseDCT8x8SSE2(i16* block);
#endif
