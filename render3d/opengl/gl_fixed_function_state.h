// FixedFunctionState: what the direct OpenGL renderer keeps for drawing
// through the OpenGL 1.1 pipeline when no shader program is current: its
// record, the effect colour, lights, fog, surfaces and textures.
#pragma once

#include "graphics/paint/paint_parameter.h"
#include "render3d/color3d.h"
#include "render3d/material.h"
#include "render3d/render_records.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class ZGLOpenGLContext;
class ZGLOpenGLTextureBuffer;

struct FixedFunctionState {
    // Back to the initial values.
    void InitFixedState();
    // Effect multiply and add colours (null: none) and the opacity of
    // `alphaLevel` (0 opaque .. 256 invisible).
    void SetFixedEffectColor(const S3DColor* color, u32 alphaLevel);
    // Up to eight OpenGL lights from the entries (with `lighting` on); an
    // ambient sum takes one more light when there is room.
    void LoadFixedLights(const S3DLightEntry* entries, u32 count);
    // Loads one side (0 front, 1 back) of a material: texture, blending,
    // culling, depth and material colours. 0, or 3 when the back side is
    // not drawn (no back face, or a double-sided front draws both).
    int ApplyFixedSurface(ZGLOpenGLContext* context, S3DMaterial* material, u8 side);
    // Binds the image's texture (null: none) and derives the coordinate
    // transform and the alpha kind from it.
    ZGLOpenGLTextureBuffer* BindFixedTexture(ZGLOpenGLContext* context, ZGLImageObject* image);
    void ResetFixedState();

    // Client arrays: positions and normals 16-byte records, texture
    // coordinates float pairs in image pixels, colours 8-byte records.
    void BindFixedArrays(const float* positions, const float* normals, const float* texCoords,
                         u32 vertexCount);
    // True when an additive-colour pass must follow; false also when the
    // work arrays cannot be had (the colour is then constant).
    bool BindFixedColors(const u8* colors, u32 vertexCount);
    void BeginAddPass(ZGLOpenGLContext* context);
    void EndAddPass(ZGLOpenGLContext* context);
    // Both sides of the material as they apply; 0, or 3 when nothing could
    // be drawn (no positions, an index past the vertices).
    int DrawFixedIndexedTriangles(ZGLOpenGLContext* context, S3DMaterial* material,
                                  u32 triangleCount, u32 vertexCount, const float* positions,
                                  const float* normals, const float* texCoords, const u8* colors,
                                  const u32* indices);
    int DrawFixedTriangleStrip(ZGLOpenGLContext* context, S3DMaterial* material, u32 triangleCount,
                               const float* positions, const float* normals, const float* texCoords,
                               const u8* colors);

    SSystem::SArray<float> texCoordWork;
    SSystem::SArray<float> addColorWork;
    SSystem::SArray<float> colorWork;

    S3DMaterial* lastMaterial = nullptr;
    u8 lastSide = 0;
    u8 straightAlpha = 0;
    u8 opaqueTexture = 0;
    const S3DSurfaceAttribute* surface = nullptr;
    ZGLImageObject* lastImage = nullptr;
    ZGLOpenGLTextureBuffer* lastTexture = nullptr;
    ZGLAffine texCoordTransform = {1, 0, 0, 1, 0, 0};
    u8 lighting = 0;
    u8 smoothing = 1;
    u8 mulActive = 0;
    u8 addActive = 0;
    float mulColor[3] = {1, 1, 1};
    float addColor[3] = {0, 0, 0};
    float alphaFactor = 1.0f;
    float effectiveAlpha = 1.0f;
};

// Linear fog of the colour word from `start` to `end`; enabling it is the
// caller's.
void SetFixedFog(u32 color, float start, float end);
// Filtering and wrapping of the bound 2-D texture.
void SetFixedFilter(bool smooth);
void SetFixedWrap(bool tiled);
void DisableFixedArrays();

}  // namespace ZerovaGL
