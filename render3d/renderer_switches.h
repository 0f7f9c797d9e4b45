// The 3D renderers' process-wide feature switches and limits. The hosting
// environment writes them from its settings before any renderer starts;
// the renderers read them. In each switch 1 turns the feature off.
#pragma once

#include "base/types.h"

namespace S3DRenderer {

struct RendererSwitches {
    u8 anyThread = 0;
    u8 nonPowerOf2 = 0;
    u8 elementIndexUint = 0;
    u8 gl2_0 = 0;
    u8 stdGouraudShader = 1;
    u8 stdPhongShader = 1;
    u8 envMapping = 1;
    u8 envCubeMapping = 1;
    u8 envSphereMapping = 1;
    u8 envViewportMapping = 1;
    u8 envRefraction = 1;
    u8 bumpMapping = 1;
    i32 limitBone = 4;
    i32 limitLight = 2;
    i32 limitShadowmap = 1;
};

// The one set of the process.
inline RendererSwitches& GetRendererSwitches() {
    static RendererSwitches switches;
    return switches;
}

}  // namespace S3DRenderer
