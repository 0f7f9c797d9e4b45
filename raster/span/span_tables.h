// The routine tables by which the paint buffer's pipeline set-up finds its
// span functions. The library fills them once, in its registration step.
#pragma once

#include "raster/span/span_state.h"

namespace ZerovaGL {

struct ZGLSpanTables {
    // By colour mode: 0 solid, 1 linear gradient, 2 conical gradient.
    ZGLSpanSource colourSources[3];
    // By the source's bytes per pixel 1..4 (index 0 unused; 4 is the
    // pitched 32-bit sampler), and the two packed 32-bit samplers.
    ZGLSpanSource nearestSamplers[5];
    ZGLSpanSource nearest32Packed;
    ZGLSpanSource bilinear32;
    // By the low 4 bits of the colour application (paint flags bits 16-23).
    ZGLSpanFilter colourApplications[16];
    ZGLSpanFilter premultiply;
    ZGLSpanFilter colourKey;
    ZGLSpanFilter opacity;
    ZGLSpanFilter palette;
    // By the low 4 bits of the paint function (paint flags bits 24-31), and
    // their translucent variants.
    ZGLSpanBlend paintFunctions[16];
    ZGLSpanBlend translucentPaintFunctions[16];
    // By (source has alpha ? 2 : 0) | (transparency != 0 ? 1 : 0).
    ZGLSpanBlend defaultBlends[4];
    ZGLSpanBlend zTestedBlend;
    ZGLSpanZStep zStep;

    // The sampler for a source of `bytesPerPixel` bytes (1..4; null
    // otherwise) with the given pixel pitch; `smooth` asks for bilinear
    // sampling, which only packed 32-bit sources have.
    ZGLSpanSource SelectSampler(u32 bytesPerPixel, i32 pitchPixel, bool smooth) const;
};

// Fills the span routine tables; later calls do nothing.
void zglRegisterSpanRoutines();
// The filled tables (registering them when that has not happened yet).
const ZGLSpanTables& zglSpanTables();

}  // namespace ZerovaGL
