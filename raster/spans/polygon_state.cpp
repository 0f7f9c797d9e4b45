// The polygon-state entries (the device's PrepareDraw) of both stage sets:
// a screen-ready polygon, plane or mesh entry is scan-converted, its target,
// depth buffer and textures attached, its texture or depth gradients set
// up, its stages chosen, and DrawPrepared set to the driver that paints
// it. A sprite becomes an image drawing of the device's 2-D part.
#include <algorithm>
#include <cmath>

#include "raster/spans/span_access.h"
#include "raster/spans/span_stages.h"

namespace {

// Only the SSE form looks at this bit of the colour flags; the x87 form tests the textured bit of
// the entry's kind.
constexpr u32 kTexturedFlag = 0x1000;

// DrawPrepared before anything is prepared.
i32 NothingPrepared(E3DPolygonDevice*) {
    // A draw with no successful preparation before it reports 1, unlike a skipped polygon, which
    // draws nothing and returns 0.
    return 1;
}

// Used for entries that have nothing to paint. The preparation still counts as successful, so the
// caller can go on to draw.
i32 DrawNothing(E3DPolygonDevice* d) {
    d->entries.DrawPrepared = e3dDrawNoSpans;
    return 0;
}

i32 PrepareMesh(E3DPolygonDevice* d, E3DRenderEntry* entry, bool sse) {
    const E3DSurfaceMaterial* m = entry->material;
    // Set before the material is looked at; e3dShadeSpanFragments later hands this entry on as the
    // origin of its samples.
    d->currentMesh = entry;
    if (m == nullptr)
        return DrawNothing(d);
    if ((entry->kind & kE3DPrimitiveTextured) != 0) {
        // The nearest depth of the bounding box decides for the whole mesh, so one mesh never
        // mixes near and far textures.
        const bool far = entry->block1.boxMin[2] >= m->lodDistance;
        const E3DTexture* main = far ? m->mainTextureFar : m->mainTexture;
        if (main == nullptr ||
            e3dAttachDrawTargets(d, m, main, far ? m->secondTextureFar : m->secondTexture) != 0)
            return DrawNothing(d);
        // The far texture's scale is a power of two: a lodShift of 2 gives 0.25, while the near
        // texture keeps 1.
        d->lodScale = std::ldexp(1.0f, -(far ? m->lodShift : 0));
    } else if (e3dAttachDrawTargets(d, m, nullptr, nullptr) != 0) {
        return DrawNothing(d);
    }
    const u32 code = sse ? e3dSelectSpanStages(d, entry) : e3dSelectSpanStagesX87(d, entry);
    // A code of 0 means that no stages were chosen, so the mesh is skipped before the driver is
    // set.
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
    // A plane carries no blend words here, so transparency and secondWeight keep their earlier
    // values for it.
    if (!plane) {
        d->transparency = static_cast<i32>(entry->block1.polygon.blend[0]);
        // The weight is the remainder to 256, held in 0..256: a blend word of 64 gives 192, 300
        // gives 0 and -10 gives 256. The 64-bit subtraction keeps a very negative word from
        // overflowing.
        d->secondWeight = static_cast<i32>(
            std::clamp<i64>(256 - i64{static_cast<i32>(entry->block1.polygon.blend[1])}, 0, 256));
    }
    float density;
    // The fog word holds the bits of a float, so they are copied and not converted. An infinite or
    // NaN density turns the fog off.
    std::memcpy(&density, &entry->fog[0], 4);
    d->polygonFogDensity = std::isfinite(density) ? density * 256 : 0;
    for (int k = 0; k < 3; ++k)
        d->polygonFogColour[k] = static_cast<u16>((entry->fog[1] >> (8 * k)) & 0xFF);
    d->polygonFogColour[3] = 0;
    return e3dSetUpTextureMapping(d, entry->block2.origin, entry->block3.vector,
                                  entry->block4.vector) == 0;
}

i32 PreparePolygon(E3DPolygonDevice* d, E3DRenderEntry* entry, bool sse) {
    // The spans come first, since a polygon that leaves none needs no targets or textures. The x87
    // form gets no normals.
    if (entry->projectedPoints == nullptr || d->imageDevice.edgeTable == nullptr ||
        e3dScanConvertDevicePolygon(d, entry->outputCount, entry->projectedPoints,
                                    entry->colourPairs, sse ? entry->normals : nullptr) == nullptr)
        return DrawNothing(d);
    const bool textured = sse ? (entry->colourFlags & kTexturedFlag) != 0
                              : (entry->kind & kE3DPrimitiveTextured) != 0;
    // Cleared for each polygon so that an untextured one does not take over the fog of the polygon
    // before it.
    d->polygonFogDensity = 0;
    if (textured) {
        if (!AttachTextured(d, entry))
            return DrawNothing(d);
    } else {
        if (e3dAttachDrawTargets(d, entry->material, nullptr, nullptr) != 0)
            return DrawNothing(d);
        // Only untextured polygons need this depth plane; textured ones have their gradients set
        // up by AttachTextured.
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
        // The x87 form picks a plane's stages directly, without the selector; only the presence of
        // a second image makes a difference. The edge stage is cleared so that one left by an
        // earlier polygon does not run.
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

i32 ExecuteSprite(E3DPolygonDevice* d) {
    return d->imageDevice.entries.ExecuteDrawImage(&d->imageDevice);
}

// A sprite is an image drawing of the 2-D part, turned by its angle and
// stretched over its projected size, anchored at its projected centre.
i32 PrepareSprite(E3DPolygonDevice* d, const E3DRenderEntry* entry) {
    // A missing image returns 3 and leaves DrawPrepared at NothingPrepared, as Prepare set it.
    const auto* image = static_cast<const E3DImageDescriptor*>(entry->block1.sprite.image);
    if (image == nullptr)
        return 3;
    E3DImageDevice& part = d->imageDevice;
    u32 flags = kE3DDrawTransformed | kE3DDrawFixedPosition |
                (part.depthTarget != nullptr ? u32{kE3DDrawDepthTest} : 0u);
    // This material flag takes the depth test away again even when a depth target is attached.
    if (entry->material != nullptr && (entry->material->flags & 0x20000) != 0)
        flags &= ~u32{kE3DDrawDepthTest};
    const float angle = entry->block1.sprite.rotation;
    const float w = entry->block2.sprite[0], h = entry->block2.sprite[1];
    const float quarterTurn = 1.5707963705062866f;
    // The two axes are the image's full width and height turned by the angle. For angle 0 and a
    // size of 64 x 32 they are (64, 0) and about (0, 32).
    const double axisX[2] = {std::cos(angle) * w, std::sin(angle) * w};
    const double axisY[2] = {std::cos(angle + quarterTurn) * h, std::sin(angle + quarterTurn) * h};
    // The projected centre already holds the device origin, which the image
    // drawing adds again.
    const double x = std::nearbyint(double{entry->block1.sprite.projectedX} * 65536) -
                     static_cast<double>(part.originX) * 65536;
    const double y = std::nearbyint(double{entry->block1.sprite.projectedY} * 65536) -
                     static_cast<double>(part.originY) * 65536;
    const double anchorX = std::nearbyint(double{entry->block2.sprite[2]} * 65536);
    const double anchorY = std::nearbyint(double{entry->block2.sprite[3]} * 65536);
    // The anchor is a fraction of the image, so it is taken back along both axes. A centre of
    // (100, 50) with anchor (0.5, 0.5) and the 64 x 32 size puts the origin at (68, 34), in 16.16.
    const double originX = std::nearbyint(x - anchorX * axisX[0] - anchorY * axisY[0]);
    const double originY = std::nearbyint(y - anchorX * axisX[1] - anchorY * axisY[1]);
    // One source pixel's steps: the axes span the whole image.
    const float transform[4] = {
        static_cast<float>(axisX[0] / image->width), static_cast<float>(axisX[1] / image->width),
        static_cast<float>(axisY[0] / image->height), static_cast<float>(axisY[1] / image->height)};
    // Set before the checks so that a sprite that cannot be drawn returns 0 and paints nothing.
    d->entries.DrawPrepared = e3dDrawNoSpans;
    constexpr double kReach = 2147483647.0;
    // The origins must fit an i32 before the casts below. The negated comparisons also catch NaN,
    // and an empty image is turned away here although the divisions above have already run.
    if (image->width <= 0 || image->height <= 0 || !(std::fabs(originX) <= kReach) ||
        !(std::fabs(originY) <= kReach) ||
        !std::all_of(transform, transform + 4, [](float v) { return std::isfinite(v); }))
        return 0;
    E3DDrawImageParameters parameters{};
    parameters.drawFlags = flags;
    parameters.drawX = static_cast<i32>(originX);
    parameters.drawY = static_cast<i32>(originY);
    parameters.source = image;
    parameters.opacity = static_cast<u32>(entry->opacity);
    parameters.zOrder = entry->centre[2];
    parameters.transform = transform;
    d->entries.DrawPrepared = ExecuteSprite;
    return part.entries.PrepareDrawImage(&part, &parameters);
}

i32 Prepare(E3DPolygonDevice* d, E3DRenderEntry* entry, bool sse) {
    // Every path below replaces this when it gets far enough; a null entry or a sprite without an
    // image leaves it in place.
    d->entries.DrawPrepared = NothingPrepared;
    if (entry == nullptr)
        return 1;
    if (entry->kind == kE3DPrimitiveSprite)
        return PrepareSprite(d, entry);
    // The plane kind is kept out of the mesh test by name, so it goes to PreparePolygon whatever
    // bits its value shares with a mesh.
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
