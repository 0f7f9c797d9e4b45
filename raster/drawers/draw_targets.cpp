// What runs between scan conversion and pixels: the target, depth buffer
// and textures attached for drawing, and the per-row linear quantities of a
// texture mapping or a depth plane.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel/image_buffer.h"
#include "raster/e3d_device.h"

namespace {

// Fills the parts of the polygon device that the row drawers and span kernels read: target and
// depth views, texture addressing, and U, V and w as linear functions of column and row. The
// mapping and depth plane routines hand their linear terms to StoreLinear, and DrawRows later
// starts from the stored values and adds the row steps. Both take the first row from the span
// list, so a polygon must be scan-converted before they run.
constexpr u32 kNoDepthBuffer = 0x20000;

bool Usable32(const E3DTexture* texture) {
    return texture != nullptr && texture->size == kE3DTextureSize && texture->depth == 32 &&
           texture->pixels != nullptr && texture->width > 0 && texture->height > 0;
}

// The bias makes a 16-bit addition carry from the first coordinate past the edge: for size 256 it
// is 0xFF00, so 255 gives 0xFFFF and 256 wraps to 0.
u16 Complement(i32 size) {
    return static_cast<u16>(0xFFFF - (size - 1));
}

// The first row of the span list, 0 when it is empty.
i32 ListFirstRow(const E3DPolygonDevice* device) {
    const E3DSpanList* list = device->imageDevice.edgeTable;
    return list == nullptr || list->firstRow == kE3DEmptySpanList ? 0 : list->firstRow;
}

// The row the linear quantities start at: the first row the whole frame's
// draw of the polygon writes (a band of the frame steps on from there to its
// own first row), else the span list's first row.
double FirstRow(const E3DPolygonDevice* device) {
    const i32 listRow = ListFirstRow(device);
    const i32 frameRow = device->spanFrameFirstRow;
    // The recorded frame row counts only while the list still starts where it did when the row was
    // recorded. The result never exceeds the list's first row, so StoreLinear never gets a
    // negative row count.
    const bool recorded = frameRow != kE3DEmptySpanList && device->spanListFirstRow == listRow;
    return recorded && frameRow <= listRow ? frameRow : listRow;
}

struct Linear {
    double start, stepX, stepY;
};

// The row steps from the frame's first row to the span list's first row,
// added one at a time in the precision the span drivers step in, so that
// the list's first row holds what a draw of the whole frame has there.
template <class Value>
Value SteppedStart(Value start, Value step, i64 rows) {
    // A single multiplication would round once where the drivers round at every row, so a band's
    // last bits could differ from the whole frame's.
    for (i64 i = 0; i < rows; ++i)
        start += step;
    return start;
}

void StoreLinear(E3DPolygonDevice* d, const Linear& u, const Linear& v, const Linear& w) {
    const i64 rows = i64{ListFirstRow(d)} - static_cast<i64>(FirstRow(d));
    // With frame row 10 and list row 40, 30 steps are added. The float starts are stepped apart
    // from the double ones, since a narrowed double sum need not match float additions.
    d->uvFirstLine[0] =
        SteppedStart(static_cast<float>(u.start), static_cast<float>(u.stepY), rows);
    d->uvFirstLine[1] =
        SteppedStart(static_cast<float>(v.start), static_cast<float>(v.stepY), rows);
    d->qFirstLine = SteppedStart(static_cast<float>(w.start), static_cast<float>(w.stepY), rows);
    d->uvStepX[0] = static_cast<float>(u.stepX);
    d->uvStepX[1] = static_cast<float>(v.stepX);
    d->qStepX = static_cast<float>(w.stepX);
    d->uvStepY[0] = static_cast<float>(u.stepY);
    d->uvStepY[1] = static_cast<float>(v.stepY);
    d->qStepY = static_cast<float>(w.stepY);
    if ((d->renderFlags & kE3DRenderFlagDouble) == 0)
        return;
    d->uvFirstLineD[0] = SteppedStart(u.start, u.stepY, rows);
    d->uvFirstLineD[1] = SteppedStart(v.start, v.stepY, rows);
    d->qFirstLineD = SteppedStart(w.start, w.stepY, rows);
    d->uvStepXD[0] = u.stepX;
    d->uvStepXD[1] = v.stepX;
    d->qStepXD = w.stepX;
    d->uvStepYD[0] = u.stepY;
    d->uvStepYD[1] = v.stepY;
    d->qStepYD = w.stepY;
}

struct D3 {
    double x, y, z;
};
D3 Load(const float* p) {
    return {p[0], p[1], p[2]};
}
D3 Sub(D3 a, D3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 Scale(D3 a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
double Dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 Cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Axis(D3 v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

}  // namespace

i32 e3dAttachDrawTargets(E3DPolygonDevice* d, const E3DSurfaceMaterial* material,
                         const E3DTexture* mainTexture, const E3DTexture* secondTexture) {
    E3DImageDevice& part = d->imageDevice;
    d->material = material;
    if (part.target != nullptr) {
        const Rect whole{0, 0, part.target->width, part.target->height};
        // A failed description leaves null pixels, on which DrawRows returns before it touches a
        // row.
        if (e3dDescribeRect(&part.targetView, part.target, &whole) != 0)
            part.targetView = {};
    }
    const bool noDepth = material != nullptr && (material->flags & kNoDepthBuffer) != 0;
    if (part.depthTarget != nullptr && !noDepth) {
        part.depthView = *part.depthTarget;
        part.depthView.size = kE3DDescriptorSize;
    } else {
        // Pitch 0 makes every row resolve to the one scratch row. Width and height come from
        // targetView, which therefore has to be described first.
        part.depthView = {};
        part.depthView.size = kE3DDescriptorSize;
        part.depthView.format = 0x2005;
        part.depthView.pixels = d->scratchDepth;
        part.depthView.width = part.targetView.width;
        part.depthView.height = part.targetView.height;
        part.depthView.depth = 32;
        part.depthView.pitch = 0;
    }
    if (mainTexture != nullptr) {
        if (!Usable32(mainTexture))
            return 3;
        d->textureImage = *mainTexture;
        d->textureFormat = mainTexture->format;
        d->textureRows = mainTexture->rows;
        d->textureWidth = static_cast<u32>(mainTexture->width);
        d->textureHeight = static_cast<u32>(mainTexture->height);
        // Lanes 0 and 2 are horizontal, 1 and 3 vertical. The strides turn a texel position into a
        // byte offset: with pitch 1024, texel (3, 2) lies at 3 x 4 + 2 x 1024 = 2060.
        for (int k = 0; k < 4; k += 2) {
            d->wrapMask[k] = static_cast<u16>(mainTexture->widthMask);
            d->wrapMask[k + 1] = static_cast<u16>(mainTexture->heightMask);
            d->clampBias[k] = Complement(mainTexture->width);
            d->clampBias[k + 1] = Complement(mainTexture->height);
            d->texelStride[k] = 4;
            d->texelStride[k + 1] = static_cast<i16>(mainTexture->pitch);
        }
        d->textureBase[0] = d->textureBase[1] = mainTexture->pixels;
    }
    if (secondTexture != nullptr && !Usable32(secondTexture))
        return 3;
    if (secondTexture != nullptr) {
        d->secondImage = *secondTexture;
        d->secondTextureRows = secondTexture->rows;
        for (int k = 0; k < 4; k += 2) {
            d->secondWrapMask[k] = static_cast<u16>(secondTexture->widthMask);
            d->secondWrapMask[k + 1] = static_cast<u16>(secondTexture->heightMask);
            d->secondStride[k] = 4;
            d->secondStride[k + 1] = static_cast<i16>(secondTexture->pitch);
        }
        d->secondBase[0] = d->secondBase[1] = secondTexture->pixels;
    } else {
        // Without this reset the second image of an earlier polygon would stay described as
        // present.
        d->secondImage.size = 0;
        d->secondImage.format = 0;
        d->secondTextureRows = nullptr;
    }
    if (mainTexture != nullptr && material != nullptr) {
        d->transparency = static_cast<i32>(material->blendWord1);
        // A word of 64 gives weight 192, and 256 gives 0. The subtraction is done in 64 bits
        // because a large negative word would overflow 32; the clamp then brings the result back
        // into range.
        d->secondWeight = static_cast<i32>(
            std::clamp<i64>(256 - i64{static_cast<i32>(material->blendWord2)}, 0, 0x7FFFFFFF));
    }
    return 0;
}

i32 e3dSetUpTextureMapping(E3DPolygonDevice* d, const float* origin, const float* gu,
                           const float* gv) {
    const D3 O = Load(origin), U = Load(gu), V = Load(gv);
    const D3 N = Cross(U, V);
    const double I = Dot(O, N);
    // The comparison is negated so that a NaN is rejected too.
    if (!(std::fabs(I) < 0x1p97) || !std::isfinite(N.x + N.y + N.z))
        return 6;
    const double ax = std::fabs(N.x), ay = std::fabs(N.y), az = std::fabs(N.z);
    // The largest component of N becomes the divisor k, to lose the least precision. The z axis is
    // also taken when neither x nor y exceeds 2^-24.
    int axis = 2;
    if (ax > ay && ax >= az && ax > 0x1p-24)
        axis = 0;
    else if (ay >= ax && ay > az && ay > 0x1p-24)
        axis = 1;
    const double k = Axis(N, axis);
    // Gu parallel to Gv: no finite mapping.
    if (k == 0)
        return 6;
    const E3DProjection& p = d->projection;
    const double scale = p.scale;
    const D3 r0{-p.centreX, FirstRow(d) - p.centreY, scale};
    // A(r) = I r - (r . N) O and w(r) = r . N are linear in the column and
    // the row.
    const double w0 = Dot(r0, N);
    const D3 a0 = Sub(Scale(r0, I), Scale(O, w0));
    const D3 aX = Sub(D3{I, 0, 0}, Scale(O, N.x));
    const D3 aY = Sub(D3{0, I, 0}, Scale(O, N.y));
    // Since A = w (u U + v V), A x V is u w N and U x A is v w N. One component of each is enough,
    // and dividing it by w k gives u or v.
    auto u = [&](D3 a) { return Axis(Cross(a, V), axis); };
    auto v = [&](D3 a) { return Axis(Cross(U, a), axis); };
    StoreLinear(d, {u(a0), u(aX), u(aY)}, {v(a0), v(aX), v(aY)}, {w0, N.x, N.y});
    d->depthScale = static_cast<float>(I * scale);
    d->texelScale = static_cast<float>(1.0 / k);
    if ((d->renderFlags & kE3DRenderFlagDouble) != 0) {
        d->depthScaleD = I * scale;
        d->texelScaleD = 1.0 / k;
    }
    return 0;
}

// A point t r on the plane has t = -distance / (r . N), hence depth -distance scale / w. For the
// plane z = 10 the distance is -10, and scale 500 gives 5000 / 500 = 10.
void e3dSetUpDepthPlane(E3DPolygonDevice* d, const float* normal, float distance) {
    const D3 N = Load(normal);
    const E3DProjection& p = d->projection;
    const double scale = p.scale;
    const D3 r0{-p.centreX, FirstRow(d) - p.centreY, scale};
    StoreLinear(d, {0, 0, 0}, {0, 0, 0}, {Dot(r0, N), N.x, N.y});
    const double depth = -static_cast<double>(distance) * scale;
    d->depthScale = static_cast<float>(depth);
    d->texelScale = static_cast<float>(1.0 / depth);
    if ((d->renderFlags & kE3DRenderFlagDouble) != 0) {
        d->depthScaleD = depth;
        d->texelScaleD = 1.0 / depth;
    }
}
