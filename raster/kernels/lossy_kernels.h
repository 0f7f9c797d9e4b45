// Kernels of the lossy image decoder, offered beside the rasteriser: they
// take the coefficient bytes of one macroblock to 16 x 16 samples of four
// bytes (dequantisation and reordering; the lapped post-filter and the 8 x 8
// inverse cosine transform; packing and assembly) and copy packed blocks
// into an image.
//
// Each kernel has a fast path, chosen by the processor-feature word at every
// call (MMX 0x2 or SSE 0x8; the horizontal lapped butterfly and the averaged
// chroma of tavikStoreMacroBlock420 need SSE), and a scalar or x87 path. The
// paths differ where noted: the dequantisation tables' last bits, the
// lapped filter's constants and its saturation, the transforms' rounding,
// the 4:2:0 chroma and the order of the assembled samples.
//
// The codec's own decoder keeps its own implementation; these kernels
// share only its fast inverse transform.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace TAVIK::Kernels {

inline constexpr u32 kTransformDCRelative = 1;  // luma DCs of blocks 1-3 relative to block 0
inline constexpr u32 kTransformLapped = 5;      // lapped, output one macroblock behind
inline constexpr u32 kSamplingFull = 0x40404;
inline constexpr u32 kSamplingHalf = 0x40101;
inline constexpr u32 kDecodeLowFrequencies = 0x100;  // only the top-left 4 x 4 present
inline constexpr u32 kMostBlocks = 16;
inline constexpr u32 kStoreSignedLuma = 0x2;  // flags of the macroblock stores

// The decoder's fields the kernels read and write.
struct LossyContext {
    u32 transformType;
    u32 samplingCode;
    u32 planeCount;           // 3, or 4 with alpha
    u32 blocksPerMacroBlock;  // B (at most 16)
    u32 decodeFlags;
    u8 quantisation[2][64];  // luma, chroma, in coded order
    i16 dequantisation[2][64];
    u32 zigzag[64];   // natural position of the k-th coded coefficient
    i16* blocks[16];  // 64 values each
    i16* leftState;   // a 64-value slot per block row of a macroblock
    u8* packed;       // the packed planes: 16 blocks of 64 bytes
    u8* output;       // the macroblock output, advanced 1024 bytes a macroblock
    u8* imageBase;    // the block stores' image
    std::ptrdiff_t linePitch;
    u32 pixelBytes;
};

// Fills the blocks of the block table from B x 64 interleaved coefficient
// bytes (byte k x B + b is coefficient k of block b) and the two signed
// quantisation parameters; builds the dequantisation tables on the way.
void tavikDequantizeMacroBlock(LossyContext* context, const u8* coefficients, i8 lumaParameter,
                               i8 chromaParameter);

// The inverse transform in place: C in C^T / 4 with C the inverse cosine
// matrix. Fast path: the codec's integer transform (shifts 14 and 16,
// saturating). x87 path: the codec's float cosine transform, x 0.25, nearest.
void tavikInverseDCT8x8(i16* block);
// The same from the top-left 4 x 4 coefficients only (the others are taken
// as zero).
void tavikInverseDCT8x8Reduced(i16* block);
// Runs the transform over the B blocks of the table (the reduced one with
// decode flag 0x100).
void tavikInverseDCTMacroBlock(LossyContext* context);

// The lapped post-filter with the state slots of the block to the left and
// the block above (64 values each, both updated), then the transform scaled
// to C x C^T / 32.
void tavikInverseLOT8x8(i16* block, i16* leftSlot, i16* upperSlot);
// The lapped transform over the macroblock's blocks; returns the upper state
// base advanced past the macroblock's slots.
i16* tavikInverseLOTMacroBlock(LossyContext* context, i16* upperState);

// The four packers, 64 values to 64 bytes: signed (-128 .. 127) and
// unsigned (0 .. 255), scalar and fast.
void tavikPackSignedBlock(const i16* source, u8* destination);
void tavikPackUnsignedBlock(const i16* source, u8* destination);
void tavikPackSignedBlockFast(const i16* source, u8* destination);
void tavikPackUnsignedBlockFast(const i16* source, u8* destination);

// Pack the macroblock's blocks and write 16 x 16 samples of four bytes
// (planes 0-3) at the output pointer, then advance it. With the lapped
// transform, the macroblock at x = 0 or y = 0 writes nothing.
void tavikStoreMacroBlock444(LossyContext* context, u32 x, u32 y, u32 flags);
void tavikStoreMacroBlock420(LossyContext* context, u32 x, u32 y, u32 flags);

// Copy the packed 8 x 8 block at the start of the packed buffer into the
// image at block (x, y), starting `channel` bytes into the first pixel.
void tavikStoreBlock(LossyContext* context, u32 x, u32 y, u32 channel);
void tavikStoreBlockGroups(LossyContext* context, u32 x, u32 y, u32 channel);
void tavikStoreBlockDoubled(LossyContext* context, u32 x, u32 y, u32 channel);
void tavikStoreBlockDoubledGroups(LossyContext* context, u32 x, u32 y, u32 channel);

}  // namespace TAVIK::Kernels
