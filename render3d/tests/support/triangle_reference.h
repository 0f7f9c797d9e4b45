// A slow, literal model of the software rasteriser for untextured
// triangles: every rule written out pixel by pixel, with no shared code
// beyond the scan converter. Tests draw the same scene through the
// pipeline and through this model and compare the bytes.
#pragma once

#include <vector>

#include "render3d/software/triangle_pipeline.h"

namespace ZerovaGL::testing {

struct ReferenceTarget {
    i32 width = 0;
    i32 height = 0;
    std::vector<u32> pixels;
    std::vector<float> depth;  // empty: no z-buffer
    ZGLRect clip;
    float centerX = 0;
    float centerY = 0;
    float focalLength = 1;
    float nearClip = 1;

    ReferenceTarget(i32 w, i32 h, bool withDepth);
    // The pipeline's view of this target.
    S3DSoftwareRasterTarget Raster();
};

// Draws the job's untextured triangles with the writer chosen by `flags`
// (no_zbuffer, no_write_zbuffer) and the job's opacity.
void ReferenceDrawUntextured(ReferenceTarget& target, const S3DSoftwareJob& job, u64 flags);

// Draws the job's triangles textured with `texture`, sampled as `flags`
// says (texture_tiling, texture_smoothing), its format applied, the job's
// vertex colours (when it has them) and opacity, and the writer of `flags`.
void ReferenceDrawTextured(ReferenceTarget& target, const S3DSoftwareJob& job, u64 flags,
                           const S3DSoftwareTexture& texture);

}  // namespace ZerovaGL::testing
