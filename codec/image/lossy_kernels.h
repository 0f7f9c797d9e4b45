// The pieces of lossy image reconstruction: the frame's coding grid, the
// per-row work area, dequantisation, block placement, colour conversion,
// motion compensation and the half-pel frame. The kernels give the bytes
// of their SSE2 forms on every processor: averages round up, placement
// saturates, dequantisation shifts the low 16 bits of each product.
#pragma once

#include <cstddef>

#include "codec/image/image_decoder.h"

namespace TAVIK {

namespace lossy {

inline constexpr u32 kMacroblockSide = 16;
inline constexpr u32 kMaxBlocks = 16;  // blocks of a macroblock (4 planes x 4)

// Entry i: the row-major position of the i-th coefficient.
extern const u8 kZigZag[64];

// Where block k of a macroblock goes.
struct BlockPlan {
    u8 plane;       // 0 luminance, 1 and 2 colour differences, 3 alpha
    u8 column;      // block column inside the macroblock (0 or 1)
    u8 row;         // block row inside the macroblock (0 or 1)
    u8 half;        // a colour-difference plane at half size (covers the macroblock)
    u8 table;       // 0 luminance table, 1 colour-difference table
    i8 groupFirst;  // first block of its group of four, or -1
    u8 leftEntry;   // overlap entries of the lapped transform
    u8 topEntry;
};

// Builds the plan of the B blocks of a macroblock; the count B.
u32 MakeBlockPlan(u32 samplingFlags, u32 channels, BlockPlan plan[kMaxBlocks]);

// The dequantisation table of one macroblock: 64 luminance entries, 64
// colour-difference entries, and each table's right shift (at most 15,
// where the 16-bit shift saturates).
struct DequantTable {
    i16 values[128];
    u32 shift[2];
};
void BuildDequantTable(const u8* params, i8 lumaScale, i8 chromaScale, DequantTable* table);

// Dequantises the B interleaved blocks of one macroblock (coefficient i of
// block k at symbols[i * B + k]) into blocks of 64 row-major values;
// `dcPrediction` adds each group's first DC to the others (8-bit).
void DequantizeMacroblock(const u8* symbols, const BlockPlan* plan, u32 blockCount,
                          const DequantTable& table, bool dcPrediction, i16* blocks);

// Writes an 8 x 8 block at block position (bx, by) of the first work-image
// half: clamped to 0..255 or, signed, to -128..127.
void PlaceBlock(const i16* block, u8* first, std::size_t stride, u32 groupStride, i32 bx, i32 by,
                u32 plane, bool isSigned);
// Enlarges an 8 x 8 colour-difference block to 16 x 16 (each sample a 2 x 2
// square) over the four block positions from (bx, by); positions with a
// negative coordinate are skipped. Signed clamp.
void PlaceHalfBlock(const i16* block, u8* first, std::size_t stride, u32 groupStride, i32 bx,
                    i32 by, u32 plane);

// Converts `lines` lines of `pixels` pixels from the first half into the
// second: YUV(A) to BGR(A) for three or more channels, or grey; difference
// frames add to the prediction already in the second half.
void ConvertLines(const u8* first, u8* second, std::size_t stride, u32 pixels, u32 lines,
                  u32 channels, bool difference);

// Predicts one 16 x 16 macroblock into `target` (stride bytes a line) from
// its entry; `bytes` bytes a pixel.
void PredictMacroblock(u8* target, std::size_t stride, u32 bytes,
                       const ZGLImageDecoder::PredictionEntry& entry,
                       const ZGLImageDecoder::ImageView references[2]);

// The half-pel frame of a 4-byte-per-pixel picture.
void HalfPelFrame(const u8* source, std::ptrdiff_t sourcePitch, u8* target,
                  std::ptrdiff_t targetPitch, i32 width, i32 height);

}  // namespace lossy

// The coding grid of one frame.
struct ZGLImageDecoder::LossyGrid {
    u32 transformation;
    u32 across;          // macroblocks across the coding grid
    u32 down;            // macroblocks down the coding grid
    u32 blockCount;      // B
    u32 rowSymbols;      // across x B x 64
    std::size_t stride;  // W: bytes of a work-image line
    u32 bytesPerPixel;   // C'
    u32 halfLines;       // lines of each work-image half
    lossy::BlockPlan plan[lossy::kMaxBlocks];
};

// One worker's share of a macroblock row.
struct ZGLImageDecoder::LineWorkArea {
    u32 row = 0;
    const i8* scales = nullptr;
    u8* destination = nullptr;
    const PredictionEntry* predictions = nullptr;
    SSystem::SArray<u8> symbols;
    SSystem::SArray<u8> halves;  // first half, then second half
    std::size_t halfBytes = 0;
    lossy::DequantTable table;
    alignas(16) i16 blocks[lossy::kMaxBlocks * 64];

    u8* First() { return halves.GetData(); }
    u8* Second() { return halves.GetData() + halfBytes; }
};

}  // namespace TAVIK
