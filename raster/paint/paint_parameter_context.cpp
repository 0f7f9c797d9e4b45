#include "raster/paint/paint_parameter_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/object/image_object.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLPaintContextInterface, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLPaintParameterContext, ZerovaGL::ZGLPaintContextInterface);

namespace ZerovaGL {

ZGLPaintParameterContext::~ZGLPaintParameterContext() {
    NBX_IGNORE_STATUS(ResetTransformation(), "always 0");
}

NBXError ZGLPaintParameterContext::GetViewPort(Rect* out) {
    if (out)
        *out = viewPort;
    return NBX_SUCCESS;
}

NBXError ZGLPaintParameterContext::AttachTargetImage(ZGLImageObject* target,
                                                     ZGLImageObject* zbuffer, const Rect* view) {
    targetImage = target;
    targetZBuffer = zbuffer;
    if (!target)
        return NBX_INVALID_PARAMETER;
    ZGLImageBufferInfo info;
    if (target->GetImageInfo(&info) != NBX_SUCCESS)
        info = ZGLImageBufferInfo();
    viewPort = {0, 0, info.width, info.height};
    if (view) {
        // Inclusive corners in 64 bits: a view at the far end of the
        // integers must not wrap into the image.
        const i64 right = i64{view->x} + view->w - 1;
        const i64 bottom = i64{view->y} + view->h - 1;
        ZGLRect cut = {0, 0, info.width - 1, info.height - 1};
        const ZGLRect asked = {view->x, view->y, static_cast<i32>(std::min<i64>(right, INT32_MAX)),
                               static_cast<i32>(std::min<i64>(bottom, INT32_MAX))};
        const bool overlaps = right >= view->x && bottom >= view->y && cut.Intersect(asked);
        if (!overlaps) {
            viewPort = {0, 0, 0, 0};
            return NBX_FAILURE;
        }
        viewPort = {cut.left, cut.top, cut.right - cut.left + 1, cut.bottom - cut.top + 1};
    }
    return NBX_SUCCESS;
}

NBXError ZGLPaintParameterContext::DetachTargetImage() {
    targetImage = nullptr;
    targetZBuffer = nullptr;
    return NBX_SUCCESS;
}

bool ZGLPaintParameterContext::PushElement(const ZGLAffine& matrix, i32 transparency) {
    ZGLPaintTransform* element = zglNewPaintTransform(matrix, transparency, transformTop);
    if (!element)
        return false;
    transformTop = element;
    return true;
}

NBXError ZGLPaintParameterContext::AddTransformation(const ZGLAffine* affine, u32 transparency) {
    const ZGLAffine& m = affine ? *affine : kZGLIdentityAffine;
    const i32 t = zglClampTransparency(transparency);
    if (!transformTop)
        return PushElement(m, t) ? NBX_SUCCESS : NBX_FAILURE;
    transformTop->matrix = zglComposeAffine(transformTop->matrix, m);
    transformTop->transparency = zglCombineTransparency(transformTop->transparency, t);
    return NBX_SUCCESS;
}

NBXError ZGLPaintParameterContext::SetTransformation(const ZGLAffine* affine, u32 transparency) {
    const ZGLAffine& m = affine ? *affine : kZGLIdentityAffine;
    const i32 t = zglClampTransparency(transparency);
    if (!transformTop)
        return PushElement(m, t) ? NBX_SUCCESS : NBX_FAILURE;
    transformTop->matrix = m;
    transformTop->transparency = t;
    return NBX_SUCCESS;
}

NBXError ZGLPaintParameterContext::CurrentAffine(ZGLAffine* out) {
    if (!transformTop) {
        if (out)
            *out = kZGLIdentityAffine;
        return NBX_FAILURE;
    }
    if (out)
        *out = transformTop->matrix;
    return NBX_SUCCESS;
}

i32 ZGLPaintParameterContext::CurrentTransparency() {
    return transformTop ? transformTop->transparency : 0;
}

NBXError ZGLPaintParameterContext::PushTransformation() {
    const ZGLAffine m = transformTop ? transformTop->matrix : kZGLIdentityAffine;
    const i32 t = transformTop ? transformTop->transparency : 0;
    return PushElement(m, t) ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError ZGLPaintParameterContext::PopTransformation() {
    if (!transformTop)
        return NBX_FAILURE;
    ZGLPaintTransform* element = transformTop;
    transformTop = element->next;
    zglDeletePaintTransform(element);
    return NBX_SUCCESS;
}

NBXError ZGLPaintParameterContext::ResetTransformation() {
    while (transformTop) {
        ZGLPaintTransform* element = transformTop;
        transformTop = element->next;
        zglDeletePaintTransform(element);
    }
    return NBX_SUCCESS;
}

ZGLAffine ZGLPaintParameterContext::TriangleMapping(const float* s, const float* d) {
    const float s1x = s[2] - s[0], s1y = s[3] - s[1];
    const float s2x = s[4] - s[0], s2y = s[5] - s[1];
    const float d1x = d[2] - d[0], d1y = d[3] - d[1];
    const float d2x = d[4] - d[0], d2y = d[5] - d[1];
    const float det = s2y * s1x - s2x * s1y;
    const float r = std::fabs(det) > 1e-8f ? 1.0f / det : det;
    ZGLAffine a;
    a.a11 = (d1x * s2y - d2x * s1y) * r;
    a.a21 = (d1y * s2y - d2y * s1y) * r;
    a.a12 = -(d1x * s2x - d2x * s1x) * r;
    a.a22 = -(d1y * s2x - d2y * s1x) * r;
    a.a13 = d[0] - (a.a11 * s[0] + a.a12 * s[1]);
    a.a23 = d[1] - (a.a21 * s[0] + a.a22 * s[1]);
    return a;
}

NBXError ZGLPaintParameterContext::DrawImageTriangle(const float* dstTriangle,
                                                     const float* srcTriangle,
                                                     const ZGLPaintParameter* param,
                                                     ZGLImageObject* source) {
    ZGLPaintParameter p = param ? *param : ZGLPaintParameter();
    const ZGLAffine mapping = TriangleMapping(srcTriangle, dstTriangle);
    p.nFlags |= static_cast<u32>(paintPolygonShaped);
    p.pAffine = &mapping;
    p.pVertices = srcTriangle;
    p.countVertex = 3;
    return DrawImage(&p, source, nullptr);
}

NBXError ZGLPaintParameterContext::DrawMesh(const float* dstMesh, const float* srcMesh,
                                            u32 meshWidth, u32 meshHeight,
                                            const ZGLPaintParameter* param, ZGLImageObject* source,
                                            const Rect* sourceClip) {
    if (!source)
        return NBX_INVALID_PARAMETER;
    if (!dstMesh || meshWidth == 0 || meshHeight == 0)
        return NBX_SUCCESS;
    constexpr u32 kDeferred = static_cast<u32>(paintDelayable | paintOrderNoCare);
    ZGLPaintParameter p = param ? *param : ZGLPaintParameter();
    float triangle[6];
    ZGLAffine mapping;
    p.nFlags |= static_cast<u32>(paintPolygonShaped) | kDeferred;
    p.pVertices = triangle;
    p.countVertex = 3;
    p.pAffine = &mapping;

    Rect area;
    if (sourceClip) {
        area = *sourceClip;
    } else {
        ZGLImageBufferInfo info;
        if (source->GetImageInfo(&info) != NBX_SUCCESS)
            info = ZGLImageBufferInfo();
        area = {0, 0, info.width, info.height};
    }
    const float cw = static_cast<float>(area.w) / static_cast<float>(meshWidth);
    const float ch = static_cast<float>(area.h) / static_cast<float>(meshHeight);
    const u64 rowPoints = u64{meshWidth} + 1;

    auto point = [rowPoints](const float* mesh, u64 row, u64 column, float* out) {
        const float* q = mesh + 2 * (row * rowPoints + column);
        out[0] = q[0];
        out[1] = q[1];
    };
    auto draw = [&](const float* dst) {
        mapping = TriangleMapping(triangle, dst);
        NBX_IGNORE_STATUS(DrawImage(&p, source, sourceClip),
                          "a mesh draws every cell it can; the cells' results are not collected");
    };

    for (u32 i = 0; i < meshHeight; ++i) {
        for (u32 j = 0; j < meshWidth; ++j) {
            float d00[2], d10[2], d01[2], d11[2];
            point(dstMesh, i, j, d00);
            point(dstMesh, i, j + 1, d10);
            point(dstMesh, i + 1, j, d01);
            point(dstMesh, i + 1, j + 1, d11);
            float s00[2], s10[2], s01[2], s11[2];
            if (srcMesh) {
                point(srcMesh, i, j, s00);
                point(srcMesh, i, j + 1, s10);
                point(srcMesh, i + 1, j, s01);
                point(srcMesh, i + 1, j + 1, s11);
            } else {
                s00[0] = static_cast<float>(area.x) + static_cast<float>(j) * cw;
                s00[1] = static_cast<float>(area.y) + static_cast<float>(i) * ch;
                s10[0] = s00[0] + cw, s10[1] = s00[1];
                s01[0] = s00[0], s01[1] = s00[1] + ch;
                s11[0] = s00[0] + cw, s11[1] = s00[1] + ch;
            }
            const float first[6] = {d00[0], d00[1], d10[0], d10[1], d01[0], d01[1]};
            const float second[6] = {d10[0], d10[1], d01[0], d01[1], d11[0], d11[1]};
            triangle[0] = s00[0], triangle[1] = s00[1];
            triangle[2] = s10[0], triangle[3] = s10[1];
            triangle[4] = s01[0], triangle[5] = s01[1];
            draw(first);
            // The last triangle of the mesh ends the batch.
            if (i + 1 == meshHeight && j + 1 == meshWidth)
                p.nFlags &= ~kDeferred;
            triangle[0] = s10[0], triangle[1] = s10[1];
            triangle[2] = s01[0], triangle[3] = s01[1];
            triangle[4] = s11[0], triangle[5] = s11[1];
            draw(second);
        }
    }
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
