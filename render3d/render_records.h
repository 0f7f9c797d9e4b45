// The records that render contexts exchange with scripts and with each
// other. Their bytes are fixed: scripts read and write them directly.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

// Projection centre in view-port pixels and eye-to-screen distance.
struct S3DProjectionScreen {
    float centerX = 320.0f;
    float centerY = 240.0f;
    float distance = 512.0f;
};
static_assert(sizeof(S3DProjectionScreen) == 12);

inline constexpr u8 kLightAmbient = 1;
inline constexpr u8 kLightDirectional = 2;
inline constexpr u8 kLightPoint = 4;
inline constexpr u8 kLightSpot = 6;
inline constexpr u8 kLightTint = 8;

struct S3DLightEntry {
    u8 kind = 0;  // kLight*; other values are ignored
    u8 reserved0[3] = {};
    u32 colour = 0;  // B, G, R, A bytes
    float brightness = 0;
    float attenuation = 0;
    float position[3] = {};
    u32 reserved1 = 0;
    float direction[3] = {};
    u32 reserved2 = 0;
    float angle = 0;      // cosine of the spot cone
    float gradation = 0;  // width of the spot's soft edge in cosine units
    u32 index = 0;        // position in the array given to SetLightEntries
    u32 reserved3 = 0;
};
static_assert(sizeof(S3DLightEntry) == 64);

// How a shadow map looks at the scene; copied unchanged.
struct S3DShadowView {
    float eye[4];        // position, fourth float reserved
    float axis[4];       // viewing direction
    float origin[4];     // origin of the shadow screen
    float stepX[4];      // screen x step per shadow-map pixel
    float stepY[4];      // screen y step per shadow-map pixel
    float fixedGap;      // fixed error gap
    float variableGap;   // variable error gap
    float nearDistance;  //
    float farDistance;   //
    u8 reserved[16];
};
static_assert(sizeof(S3DShadowView) == 112);

struct S3DRayTracingParameter {
    u32 flags = 0;  // 0x2 coloured shadows, 0x4 use the extra hits
    float shadowDistance = 1000.0f;
    float secondaryDistance = 10000.0f;
    u32 depth = 3;
    u32 extraHits = 1;
};
static_assert(sizeof(S3DRayTracingParameter) == 20);

// Two 64-bit capability words, then 32-bit values; the rest zero.
struct S3DRenderingCapacity {
    u64 features = 0;
    u64 features2 = 0;
    u32 values[28] = {};
};
static_assert(sizeof(S3DRenderingCapacity) == 128);

}  // namespace ZerovaGL
