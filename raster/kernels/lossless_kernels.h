// Kernels of the lossless image decoder's block restoration, offered beside
// the rasteriser: each call turns the decoded symbols of one block back into
// colour planes by undoing, in order, the symbol arrangement, the colour
// decorrelation between planes, the horizontal and the vertical prediction.
// Sample arithmetic is on bytes modulo 256.
//
// Forms by the processor-feature word at every call: with MMX (bit 0x2) the
// colour operations add sixteen bytes a step and the vertical pass eight,
// otherwise everything runs a byte at a time; the results are identical.
#pragma once

#include "base/types.h"

// The decoder's fields the kernels read.
struct TavikLosslessContext {
    u32 blockWidth;   // W: samples per block row, rows per block plane
    u32 planeSize;    // P = W x W
    u32 symbolCount;  // N, over all planes
    u32 planeCount;
    u8* leftColumn;  // a byte per block row: the last sample of that row in the block to the left
    u8* block;       // planeCount planes of P bytes
    const u8* symbols;          // N
    const u32* arrangement[4];  // N byte offsets into the block each
};

// Operation code bits (one byte per block).
inline constexpr u32 kTavikColourOperationMask = 0x0F;
inline constexpr u32 kTavikArrangementShift = 4;  // two bits: the table
inline constexpr u32 kTavikHorizontalPrediction = 0x40;
inline constexpr u32 kTavikVerticalPrediction = 0x80;

// rowCount block rows over all planes (rows past the planes are not
// touched); previousRows holds W bytes per plane. Offsets of an arrangement
// table that lie outside the planes name nothing and are skipped.
void tavikRestoreLosslessBlock(TavikLosslessContext* context, u32 code, u32 rowCount,
                               u8* previousRows);

// The colour operations, by the low four bits of the code: bits 2-3 name the
// base plane (1, 2, 3 for planes 0, 1, 2), bits 0-1 whether the first, the
// second or both other planes gain it (0, 4, 8, 12 and codes without a base
// or a target change nothing). An operation naming a plane past the block's
// planes does nothing.
using TavikColourOperation = void (*)(TavikLosslessContext* context);
extern const TavikColourOperation tavikColourOperations[16];
