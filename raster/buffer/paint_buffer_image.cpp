// DrawImage: a picture drawn directly (an integer translation) or through
// the inverse mapping and a sampler (any other mapping, or a shaped draw).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "graphics/object/image_object.h"
#include "raster/buffer/paint_buffer.h"
#include "raster/scan/scan_convert.h"
#include "raster/span/span_tables.h"

namespace ZerovaGL {

namespace {

// v truncated toward zero, held inside the 32-bit range (not-a-number as 0).
i32 TruncateToI32(double v) {
    // Only not-a-number differs from itself. It has to go first, since the clamp would let it
    // through to an undefined cast.
    if (!(v == v))
        return 0;
    return static_cast<i32>(std::clamp(v, -2147483648.0, 2147483647.0));
}

i32 RoundToI32(double v) {
    // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes
    // 4.
    return TruncateToI32(std::nearbyint(v));
}

// {x, y, w, h} as inclusive corners, the far ones held in the 32-bit range.
ZGLRect InclusiveRect(const Rect& r) {
    return {r.x, r.y, static_cast<i32>(std::min<i64>(i64{r.x} + r.w - 1, INT32_MAX)),
            static_cast<i32>(std::min<i64>(i64{r.y} + r.h - 1, INT32_MAX))};
}

// True when the mapping does more than translate. The tolerance absorbs rounding left by composed
// matrices, and a13 and a23 are not looked at.
bool Linear(const ZGLAffine& c) {
    return std::fabs(double{c.a22} - 1) > 1e-5 || std::fabs(double{c.a11} - 1) > 1e-5 ||
           std::fabs(double{c.a12}) > 1e-5 || std::fabs(double{c.a21}) > 1e-5;
}

}  // namespace

NBXError ZGLPaintBuffer::DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                   const Rect* sourceClip) {
    if (!source || !targetOrigin || !param)
        return NBX_INVALID_PARAMETER;
    const u32 flags = static_cast<u32>(paintFlags) | param->nFlags;

    float px = static_cast<float>(param->ptPaint.x), py = static_cast<float>(param->ptPaint.y);
    // Fixed positions are 16.16 numbers: 98304 means 1.5 pixels.
    if (flags & paintFixedPosition) {
        px /= 65536.0f;
        py /= 65536.0f;
    }
    // The point is added to the affine's translation, so the affine does not scale it; the top
    // transformation then applies to the placed picture as a whole.
    ZGLAffine placed = param->pAffine ? *param->pAffine : kZGLIdentityAffine;
    placed.a13 += px;
    placed.a23 += py;
    const ZGLPaintTransform* top = TopTransform();
    const ZGLAffine mapping = top ? zglComposeAffine(top->matrix, placed) : placed;
    bool transformed = Linear(mapping);

    ZGLImageBufferInfo info;
    if (source->GetImageInfo(&info) != NBX_SUCCESS)
        return NBX_INVALID_PARAMETER;
    const bool generic =
        PrepareSpanPipeline(flags, info, source, static_cast<u32>(param->nTransparency),
                            param->zOrder, param->rgbColorParam);

    const bool shaped = param->pVertices && (flags & paintPolygonShaped);
    // The unsmooth flag wins when both are set. The position test below works in steps of 1/128
    // pixel: 3.25 gives 416, whose low seven bits are 32, so it is resampled, while 3.004 gives
    // 384 and counts as whole.
    const bool smooth = (flags & paintSmoothStretch) && !(flags & paintUnsmoothStretch);
    // A sub-pixel position is resampled when smoothing.
    if (smooth && (((TruncateToI32(double{mapping.a13} * 128) & 127) != 0) ||
                   ((TruncateToI32(double{mapping.a23} * 128) & 127) != 0)))
        transformed = true;

    const NBXError result =
        shaped || transformed ? DrawTransformed(*param, source, sourceClip, mapping, smooth, shaped)
                              : DrawDirect(source, sourceClip, mapping, generic);
    // The source was locked only inside the draw call above, so its pointer must not outlive it.
    state.sourceOrigin = nullptr;
    return result;
}

NBXError ZGLPaintBuffer::DrawTransformed(const ZGLPaintParameter& param, ZGLImageObject* source,
                                         const Rect* sourceClip, const ZGLAffine& c, bool smooth,
                                         bool shaped) {
    // An alias of the shared state: cropping the width and height below also changes what the
    // sampler sees.
    ZGLImageBufferInfo& s = state.source;
    u8* origin = source->LockBuffer(&s, ZGLImageObject::lockRead, nullptr);
    if (!origin)
        return NBX_FAILURE;
    ZGLImageLockHolder unlock(source, ZGLImageObject::lockRead);
    const u32 bytes = s.depth >> 3;
    if (s.depth < 8 || s.depth > 39 || s.pitchPixel < static_cast<i32>(bytes))
        return NBX_INVALID_PARAMETER;
    if (sourceClip) {
        ZGLRect cut = {0, 0, s.width - 1, s.height - 1};
        const ZGLRect clip = InclusiveRect(*sourceClip);
        if (!cut.Intersect(clip))
            return NBX_SUCCESS;
        // The cut corner becomes source pixel (0, 0), so it lands where the mapping puts the
        // origin. A cut starting at (16, 8) with 4-byte pixels moves the pointer by 64 bytes and 8
        // lines.
        origin += static_cast<std::ptrdiff_t>(cut.left) * s.pitchPixel +
                  static_cast<std::ptrdiff_t>(cut.top) * s.pitchLine;
        s.width = cut.right - cut.left + 1;
        s.height = cut.bottom - cut.top + 1;
    }
    if (s.width < 1 || s.height < 1)
        return NBX_SUCCESS;
    state.sourceOrigin = origin;

    // The outline runs to w and h, not w - 1 and h - 1, so that the last column and row are
    // covered in full.
    const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
    const float corners[8] = {0, 0, w, 0, w, h, 0, h};
    const float* polygon = corners;
    u32 count = 4;
    // The vertices replace the rectangle as outline and are in source pixels, counted from the cut
    // corner, since the same mapping is applied to them.
    if (shaped) {
        if (param.countVertex < 3 || param.countVertex > kMaxShapeVertices)
            return NBX_INVALID_PARAMETER;
        polygon = param.pVertices;
        count = param.countVertex;
    }
    const float* mapped = MapPoints(polygon, count, &c);
    if (!mapped)
        return NBX_FAILURE;
    if (!ScanConvertPolygon(SpanList(), ViewClip(), mapped, count, nullptr))
        return NBX_SUCCESS;

    pipeline.spanSource = zglSpanTables().SelectSampler(bytes, s.pitchPixel, smooth);
    // The 8- and 16-bit samplers expand through the reader themselves.
    pipeline.sourceLineConverter = nullptr;

    double det = double{c.a22} * c.a11 - double{c.a12} * c.a21;
    // A nearly singular mapping keeps its tiny determinant as the factor, which avoids a division
    // by zero and leaves the steps near zero.
    const double r = std::fabs(det) > 1e-8 ? 1 / det : det;
    const double dudx = c.a22 * r, dvdx = -c.a21 * r, dudy = -c.a12 * r, dvdy = c.a11 * r;
    const double inverse[6] = {
        dudx, dvdx, dudy, dvdy, -(dudx * c.a13 + dudy * c.a23), -(dvdx * c.a13 + dvdy * c.a23)};
    // Target pixels are mapped back to source positions in 16.16. A scale of 2 placed at x = 10
    // has determinant 4, a u step of 0.5 (32768) and an offset of -5 (-327680), so target x = 14
    // reads source x = 2. Values too large are held at the 32-bit limits.
    for (int i = 0; i < 6; ++i)
        state.inverseMapping[i] = TruncateToI32(inverse[i] * 65536);
    PaintTransformedGeneric();
    return NBX_SUCCESS;
}

NBXError ZGLPaintBuffer::DrawDirect(ZGLImageObject* source, const Rect* sourceClip,
                                    const ZGLAffine& c, bool generic) {
    // Kept in 64 bits so that the differences with the view port below cannot overflow.
    i64 dx = RoundToI32(c.a13), dy = RoundToI32(c.a23);
    ZGLImageBufferInfo info;
    if (source->GetImageInfo(&info) != NBX_SUCCESS)
        return NBX_INVALID_PARAMETER;
    // Source rectangle: the clip inside the image, else the whole image.
    ZGLRect rect = {0, 0, info.width - 1, info.height - 1};
    if (sourceClip) {
        const ZGLRect clip = InclusiveRect(*sourceClip);
        if (!rect.Intersect(clip))
            return NBX_SUCCESS;
    }
    i64 sx = rect.left, sy = rect.top;
    i64 w = i64{rect.right} - rect.left + 1, h = i64{rect.bottom} - rect.top + 1;
    // Cut against the view port.
    const Rect& vp = ViewPort();
    // What is cut from the near side also moves the source start: dx = -5 with the port at 0 and w
    // = 20 gives sx = 5, w = 15 and dx = 0.
    if (dx < vp.x) {
        sx += vp.x - dx;
        w -= vp.x - dx;
        dx = vp.x;
    }
    if (dy < vp.y) {
        sy += vp.y - dy;
        h -= vp.y - dy;
        dy = vp.y;
    }
    w = std::min<i64>(w, i64{vp.x} + vp.w - dx);
    h = std::min<i64>(h, i64{vp.y} + vp.h - dy);
    // A picture wholly outside the port ends with a width or height below 1, and nothing is locked
    // for it.
    if (w < 1 || h < 1)
        return NBX_SUCCESS;

    const Rect sourceRect = {static_cast<i32>(sx), static_cast<i32>(sy), static_cast<i32>(w),
                             static_cast<i32>(h)};
    ZGLImageBufferInfo& s = state.source;
    // Only the visible part is locked. The pointer is used without adding sx or sy, so it has to
    // address that rectangle's first pixel.
    u8* origin = source->LockBuffer(&s, ZGLImageObject::lockRead, &sourceRect);
    if (!origin)
        return NBX_FAILURE;
    ZGLImageLockHolder unlock(source, ZGLImageObject::lockRead);
    const u32 bytes = s.depth >> 3;
    if (s.depth < 8 || s.depth > 39 || s.pitchPixel < static_cast<i32>(bytes) ||
        s.width < static_cast<i32>(w) || s.height < static_cast<i32>(h))
        return NBX_INVALID_PARAMETER;
    // RectRows takes the row count and width from here, so a larger locked area must be cut to the
    // visible size.
    s.width = static_cast<i32>(w);
    s.height = static_cast<i32>(h);
    state.sourceOrigin = origin;
    targetRow = targetOrigin + dy * targetInfo.pitchLine + dx * targetInfo.pitchPixel;
    zRow = zOrigin ? zOrigin + dy * zInfo.pitchLine + dx * zInfo.pitchPixel : nullptr;

    if (generic || pipeline.sourceLineConverter) {
        // Filters work on a copy, never on the source itself.
        if (!pipeline.sourceLineConverter)
            pipeline.sourceLineConverter = zglCopyPixelLine32;
        PaintRectGeneric();
    } else {
        // No conversion, filter or depth test is needed, so the blend can read the source rows in
        // place.
        PaintRectSimple();
    }
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
