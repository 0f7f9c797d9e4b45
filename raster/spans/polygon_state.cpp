// The polygon-state entries (the device's PrepareDraw) of both stage sets:
// a screen-ready polygon, plane or mesh entry is scan-converted, its target,
// depth buffer and textures attached, its texture or depth gradients set
// up, its stages chosen, and DrawPrepared set to the driver that paints
// it. Sprites are not prepared here (the entry refuses them with 1).
#include <cmath>

#include "raster/spans/span_access.h"
#include "raster/spans/span_stages.h"

namespace {

constexpr u32 kTexturedFlag = 0x1000;

// DrawPrepared before anything is prepared.
i32 NothingPrepared(E3DPolygonDevice*) {
    return 1;
}

i32 DrawNothing(E3DPolygonDevice* d) {
    d->entries.DrawPrepared = e3dDrawNoSpans;
    return 0;
}

i32 PrepareMesh(E3DPolygonDevice* d, E3DRenderEntry* entry, bool sse) {
    const E3DSurfaceMaterial* m = entry->material;
    d->currentMesh = entry;
    if (m == nullptr)
        return DrawNothing(d);
    if ((entry->kind & kE3DPrimitiveTextured) != 0) {
        const bool far = entry->block1.boxMin[2] >= m->lodDistance;
        const E3DTexture* main = far ? m->mainTextureFar : m->mainTexture;
        if (main == nullptr ||
            e3dAttachDrawTargets(d, m, main, far ? m->secondTextureFar : m->secondTexture) != 0)
            return DrawNothing(d);
        d->lodScale = std::ldexp(1.0f, -(far ? m->lodShift : 0));
    } else if (e3dAttachDrawTargets(d, m, nullptr, nullptr) != 0) {
        return DrawNothing(d);
    }
    const u32 code = sse ? e3dSelectSpanStages(d, entry) : e3dSelectSpanStagesX87(d, entry);
    if (code == 0)
        return DrawNothing(d);
    d->drawMode = code;
    d->entries.DrawPrepared = sse ? e3dDrawMeshPolygons : e3dDrawMeshPolygonsX87;
    return 0;
}

// Texture, blend words and fog of a textured polygon or plane; false when
// the polygon is not to be drawn.
bool AttachTextured(E3DPolygonDevice* d, const E3DRenderEntry* entry) {
    const bool plane = entry->kind == kE3DPrimitivePlane;
    const E3DTexture* main = plane ? entry->block1.planeTexture : entry->block1.polygon.mainTexture;
    const E3DTexture* second = plane ? nullptr : entry->block1.polygon.secondTexture;
    if (main == nullptr || e3dAttachDrawTargets(d, entry->material, main, second) != 0)
        return false;
    if (!plane) {
        d->transparency = static_cast<i32>(entry->block1.polygon.blend[0]);
        d->secondWeight = static_cast<i32>(
            std::clamp<i64>(256 - i64{static_cast<i32>(entry->block1.polygon.blend[1])}, 0, 256));
    }
    float density;
    std::memcpy(&density, &entry->fog[0], 4);
    d->polygonFogDensity = std::isfinite(density) ? density * 256 : 0;
    for (int k = 0; k < 3; ++k)
        d->polygonFogColour[k] = static_cast<u16>((entry->fog[1] >> (8 * k)) & 0xFF);
    d->polygonFogColour[3] = 0;
    return e3dSetUpTextureMapping(d, entry->block2.origin, entry->block3.vector,
                                  entry->block4.vector) == 0;
}

i32 PreparePolygon(E3DPolygonDevice* d, E3DRenderEntry* entry, bool sse) {
    const E3DImageDevice& part = d->imageDevice;
    const ZGLRect clip{part.left, part.top, part.right, part.bottom};
    if (entry->projectedPoints == nullptr || part.edgeTable == nullptr ||
        e3dScanConvertPolygon(part.edgeTable, &clip, entry->outputCount, entry->projectedPoints,
                              entry->colourPairs, sse ? entry->normals : nullptr) == nullptr)
        return DrawNothing(d);
    const bool textured = sse ? (entry->colourFlags & kTexturedFlag) != 0
                              : (entry->kind & kE3DPrimitiveTextured) != 0;
    d->polygonFogDensity = 0;
    if (textured) {
        if (!AttachTextured(d, entry))
            return DrawNothing(d);
    } else {
        if (e3dAttachDrawTargets(d, entry->material, nullptr, nullptr) != 0)
            return DrawNothing(d);
        e3dSetUpDepthPlane(d, entry->plane, entry->plane[3]);
    }
    std::memcpy(d->faceNormal, entry->plane, sizeof(d->faceNormal));
    if (entry->kind == kE3DPrimitivePlane) {
        if (!textured)
            return DrawNothing(d);
        if (sse) {
            if (e3dSelectSpanStages(d, entry) == 0)
                return DrawNothing(d);
            d->entries.DrawPrepared = e3dDrawFoggedSpans;
            return 0;
        }
        d->entries.texelStage = d->secondImage.size != 0 ? e3dTexelLitNearestRepeatDualX87
                                                         : e3dTexelLitNearestRepeatX87;
        d->entries.writeStage = e3dWriteDepthTestedX87;
        d->entries.edgeStage = nullptr;
        d->entries.DrawPrepared = e3dDrawFoggedSpansX87;
        return 0;
    }
    const u32 code = sse ? e3dSelectSpanStages(d, entry) : e3dSelectSpanStagesX87(d, entry);
    d->entries.DrawPrepared = e3dSpanDriverForCode(code, sse);
    return 0;
}

i32 Prepare(E3DPolygonDevice* d, E3DRenderEntry* entry, bool sse) {
    d->entries.DrawPrepared = NothingPrepared;
    if (entry == nullptr || entry->kind == kE3DPrimitiveSprite)
        return 1;
    if ((entry->kind & kE3DPrimitiveMesh) != 0 && entry->kind != kE3DPrimitivePlane)
        return PrepareMesh(d, entry, sse);
    return PreparePolygon(d, entry, sse);
}

}  // namespace

i32 e3dSetPolygonState(E3DPolygonDevice* d, E3DRenderEntry* entry) {
    return Prepare(d, entry, true);
}

i32 e3dSetPolygonStateX87(E3DPolygonDevice* d, E3DRenderEntry* entry) {
    return Prepare(d, entry, false);
}
