// The stage selectors: from a polygon's surface flags, its texture, its
// transparency and the device's options they choose the texel, write and
// edge stages (and the per-pixel lighting) of its spans and return the
// span-driver code.
#include "raster/raytrace/ray_shade.h"
#include "raster/spans/span_access.h"
#include "raster/spans/span_stages.h"

namespace {

// Covers kLightThenTexture, kPerPixel and kShaderBits, so a textured polygon with one of those
// bits set also counts as lit when its texel stage is looked up.
constexpr u32 kLightingByte = 0xFF;
constexpr u32 kLightThenTexture = 0x2;
constexpr u32 kPerPixel = 0x4;
constexpr u32 kShaderBits = 0x70;
constexpr u32 kNoBlendShader = 0x40;
constexpr u32 kRepeat = 0x100;
constexpr u32 kAlphaTest = 0x200;
constexpr u32 kBilinear = 0x400;
constexpr u32 kTextured = 0x1000;
constexpr u32 kNoDepth = 0x20000;
constexpr u32 kDepthNotWritten = 0x40000;
constexpr u32 kFoggedPlane = 10;

struct WriteEntry {
    E3DSpanKernel stage;
    u32 code;
};

// Indexed by alpha test | texture alpha << 1 | translucent << 2 | no depth
// buffer << 3 | depth not written << 4.
constexpr WriteEntry kWriteTable[24] = {
    {e3dWriteDepthTested, 1},
    {e3dWriteDepthTested, 1},
    {e3dWriteBlendDepthTested, 1},
    {e3dWriteAlphaTested, 1},
    {e3dWriteTranslucentDepthTested, 1},
    {e3dWriteTranslucentDepthTested, 1},
    {e3dWriteBlendTranslucent, 1},
    {e3dWriteTranslucentAlphaTested, 1},
    {e3dWriteCopy, 2},
    {e3dWriteCopy, 2},
    {e3dWriteBlend, 2},
    {e3dWriteAlphaTested, 4},
    {e3dWriteTranslucent, 2},
    {e3dWriteTranslucent, 2},
    {e3dWriteBlendTranslucent, 4},
    {e3dWriteTranslucentAlphaTested, 4},
    {e3dWriteDepthTested, 3},
    {e3dWriteDepthTested, 3},
    {e3dWriteBlendDepthReadOnly, 1},
    {e3dWriteAlphaTested, 3},
    {e3dWriteTranslucentDepthTested, 3},
    {e3dWriteTranslucentDepthTested, 3},
    {e3dWriteBlendTranslucent, 3},
    {e3dWriteTranslucentAlphaTested, 3},
};

// Indexed by alpha | bilinear << 1 | repeat << 2; [0] single, [1] double.
constexpr E3DSpanKernel kLitTable[2][8] = {
    {e3dTexelLitNearestClamp, e3dTexelLitNearestClampAlpha, e3dTexelLitBilinearClamp,
     e3dTexelLitBilinearClampAlpha, e3dTexelLitNearestRepeat, e3dTexelLitNearestRepeatAlpha,
     e3dTexelLitBilinearRepeat, e3dTexelLitBilinearRepeatAlpha},
    {e3dTexelLitNearestClampD, e3dTexelLitNearestClampAlphaD, e3dTexelLitBilinearClampD,
     e3dTexelLitBilinearClampAlphaD, e3dTexelLitNearestRepeatD, e3dTexelLitNearestRepeatAlphaD,
     e3dTexelLitBilinearRepeatD, e3dTexelLitBilinearRepeatAlphaD},
};
// Indexed by bilinear | repeat << 1.
constexpr E3DSpanKernel kUnlitTable[2][4] = {
    {e3dTexelUnlitNearestClamp, e3dTexelUnlitBilinearClamp, e3dTexelUnlitNearestRepeat,
     e3dTexelUnlitBilinearRepeat},
    {e3dTexelUnlitNearestClampD, e3dTexelUnlitBilinearClampD, e3dTexelUnlitNearestRepeatD,
     e3dTexelUnlitBilinearRepeatD},
};

// The texel-stage table's entry for a five-bit index (alpha, bilinear,
// repeat, second texture, double precision) in the lit or the unlit half.
E3DSpanKernel TexelEntry(u32 index, bool lit) {
    // Bit 4 picks the table row, so the single and double variants of a stage must sit in the same
    // column of both rows. When lit, index 0x16 (double, repeat, bilinear) gives row 1, column 6,
    // the bilinear repeating double stage.
    const int precision = (index >> 4) & 1;
    // The unlit table has no alpha column because the unlit stages look at the texture format
    // themselves while they run. Index 6 turns into column 1 | 2 = 3, bilinear and repeating; the
    // alpha and second-texture bits are dropped.
    if (!lit)
        return kUnlitTable[precision][((index >> 1) & 1) | (((index >> 2) & 1) << 1)];
    // The bilinear bit is left out of the mask 0xD, so 0xC and 0xE both give the nearest dual
    // stage: a second texture takes precedence over filtering.
    if ((index & 0xD) == 0xC)  // second texture, repeat, no alpha
        return precision != 0 ? e3dTexelLitNearestRepeatDualD : e3dTexelLitNearestRepeatDual;
    return kLitTable[precision][index & 7];
}

i32 LightThroughDevice(E3DPolygonDevice* device, const E3DSurfaceMaterial* material,
                       const float* normals, const float* positions, u32* colourPairs, u32 count,
                       const float* faceNormal) {
    return e3dComputeLighting(device, material, normals, positions, colourPairs, count, faceNormal);
}

// In the untextured stages the A word becomes the factor, the share of the stored pixel that is
// kept. If its low three bytes are zero at every vertex, nothing of the target shows through and a
// plain write will do. The top byte is ignored, and a missing colour array counts as all zero.
bool AnyColourA(const E3DRenderEntry* polygon) {
    for (u32 i = 0; polygon->colourPairs != nullptr && i < polygon->outputCount; ++i)
        if ((polygon->colourPairs[2 * i] & 0xFFFFFF) != 0)
            return true;
    return false;
}

bool LightingWord(const E3DSurfaceAttribute* material) {
    return material != nullptr &&
           (material->lightingParameters[0] | material->lightingParameters[1]) != 0;
}

// The effective surface flags, with the no-depth flag of a device without a
// depth buffer.
u32 PolygonFlags(const E3DPolygonDevice* d, const E3DRenderEntry* polygon) {
    const u32 flags = polygon->material != nullptr ? polygon->material->flags : 0;
    u32 effective = (flags & d->materialMask) | d->forcedMaterialBits;
    if (d->imageDevice.depthView.pitch == 0)
        effective |= kNoDepth;
    return effective;
}

void Install(E3DPolygonDevice* d, E3DSpanKernel texel, E3DSpanKernel write, E3DSpanKernel edge,
             E3DSpanKernel inner, E3DPixelLighting lighting) {
    d->entries.texelStage = texel;
    d->entries.writeStage = write;
    d->entries.edgeStage = edge;
    d->entries.innerTexelStage = inner;
    d->entries.pixelLighting = lighting;
}

// Textured polygons of this kind take lit, repeating, single-precision stages without an edge or
// lighting stage; an untextured one returns 0 with the slots still empty from the caller's
// clearing. Filtering needs both the surface flag and bit 0x2 of the render flags, and a second
// texture overrides it.
u32 SelectFoggedPlane(E3DPolygonDevice* d, u32 flags) {
    if ((flags & kTextured) == 0)
        return 0;
    const bool second = d->secondImage.size != 0;
    const bool bilinear = (flags & kBilinear) != 0 && (d->renderFlags & 0x2) != 0;
    E3DSpanKernel texel = second
                              ? e3dTexelLitNearestRepeatDual
                              : (bilinear ? e3dTexelLitBilinearRepeat : e3dTexelLitNearestRepeat);
    const bool depth = (flags & kNoDepth) == 0;
    Install(d, texel, depth ? e3dWriteDepthTested : e3dWriteCopy, nullptr, nullptr, nullptr);
    return depth ? 1 : 2;
}

}  // namespace

u32 e3dSelectSpanStages(E3DPolygonDevice* d, const E3DRenderEntry* polygon) {
    d->material = polygon->material;
    d->transparency = polygon->opacity;
    u32 flags = PolygonFlags(d, polygon);
    // kWriteTable ends at index 23, while no depth (8) and depth not written (16) together would
    // reach 24 to 31. Clearing the second flag here keeps w inside the table.
    if ((flags & kNoDepth) != 0)
        flags &= ~kDepthNotWritten;
    d->polygonFlags = flags;
    // The slots are emptied before the opacity check so that a return of 0 leaves no earlier stage
    // behind.
    Install(d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (polygon->opacity >= 256 || polygon->opacity < 0)
        return 0;
    if (polygon->kind == kFoggedPlane)
        return SelectFoggedPlane(d, flags);
    const bool depthBuffer = (flags & kNoDepth) == 0;
    const bool precise = (d->renderFlags & kE3DRenderFlagDouble) != 0 && depthBuffer;
    const bool smoothing = (d->renderFlags & 0x1) != 0;
    // The value acts as the share of the stored pixel, not of the new one: Translucent computes c
    // + ((d - c) * (t >> 1) >> 7), so 0 gives the new colour and 128 an even mix. That is why 0
    // takes the opaque path.
    const bool translucent = polygon->opacity != 0;
    const bool perPixel = (flags & kPerPixel) != 0;
    const bool shader = (flags & kShaderBits) != 0;
    E3DPixelLighting lighting =
        perPixel ? (shader ? e3dShadePolygonSamples : LightThroughDevice) : nullptr;
    E3DSpanKernel texel, inner = nullptr, edge = nullptr;
    u32 w;
    if ((flags & kTextured) != 0) {
        const bool alpha = (d->textureFormat & formatFlagAlpha) != 0;
        const u32 index = (alpha ? 1u : 0u) | ((flags & kBilinear) != 0 ? 2u : 0u) |
                          ((flags & kRepeat) != 0 ? 4u : 0u) |
                          (d->secondImage.size != 0 ? 8u : 0u) | (precise ? 16u : 0u);
        texel = TexelEntry(index, (flags & kLightingByte) != 0);
        // An alpha texture with alpha test gives 1 | 2 = 3, the alpha-tested write with code 1;
        // without a depth buffer 8 is added, and entry 11 holds the same stage with code 4.
        w = ((flags & kAlphaTest) != 0 ? 1u : 0u) | (alpha ? 2u : 0u) | (translucent ? 4u : 0u) |
            (depthBuffer ? 0u : 8u) | ((flags & kDepthNotWritten) != 0 ? 16u : 0u);
        if (smoothing && !alpha && !translucent && depthBuffer && (flags & kDepthNotWritten) == 0)
            edge = e3dSmoothSpanEdges;
        if (perPixel) {
            inner = texel;
            if (shader) {
                texel = e3dShadeSpanFragments;
                // The inner stage is looked up again as unlit, so the texel arrives without the
                // interpolated vertex colours mixed in.
                inner = TexelEntry(index, false);
                // Dropping the alpha and translucent bits leaves entry 0, 1, 8, 9, 16 or 17, which
                // replace the pixel instead of blending it.
                if ((flags & kNoBlendShader) != 0)
                    w &= ~6u;
            } else if ((flags & kLightThenTexture) != 0) {
                texel = e3dLightSpanThenTexture;
                inner = TexelEntry(index, false);
            } else {
                texel = e3dLightSpanFragments;
                // Translucency is dropped here even if the opacity is not zero. A nonzero lighting
                // word then forces the blending bit, and the edge stage goes because it is paired
                // with plain writes.
                w &= ~4u;
                if (LightingWord(polygon->material)) {
                    w |= 2u;
                    edge = nullptr;
                }
            }
        }
    } else {
        texel = precise ? e3dColourSpanD : e3dColourSpan;
        w = (depthBuffer ? ((flags & kDepthNotWritten) != 0 ? 16u : 0u) : 8u) +
            (translucent ? 6u : 2u);
        if (!translucent) {
            edge = smoothing ? e3dSmoothSpanEdges : nullptr;
            // With no A colour at a vertex and no per-pixel lighting word, entry 2 becomes 0: the
            // plain write replaces the blend, and edge smoothing may stay.
            if (!AnyColourA(polygon) && !(perPixel && LightingWord(polygon->material)))
                w &= ~6u;
            else
                edge = nullptr;
        }
        if (perPixel) {
            inner = texel;
            texel = e3dLightSpanFragments;
            if ((flags & kNoBlendShader) != 0)
                w &= ~6u;
        }
    }
    Install(d, texel, kWriteTable[w].stage, edge, inner, lighting);
    return kWriteTable[w].code;
}

u32 e3dSelectSpanStagesX87(E3DPolygonDevice* d, const E3DRenderEntry* polygon) {
    d->material = polygon->material;
    d->transparency = polygon->opacity;
    const u32 flags = PolygonFlags(d, polygon);
    d->polygonFlags = flags;
    Install(d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (polygon->opacity >= 256 || polygon->opacity < 0)
        return 0;
    const bool translucent = polygon->opacity != 0;
    // The translucent x87 writes look bytes up in tables rather than multiply by the transparency,
    // so both tables are rebuilt for each translucent polygon. Opacity 64 passes -192 and -64.
    if (translucent) {
        e3dMakeToneTable(d->imageDevice.toneTables[1], polygon->opacity - 256, 0);
        e3dMakeToneTable(d->imageDevice.toneTables[0], -polygon->opacity, 0);
    }
    const bool smoothing = (d->renderFlags & 0x1) != 0;
    const bool noDepth = (flags & kNoDepth) != 0;
    const u32 code = (flags & kDepthNotWritten) != 0 ? 3 : 1;
    if ((flags & kTextured) == 0) {
        if (translucent) {
            Install(d, e3dColourSpanX87, e3dWriteBlendTranslucentX87, nullptr, nullptr, nullptr);
        } else if (AnyColourA(polygon)) {
            Install(d, e3dColourSpanX87, e3dWriteBlendDepthTestedX87, nullptr, nullptr, nullptr);
        } else {
            Install(d, e3dColourSpanX87, noDepth ? e3dWriteCopyX87 : e3dWriteDepthTestedX87,
                    smoothing ? e3dSmoothSpanEdgesX87 : nullptr, nullptr, nullptr);
        }
        return code;
    }
    const bool alpha = (d->textureFormat & formatFlagAlpha) != 0;
    const bool alphaTest = (flags & kAlphaTest) != 0;
    E3DSpanKernel texel;
    bool edgeAllowed = false;
    if ((flags & kRepeat) != 0) {
        if (alpha) {
            texel = e3dTexelLitNearestRepeatAlphaX87;
        } else {
            texel = d->secondImage.size != 0 ? e3dTexelLitNearestRepeatDualX87
                                             : e3dTexelLitNearestRepeatX87;
            edgeAllowed = true;
        }
    } else {
        // Full white A and zero B at every vertex would leave each texel as it is, so the cheaper
        // unlit stage can stand in. The comparison covers the whole word, including A's top byte,
        // which must be 0. Without colours or vertices the test fails and a lit stage is taken.
        bool plain = polygon->colourPairs != nullptr && polygon->outputCount > 0;
        for (u32 i = 0; plain && i < polygon->outputCount; ++i)
            plain =
                polygon->colourPairs[2 * i] == 0x00FFFFFFu && polygon->colourPairs[2 * i + 1] == 0;
        if (plain) {
            texel = e3dTexelUnlitNearestClampX87;
        } else if (alpha) {
            texel = e3dTexelLitNearestClampAlphaX87;
        } else {
            texel = e3dTexelLitNearestClampX87;
            edgeAllowed = true;
        }
    }
    E3DSpanKernel write;
    u32 result = code;
    if (alpha) {
        write = translucent
                    ? (alphaTest ? e3dWriteTranslucentAlphaTestedX87 : e3dWriteBlendTranslucentX87)
                    : (alphaTest ? e3dWriteAlphaTestedX87 : e3dWriteBlendDepthTestedX87);
    } else if (translucent) {
        write = e3dWriteTranslucentDepthTestedX87;
    } else if (noDepth) {
        write = e3dWriteCopyX87;
        result = 2;
    } else {
        write = e3dWriteDepthTestedX87;
    }
    // edgeAllowed rules out alpha textures and unlit texels; comparing the write stage rules out
    // translucent polygons and those without a depth buffer.
    const bool edge = smoothing && edgeAllowed && write == e3dWriteDepthTestedX87;
    Install(d, texel, write, edge ? e3dSmoothSpanEdgesX87 : nullptr, nullptr, nullptr);
    return result;
}
