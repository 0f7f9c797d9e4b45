// The polygon span pipeline: per span a texel stage fills the fragment
// buffer, a write stage merges the fragments into the target and depth rows
// and an optional edge stage softens the span's two ends. Two stage sets:
// the x87 set (processors without SSE) and the SSE set with its
// double-precision twins (suffix D). The selectors choose the stages of a
// polygon and return the span-driver code; the drivers walk the span list.
//
// Other names used beside these:
//   spanDriverCode = E3DPolygonDevice::drawMode
//   uvLevelScale   = E3DPolygonDevice::lodScale
//   nearZ          = E3DPolygonDevice::zNear
//   shadeParams    = an E3DShadeView (raster/raytrace/ray_shade.h)
#pragma once

#include "base/types.h"
#include "raster/e3d_device.h"

// x87 texel, write and edge stages.
i32 e3dColourSpanX87(E3DPolygonDevice* device);
i32 e3dTexelLitNearestClampX87(E3DPolygonDevice* device);
i32 e3dTexelUnlitNearestClampX87(E3DPolygonDevice* device);
i32 e3dTexelLitNearestClampAlphaX87(E3DPolygonDevice* device);
i32 e3dTexelLitNearestRepeatX87(E3DPolygonDevice* device);
i32 e3dTexelLitNearestRepeatAlphaX87(E3DPolygonDevice* device);
i32 e3dTexelLitNearestRepeatDualX87(E3DPolygonDevice* device);
i32 e3dWriteDepthTestedX87(E3DPolygonDevice* device);
i32 e3dWriteCopyX87(E3DPolygonDevice* device);
i32 e3dWriteTranslucentDepthTestedX87(E3DPolygonDevice* device);
i32 e3dWriteAlphaTestedX87(E3DPolygonDevice* device);
i32 e3dWriteTranslucentAlphaTestedX87(E3DPolygonDevice* device);
i32 e3dWriteBlendDepthTestedX87(E3DPolygonDevice* device);
i32 e3dWriteBlendTranslucentX87(E3DPolygonDevice* device);
i32 e3dSmoothSpanEdgesX87(E3DPolygonDevice* device);

// SSE colour and depth stages.
i32 e3dColourSpan(E3DPolygonDevice* device);
i32 e3dColourSpanD(E3DPolygonDevice* device);
i32 e3dDepthSpanD(E3DPolygonDevice* device);

// SSE texel stages and their double-precision twins.
#define E3D_TEXEL_STAGES(X)           \
    X(e3dTexelLitNearestClamp)        \
    X(e3dTexelLitNearestClampAlpha)   \
    X(e3dTexelLitBilinearClamp)       \
    X(e3dTexelLitBilinearClampAlpha)  \
    X(e3dTexelLitNearestRepeat)       \
    X(e3dTexelLitNearestRepeatAlpha)  \
    X(e3dTexelLitNearestRepeatDual)   \
    X(e3dTexelLitBilinearRepeat)      \
    X(e3dTexelLitBilinearRepeatAlpha) \
    X(e3dTexelUnlitNearestClamp)      \
    X(e3dTexelUnlitBilinearClamp)     \
    X(e3dTexelUnlitNearestRepeat)     \
    X(e3dTexelUnlitBilinearRepeat)
#define E3D_DECLARE_TEXEL_STAGE(name)   \
    i32 name(E3DPolygonDevice* device); \
    i32 name##D(E3DPolygonDevice* device);
E3D_TEXEL_STAGES(E3D_DECLARE_TEXEL_STAGE)
#undef E3D_DECLARE_TEXEL_STAGE

// SSE write stages.
i32 e3dWriteDepthTested(E3DPolygonDevice* device);
i32 e3dWriteCopy(E3DPolygonDevice* device);
i32 e3dWriteAlphaTested(E3DPolygonDevice* device);
i32 e3dWriteBlendDepthTested(E3DPolygonDevice* device);
i32 e3dWriteBlendDepthReadOnly(E3DPolygonDevice* device);
i32 e3dWriteBlend(E3DPolygonDevice* device);
i32 e3dWriteTranslucentDepthTested(E3DPolygonDevice* device);
i32 e3dWriteTranslucent(E3DPolygonDevice* device);
i32 e3dWriteTranslucentAlphaTested(E3DPolygonDevice* device);
i32 e3dWriteBlendTranslucent(E3DPolygonDevice* device);
// Beside the tables: a second entry of e3dWriteDepthTested, the depth-tested
// write over widened pair depths, and an entry that calls
// e3dWriteBlendDepthTested.
i32 e3dWriteDepthTestedEntry(E3DPolygonDevice* device);
i32 e3dWriteDepthTestedConservative(E3DPolygonDevice* device);
i32 e3dWriteBlendDepthTestedEntry(E3DPolygonDevice* device);

// SSE edge stage.
i32 e3dSmoothSpanEdges(E3DPolygonDevice* device);

// Per-pixel lighting wrappers (texel-stage slot; they run innerTexelStage).
i32 e3dLightSpanFragments(E3DPolygonDevice* device);
i32 e3dLightSpanThenTexture(E3DPolygonDevice* device);
i32 e3dShadeSpanFragments(E3DPolygonDevice* device);

// SSE span drivers by code (1 to 4), the fogged driver and the mesh driver.
i32 e3dDrawSpans(E3DPolygonDevice* device);
i32 e3dDrawSpansSimple(E3DPolygonDevice* device);
i32 e3dDrawSpansDepthReadOnly(E3DPolygonDevice* device);
i32 e3dDrawSpansClearedDepth(E3DPolygonDevice* device);
i32 e3dDrawFoggedSpans(E3DPolygonDevice* device);
i32 e3dDrawMeshPolygons(E3DPolygonDevice* device);
// The driver of a code 0..4 of either set (0: e3dDrawNoSpans).
E3DSpanKernel e3dSpanDriverForCode(u32 code, bool sse);

// Sets texelStage, writeStage, edgeStage, innerTexelStage and pixelLighting
// for the polygon record and returns the span-driver code (1 to 4), or 0:
// draw nothing. They read its kind (10: a fogged plane), its opacity (the
// transparency, 256 and above: not drawn), its material and the colour
// pairs of its outputCount vertices (or none). The textures must be bound
// first (textureFormat, secondImage).
u32 e3dSelectSpanStages(E3DPolygonDevice* device, const E3DRenderEntry* polygon);
u32 e3dSelectSpanStagesX87(E3DPolygonDevice* device, const E3DRenderEntry* polygon);
