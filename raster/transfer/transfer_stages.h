// The image-transfer engine: the mode-word bits of a transfer, the routine
// that picks a prepared transfer's routines, and every driver, stage,
// operator and direct kernel under its own name.
//
// Stage signatures are those of the 2-D entry slots they are installed in:
//   fetch stages                 SampleSpan (device, count, source row, -, -)
//   colour stages                ApplySpanColour (device, count)
//   compose stages, operators    WriteSpan (device, count, work pixels, target row,
//                                depth row or null)
//   drivers and direct kernels   ExecuteDrawImage (device)
#pragma once

#include "raster/e3d_device.h"

// Bits of the mode word (`transferMode`) below the paint flags.
inline constexpr u32 transferBlendAlpha = 0x1;  // compose by the work pixels' alpha
inline constexpr u32 transferCoverage = 0x2;    // 8-bit coverage source through colourTable
inline constexpr u32 transferDepthTest = 0x4;   // test and write the depth image
inline constexpr u32 transferAffine = 0x8;      // drawn through the span list

// What e3dSelectTransferRoutines returns besides 0 (ready) and 1
// (unsupported): an untransformed 8-bit palette source without mode,
// operator or coverage, which the device's 8-bit blit routines draw.
inline constexpr i32 kE3DTransferIndexedSource = 2;

// The spare tone table: the colour stages' pass table, always that of the
// transfer's own transparency (the compose stages' passTable may be the
// identity while a colour mode applies the transparency).
inline u8* e3dColourPassTable(E3DImageDevice* device) {
    return device->toneTables[2];
}

extern "C" {

// Picks the whole-transfer routine and the three row stages of the transfer
// described by the state (mode word, views, transparency, depth, colour,
// source stepping and, for coverage sources, the colour table), builds the
// tone tables the chosen stages read, and installs them. Returns 0 when
// the transfer is ready (also when it draws nothing), 1 for a combination
// no routine supports (ExecuteDrawImage then stays e3dReturnMinusOne), or
// kE3DTransferIndexedSource.
[[nodiscard]] i32 e3dSelectTransferRoutines(E3DImageDevice* device);

// Drivers.
i32 e3dTransferRows(E3DImageDevice* device);
i32 e3dTransferComposeRows(E3DImageDevice* device);
i32 e3dTransferSpans(E3DImageDevice* device);
i32 e3dTransferConvert(E3DImageDevice* device);

// Fetch stages.
#define E3D_FETCH_STAGE(name) \
    void name(E3DImageDevice* device, u32 count, const u8* sourceRow, u8* targetRow, u8* depthRow)
E3D_FETCH_STAGE(e3dFetchPalette8);
E3D_FETCH_STAGE(e3dFetchCoverage8);
E3D_FETCH_STAGE(e3dFetch16);
E3D_FETCH_STAGE(e3dFetch24);
E3D_FETCH_STAGE(e3dFetch32);
E3D_FETCH_STAGE(e3dSamplePalette8);
E3D_FETCH_STAGE(e3dSampleCoverage8);
E3D_FETCH_STAGE(e3dSample16);
E3D_FETCH_STAGE(e3dSample24);
E3D_FETCH_STAGE(e3dSample32);
E3D_FETCH_STAGE(e3dSample32MMX);
E3D_FETCH_STAGE(e3dSampleBilinear32MMX);
E3D_FETCH_STAGE(e3dSampleBilinear32SSE);
#undef E3D_FETCH_STAGE

// Colour stages.
void e3dColourNone(E3DImageDevice* device, u32 count);
void e3dPreScale(E3DImageDevice* device, u32 count);
void e3dPreScaleMMX(E3DImageDevice* device, u32 count);
void e3dPreScaleWhite(E3DImageDevice* device, u32 count);
void e3dPreScaleWhiteMMX(E3DImageDevice* device, u32 count);
void e3dColourAdd(E3DImageDevice* device, u32 count);
void e3dColourAddMMX(E3DImageDevice* device, u32 count);
void e3dColourMul(E3DImageDevice* device, u32 count);
void e3dColourMulMMX(E3DImageDevice* device, u32 count);
void e3dAlphaMul(E3DImageDevice* device, u32 count);
void e3dAlphaMulMMX(E3DImageDevice* device, u32 count);
void e3dColourMask(E3DImageDevice* device, u32 count);
void e3dColourMaskMMX(E3DImageDevice* device, u32 count);

// Compose stages and blend operators.
#define E3D_WRITE_STAGE(name) \
    void name(E3DImageDevice* device, u32 count, const u8* work, u8* targetRow, u8* depthRow)
E3D_WRITE_STAGE(e3dComposeGrey8);
E3D_WRITE_STAGE(e3dComposeCopy24);
E3D_WRITE_STAGE(e3dComposeAlpha24);
E3D_WRITE_STAGE(e3dComposeFade24);
E3D_WRITE_STAGE(e3dComposeDepth24);
E3D_WRITE_STAGE(e3dComposeCopy32);
E3D_WRITE_STAGE(e3dComposeCopy32SSE);
E3D_WRITE_STAGE(e3dComposeAlpha32);
E3D_WRITE_STAGE(e3dComposeAlpha32MMX);
E3D_WRITE_STAGE(e3dComposeAlpha32SSE);
E3D_WRITE_STAGE(e3dComposeFade32);
E3D_WRITE_STAGE(e3dComposeFade32SSE);
E3D_WRITE_STAGE(e3dComposeDepth32);
E3D_WRITE_STAGE(e3dComposeDepth32SSE);
E3D_WRITE_STAGE(e3dComposeFadeDepth32SSE);

E3D_WRITE_STAGE(e3dOpAdd);
E3D_WRITE_STAGE(e3dOpAddMMX);
E3D_WRITE_STAGE(e3dOpSub);
E3D_WRITE_STAGE(e3dOpSubMMX);
E3D_WRITE_STAGE(e3dOpMul);
E3D_WRITE_STAGE(e3dOpMulMMX);
E3D_WRITE_STAGE(e3dOpDiv);
E3D_WRITE_STAGE(e3dOpDivMMX);
E3D_WRITE_STAGE(e3dOpMax);
E3D_WRITE_STAGE(e3dOpMin);
E3D_WRITE_STAGE(e3dOpMaxSSE);
E3D_WRITE_STAGE(e3dOpMinSSE);
E3D_WRITE_STAGE(e3dOpScreen);
E3D_WRITE_STAGE(e3dOpMove);
E3D_WRITE_STAGE(e3dOpMoveMMX);
E3D_WRITE_STAGE(e3dOpMultipleByAlpha);
E3D_WRITE_STAGE(e3dOpMultipleByAlphaMMX);
E3D_WRITE_STAGE(e3dOpDstAlphaMask);
E3D_WRITE_STAGE(e3dOpAdd8);
E3D_WRITE_STAGE(e3dOpSub8);
E3D_WRITE_STAGE(e3dOpMul8);
E3D_WRITE_STAGE(e3dOpDiv8);
E3D_WRITE_STAGE(e3dOpMax8);
E3D_WRITE_STAGE(e3dOpMin8);
E3D_WRITE_STAGE(e3dOpMax8SSE);
E3D_WRITE_STAGE(e3dOpMin8SSE);
#undef E3D_WRITE_STAGE

// The divide operator's table: V[s] = 16384 / (255 - s), V[255] = 16384.
extern const u32 e3dDivideTable[256];

// Direct kernels.
i32 e3dCoverageAdd(E3DImageDevice* device);
i32 e3dCoverageAddSSE(E3DImageDevice* device);
i32 e3dCoverageOver(E3DImageDevice* device);
i32 e3dCoverageOverAlpha(E3DImageDevice* device);
i32 e3dCoverageOverSSE(E3DImageDevice* device);
i32 e3dCopyImageSSE(E3DImageDevice* device);

}  // extern "C"
