// The pixel routines a pipeline is made of, chosen by the material's
// shading flags and the texture's format.
#pragma once

#include "render3d/material.h"
#include "render3d/software/triangle_pipeline.h"

namespace ZerovaGL {

// Runs the untextured stage, or the texture, format and colour stages.
S3DSoftwareFirstStage S3DChainFirstStage();
// The same chain with every channel then scaled by the job's opacity.
S3DSoftwareFirstStage S3DOpacityFirstStage();
// Nearest clamped, nearest wrapped or bilinear wrapped sampling.
S3DSoftwareTextureStage S3DTextureStageFor(u64 shadingFlags);
// Alpha fill and red-blue swap for the texture's format; null when none.
S3DSoftwareSpanStage S3DFormatStageFor(u32 formatFlags);
S3DSoftwareSpanStage S3DColourStage();
S3DSoftwareWriter S3DWriterFor(u64 shadingFlags, bool hasDepthBuffer);

}  // namespace ZerovaGL
