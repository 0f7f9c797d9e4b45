// The device's shading core: lights a batch of surface samples (point,
// normal, colour pair, optional texel) of one surface against the device's
// lights and fog, with shadow rays and one reflected and one refracted ray
// per sample, shaded recursively down to a ray depth.
//
// Other name (forwarder below): e3dShadeRayHits / e3dShadeSamples.
#pragma once

#include "base/types.h"
#include "raster/e3d_device.h"

// The view of a batch: where the eye is and which surface the samples lie
// on (rays leaving the samples skip that triangle).
struct alignas(16) E3DShadeView {
    float eye[4];         // the fourth is ignored
    float faceNormal[4];  // not necessarily unit; zero when not given
    E3DMeshRecord* originObject;
    u32 originTriangle;
};

// Deepest recursion and most extra hits a shadow query keeps, whatever the
// device's parameters say: the hit lists and the recursion stay bounded.
inline constexpr u32 kE3DShadeMaxDepth = 16;
inline constexpr u32 kE3DShadeMaxExtraHits = 256;

// Lights n samples in place: normals and positions n x 4 floats, colour
// pairs n x (factor, colour), texels n x B, G, R, A or null. Returns 0.
i32 e3dShadeSamples(const E3DPolygonDevice* device, const E3DSurfaceAttribute* surface,
                    const float* normals, const float* positions, u32* colourPairs,
                    const u32* texels, u32 n, const E3DShadeView* view, u32 depth);

// The per-pixel lighting of untextured polygons with ray-traced effects:
// the eye at the origin, the polygon's face normal (or zero), the device's
// current mesh and triangle, no texels, depth rayDepth. Returns 0.
i32 e3dShadePolygonSamples(E3DPolygonDevice* device, const E3DSurfaceAttribute* surface,
                           const float* normals, const float* positions, u32* colourPairs, u32 n,
                           const float* faceNormal);

inline i32 e3dShadeRayHits(const E3DPolygonDevice* device, const E3DSurfaceAttribute* surface,
                           const float* normals, const float* positions, u32* colourPairs,
                           const u32* texels, u32 n, const E3DShadeView* view, u32 depth) {
    return e3dShadeSamples(device, surface, normals, positions, colourPairs, texels, n, view,
                           depth);
}
