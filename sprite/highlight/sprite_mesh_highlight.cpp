// The mesh highlight: a lit grid surface under the sprite's children.
#include <algorithm>

#include "render3d/render_context_interface.h"
#include "render3d/render_records.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_records.h"
#include "sprite/highlight/sprite_highlight.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteMeshHighlight, ZerovaGL::ZGLSprite);

namespace ZerovaGL {

// A new highlight starts with the phong surface; one filled by CopyHighlightTo ends with the
// gouraud one.
ZGLSpriteMeshHighlight::ZGLSpriteMeshHighlight() {
    SetSurface(kPhongSurface);
}

ZGLSpriteMeshHighlight::~ZGLSpriteMeshHighlight() = default;

// With diffusion at 0, the light direction shows only through the specular term, so the surface
// has an even base and highlights where the vertices tilt it.
void ZGLSpriteMeshHighlight::SetSurface(u64 shadingFlags) {
    S3DSurfaceAttribute surface;
    surface.flagsShading = shadingFlags;
    surface.colorBase = {0xFFFFFF, 0};
    surface.ambient = 256;
    surface.diffusion = 0;
    surface.specular = 256;
    surface.specular_size = 64;
    surface.transparency = 0;
    surface.deepness = 0;
    surface.reflection = 0;
    surface.refraction = 0;
    // Also marks every renderer's buffer of the material as modified.
    material.SetSurfaceAttribute(surface);
}

u64 ZGLSpriteMeshHighlight::GridPoints() const {
    // Negative values must be turned away before the casts below, which would make 4294967295 of
    // -1.
    if (columns <= 0 || rows <= 0)
        return 0;
    // Both factors are widened before the addition and the product, so even the largest i32 values
    // give 2^62 and cannot wrap. A 255 x 255 grid has 65536 points and passes; 256 x 255 has 65792
    // and counts as 0.
    const u64 count = (u64{static_cast<u32>(columns)} + 1) * (u64{static_cast<u32>(rows)} + 1);
    return count <= kMaxGridPoints ? count : 0;
}

// The vertex buffer is not copied: the new highlight fills its own at its next UpdateBuffer. The
// surface becomes gouraud whatever this highlight uses.
void ZGLSpriteMeshHighlight::CopyHighlightTo(ZGLSpriteMeshHighlight* copy) {
    copy->CopyFrom(*this);
    copy->points = points;
    copy->meshWidth = meshWidth;
    copy->meshHeight = meshHeight;
    copy->columns = columns;
    copy->rows = rows;
    std::copy_n(lightVector, 3, copy->lightVector);
    copy->SetSurface(kGouraudSurface);
}

ZGLObject* ZGLSpriteMeshHighlight::Duplicate() {
    SpriteLock lock;
    auto* copy = new ZGLSpriteMeshHighlight;
    if (copy)
        CopyHighlightTo(copy);
    return copy;
}

int ZGLSpriteMeshHighlight::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    if (const int result = ZGLSprite::WriteObject(stream); result != 0)
        return result;
    sprite_stream::Writer w(stream);
    for (i32 value : {meshWidth, meshHeight, columns, rows})
        w.I32(value);
    for (float value : lightVector)
        w.F32(value);
    // The count is in points of four floats, while the next line writes every float. The length of
    // points must therefore stay a multiple of four for the count to match the data.
    w.U32(static_cast<u32>(points.size() / 4));
    w.F32Array(points.data(), points.size());
    return w.Result();
}

int ZGLSpriteMeshHighlight::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    if (const int result = ZGLSprite::ReadObject(stream); result != 0)
        return result;
    sprite_stream::Reader r(stream);
    // The highlight's values are read into locals and assigned only after the last check, so a
    // short stream leaves these fields as they were. The base sprite has already been read by
    // then.
    i32 sizes[4];
    for (i32& value : sizes)
        value = r.I32();
    float light[3];
    for (float& value : light)
        value = r.F32();
    const u32 count = r.U32();
    std::vector<float> read;
    // The count is widened before it is multiplied: in 32 bits, 2^30 points times 4 would wrap to
    // 0.
    if (r.Ok())
        sprite_stream::ReadF32Array(r, 4 * u64{count}, read);
    if (!r.Ok())
        return 1;
    meshWidth = sizes[0];
    meshHeight = sizes[1];
    columns = std::max(sizes[2], 0);
    rows = std::max(sizes[3], 0);
    std::copy_n(light, 3, lightVector);
    // Only the front of a longer array is overwritten. If points holds 36 floats and 16 are read,
    // the last 20 keep their old values.
    if (points.size() < read.size())
        points.resize(read.size());
    std::copy(read.begin(), read.end(), points.begin());
    return 0;
}

void ZGLSpriteMeshHighlight::UpdateBuffer(int eye) {
    ZGLSprite::UpdateBuffer(eye);
    // Clearing comes before the size test, so a grid that is empty, oversized or short of points
    // shows no surface instead of the previous one.
    NBX_IGNORE_STATUS(vertexBuffer.ClearBuffer(), "an empty buffer draws nothing");
    // A grid whose points are not all there is not built.
    const u64 count = GridPoints();
    if (count == 0 || points.size() < 4 * count)
        return;
    NBX_IGNORE_STATUS(shaper.AddGridMesh(&vertexBuffer, &material, static_cast<u32>(columns),
                                         static_cast<u32>(rows), points.data()),
                      "a grid that cannot be stored leaves the surface out");
}

void ZGLSpriteMeshHighlight::PaintChildren(ZGLPaintContextInterface* context, int eye) {
    auto* context3d = SSystem::DynamicCast<S3DRenderContextInterface>(context);
    if (context3d) {
        const float w = static_cast<float>(meshWidth);
        const float h = static_cast<float>(meshHeight);
        // The eye stands d in front of the plane z = 0 and the projection screen is d away as
        // well, so a grid unit in that plane covers one screen unit. For a 200 x 100 mesh d is
        // 300, the eye is at (100, 50, -300) and the clip range runs from 75 to 600, which keeps
        // vertices with z from -225 to 300.
        const float d = w + h;
        const S3DMatrix unit = S3DMatrix::Identity();
        const S3DVector none = {0, 0, 0};
        NBX_IGNORE_STATUS(context3d->SetMatrixTransformation(&unit, &none, nullptr, 0),
                          "a context always has a current state to replace");
        const S3DProjectionScreen screen = {w / 2, h / 2, d};
        NBX_IGNORE_STATUS(context3d->SetProjectionScreen(&screen, 1.0),
                          "every context takes a screen");
        context3d->SetZClipRange(d / 4, 2.0 * d);
        const S3DVector target = {w / 2.0, h / 2.0, 0};
        const S3DVector eyePoint = {w / 2.0, h / 2.0, -static_cast<double>(d)};
        // Up is minus y, so y grows downwards on the screen.
        const S3DVector up = {0, -1, 0};
        S3DMatrix view;
        S3DVector position;
        view.LookAt(&position, &target, &eyePoint, &up);
        context3d->SetCamera(&view, &position);
        S3DLightEntry light;
        light.kind = kLightDirectional;
        light.colour = 0xFFFFFF;
        light.brightness = 1.0f;
        light.attenuation = 1.0f;
        std::copy_n(lightVector, 3, light.direction);
        context3d->SetLightEntries(&light, 1);
        // The flag is put back after the pass, so the children are painted with the shading the
        // caller had set.
        const u64 saved = context3d->GetShadingFlag();
        context3d->SetShadingFlag(4);
        NBX_IGNORE_STATUS(context3d->Begin3DRenderer(0), "a pass that cannot begin draws nothing");
        NBX_IGNORE_STATUS(context3d->FillClearTarget(0, 0), "an attached target is filled");
        NBX_IGNORE_STATUS(vertexBuffer.RenderBufferTo(context3d, 0, 0, 0, -1),
                          "an empty buffer draws nothing");
        NBX_IGNORE_STATUS(context3d->End3DRenderer(0), "the pass begun above");
        NBX_IGNORE_STATUS(context3d->Finish(), "drawing is complete either way");
        context3d->SetShadingFlag(saved);
    }
    // The children come after the finished surface and so lie over it. In a context without 3-D
    // support this is the only step.
    ZGLSprite::PaintChildren(context, eye);
}

}  // namespace ZerovaGL
