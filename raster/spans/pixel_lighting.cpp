// Per-pixel lighting wrappers in the texel-stage slot: each runs the inner
// texel stage, builds the span's per-pixel normals, view-space positions
// and colour pairs, lights them in one batch and puts the lit colours back
// into the fragments.
#include "raster/raytrace/ray_shade.h"
#include "raster/spans/span_access.h"
#include "raster/spans/span_stages.h"

namespace pixel_lighting {
using namespace e3d_span;

namespace {

// Pixels of the pairs the inner stage filled.
u32 PixelCount(const E3DPolygonDevice* d) {
    // Fragments are held two to a pair, so this count is even and can take in a column just
    // outside the span.
    return static_cast<u32>(2 * PairCount(d));
}

// Normals from the span ends' (2.14 fixed point, as unit floats), one step
// per pixel from the even column before the span; positions along each
// pixel's view ray at its fragment depth.
void BuildGeometry(E3DPolygonDevice* d, u32 n) {
    const float scale = 1.0f / 16384.0f;
    const float width = static_cast<float>(i64{d->spanRight} - d->spanLeft + 1);
    float normal[3], step[3];
    for (int k = 0; k < 3; ++k) {
        const float left = d->normalLeft[k] * scale, right = d->normalRight[k] * scale;
        // An empty span with right = left - 1 has width 0; the step is then zero and the left
        // normal is used for the whole span. As an example, components 1.0 and 0.0 over columns 5
        // to 8 give a step of -0.25.
        step[k] = width > 0 ? (right - left) / width : 0.0f;
        // The left normal belongs to the span's exact left edge, so it is carried back to the
        // start of that column. With the step of -0.25 and a fraction of 0x8000, 1.0 becomes
        // 1.125, and the odd column 5 takes it back once more to 1.375 for column 4.
        normal[k] = left - step[k] * (static_cast<float>(d->spanLeftFrac & 0xFFFF) / 65536.0f);
        if ((d->spanLeft & 1) != 0)
            normal[k] -= step[k];
    }
    const E3DProjection& p = d->projection;
    // A projection scale of zero makes both ray slopes zero, which leaves each position at (0, 0,
    // z) instead of dividing by zero.
    const float inverse = p.scale != 0 ? 1.0f / p.scale : 0.0f;
    const float rayY = (static_cast<float>(d->lineY) - p.centreY) * inverse;
    for (u32 i = 0; i < n; ++i) {
        const i64 x = d->spanLeftEven + i64{i};
        float* out = d->pixelNormals + 4 * i;
        for (int k = 0; k < 3; ++k)
            out[k] = normal[k] + step[k] * static_cast<float>(i);
        out[3] = 0;
        const float z = d->fragmentBuffer[i / 2].depth[i & 1];
        const float rayX = (static_cast<float>(x) - p.centreX) * inverse;
        float* position = d->pixelPositions + 4 * i;
        position[0] = rayX * z;
        position[1] = rayY * z;
        position[2] = z;
        position[3] = 0;
    }
}

// The lighting batch reads and writes two words per pixel: the factor at 2i and the colour at 2i +
// 1. FragmentsFromPairs relies on the same order.
void PairsFromFragments(E3DPolygonDevice* d, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        d->pixelColours[2 * i] = d->fragmentBuffer[i / 2].factor[i & 1];
        d->pixelColours[2 * i + 1] = d->fragmentBuffer[i / 2].colour[i & 1];
    }
}
void FragmentsFromPairs(E3DPolygonDevice* d, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        d->fragmentBuffer[i / 2].factor[i & 1] = d->pixelColours[2 * i];
        d->fragmentBuffer[i / 2].colour[i & 1] = d->pixelColours[2 * i + 1];
    }
}

// The interpolated colour pair of every pixel as bytes, then the colour
// words set so that the inner (unlit) stage sees white and no addition.
void InterpolatedPairs(E3DPolygonDevice* d, u32 n) {
    i16 a[4], b[4];
    std::memcpy(a, d->colorAStart, 8);
    std::memcpy(b, d->colorBStart, 8);
    // Pixel 0 is the even column, so an odd span start needs the colours one step earlier to keep
    // them in line with the fragments.
    if ((d->spanLeft & 1) != 0) {
        StepBack(a, d->colorAStep);
        StepBack(b, d->colorBStep);
    }
    for (int k = 0; k < 3; ++k) {
        // In byte units this adds 64 (0x2000 >> 7) to the first three channels; the fourth is left
        // as it is. Saturation holds the sum at 0x7FFF, which is 255 after the shift.
        a[k] = static_cast<i16>(Sat16(a[k] + 0x2000));
        b[k] = static_cast<i16>(Sat16(b[k] + 0x2000));
    }
    for (u32 i = 0; i < n; ++i) {
        i32 ca[4], cb[4];
        for (int k = 0; k < 4; ++k) {
            ca[k] = a[k] >> 7;
            cb[k] = b[k] >> 7;
            a[k] = static_cast<i16>(Sat16(a[k] + d->colorAStep[k]));
            b[k] = static_cast<i16>(Sat16(b[k] + d->colorBStep[k]));
        }
        d->pixelColours[2 * i] = Pack(ca);
        d->pixelColours[2 * i + 1] = Pack(cb);
    }
    // The device's own colour words are overwritten here and not put back, so the pairs must be
    // taken from them first and the inner stage run afterwards.
    const i16 white[4] = {0x7FFF, 0x7FFF, 0x7FFF, 0};
    std::memcpy(d->colorAStart, white, 8);
    std::memset(d->colorBStart, 0, 8);
    std::memset(d->colorAStep, 0, 8);
    std::memset(d->colorBStep, 0, 8);
}

void RunInner(E3DPolygonDevice* d) {
    if (d->entries.innerTexelStage != nullptr)
        (void)d->entries.innerTexelStage(d);
}

// All four buffers are asked for, even by the stages that do not touch the texels.
bool Ready(const E3DPolygonDevice* d) {
    return d->pixelNormals != nullptr && d->pixelPositions != nullptr &&
           d->pixelColours != nullptr && d->pixelTexels != nullptr;
}

}  // namespace
}  // namespace pixel_lighting

// The inner stage has the first turn here, and its factor and colour words are what the lighting
// works on. Without buffers or a lighting entry its result stands unlit.
i32 e3dLightSpanFragments(E3DPolygonDevice* d) {
    using namespace pixel_lighting;
    RunInner(d);
    if (!Ready(d) || d->entries.pixelLighting == nullptr)
        return 0;
    const u32 n = PixelCount(d);
    BuildGeometry(d, n);
    PairsFromFragments(d, n);
    (void)d->entries.pixelLighting(d, d->material, d->pixelNormals, d->pixelPositions,
                                   d->pixelColours, n, d->faceNormal);
    FragmentsFromPairs(d, n);
    return 0;
}

i32 e3dLightSpanThenTexture(E3DPolygonDevice* d) {
    using namespace pixel_lighting;
    const u32 n = PixelCount(d);
    if (!Ready(d) || d->entries.pixelLighting == nullptr) {
        // This test comes before InterpolatedPairs, so the unlit fallback still draws with the
        // span's real colours.
        RunInner(d);
        return 0;
    }
    InterpolatedPairs(d, n);
    RunInner(d);
    BuildGeometry(d, n);
    (void)d->entries.pixelLighting(d, d->material, d->pixelNormals, d->pixelPositions,
                                   d->pixelColours, n, d->faceNormal);
    for (u32 i = 0; i < n; ++i) {
        E3DFragmentPair& pair = d->fragmentBuffer[i / 2];
        const u32 texel = pair.colour[i & 1], factor = pair.factor[i & 1];
        const u32 l1 = d->pixelColours[2 * i], l2 = d->pixelColours[2 * i + 1];
        i32 out[4];
        // The first lit word scales the texel, and the second is added in the share the factor
        // leaves free. With texel 200, l1 127, l2 40 and factor 0 this gives 100 + 40 = 140; l1 of
        // 255 keeps the texel unchanged, and a factor of 255 removes l2.
        for (int k = 0; k < 4; ++k)
            out[k] = ((Channel(texel, k) * (Channel(l1, k) + 1)) >> 8) +
                     ((Channel(l2, k) * (256 - Channel(factor, k))) >> 8);
        pair.colour[i & 1] = Pack(out);
    }
    return 0;
}

i32 e3dShadeSpanFragments(E3DPolygonDevice* d) {
    using namespace pixel_lighting;
    const u32 n = PixelCount(d);
    if (!Ready(d)) {
        RunInner(d);
        return 0;
    }
    InterpolatedPairs(d, n);
    RunInner(d);
    BuildGeometry(d, n);
    for (u32 i = 0; i < n; ++i) {
        const E3DFragmentPair& pair = d->fragmentBuffer[i / 2];
        // The texel's top byte is the complement of the factor's low byte: a factor of 0x40 gives
        // 255 - 64 = 191.
        d->pixelTexels[i] = (pair.colour[i & 1] & 0x00FFFFFFu) | (255 - (pair.factor[i & 1] & 0xFF))
                                                                     << 24;
    }
    E3DShadeView view{};
    std::memcpy(view.faceNormal, d->faceNormal, sizeof(view.faceNormal));
    view.originObject = d->currentMesh;
    view.originTriangle = d->currentTriangle;
    // The view lives on this stack frame, so the device may point to it only for the length of the
    // shading call.
    d->shadeParams = &view;
    (void)e3dShadeSamples(d, d->material, d->pixelNormals, d->pixelPositions, d->pixelColours,
                          d->pixelTexels, n, &view, d->rayDepth);
    d->shadeParams = nullptr;
    FragmentsFromPairs(d, n);
    return 0;
}
