// Preparing an image drawing: the untransformed route (a clipped blit
// rectangle) or the transformed one (inverse steps, the drawn outline as a
// span list and the source position of its first row), the gradient table,
// then the routine choice of the transfer engine, whose 8-bit sources the
// blit executors take.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/system/processor.h"
#include "pixel/image_buffer.h"
#include "raster/transfer/transfer_stages.h"

namespace {

// Turns the parameters of one image drawing into device state that an executor can run from the
// device alone. e3dPrepareTransfer merges the flags and picks a route; the route describes the
// views, and CommonSetUp then copies the values and installs the routines, which depends on the
// views being ready. ExecuteDrawImage is first pointed at a routine that merely returns a value,
// so an early exit still leaves something callable. Opacity runs backwards here: 0 draws at full
// strength and 256 or more draws nothing.
constexpr float kNearIdentity = 1.0f / 65536.0f;  // 0x37800000

// Float to the nearest i32, ties to even; NaN gives 0, the rest saturates.
i32 NearestI32(float v) {
    // NaN has to be caught first, because clamp would pass it through and converting it to an
    // integer is undefined.
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(static_cast<double>(v));
    // The limits are compared in double, since a float cannot hold 2147483647 exactly.
    return static_cast<i32>(std::clamp(r, -2147483648.0, 2147483647.0));
}

i32 ClampI32(i64 v) {
    return static_cast<i32>(
        std::clamp<i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

// (a x b) >> 16 of a 64-bit product, wrapping (only positions far outside
// any target reach the wrap).
i64 ProductShift(i64 a, i32 b) {
    // Multiplying as unsigned makes the wrap defined. The shift is applied to the signed result,
    // so negative products round toward minus infinity.
    return static_cast<i64>(static_cast<u64>(a) * static_cast<u64>(i64{b})) >> 16;
}

// A 16.16 position to whole pixels, a half rounding up.
i64 WholePixel(i32 v) {
    // Bit 15 is the half: 0x18000 (1.5) gives 1 + 1 = 2, and -0x8000 (-0.5) gives -1 + 1 = 0.
    return (i64{v} >> 16) + ((v >> 15) & 1);
}

// Entry i: a premultiplied colour from `from` toward `to` with alpha
// growing with i; the SSE form reaches `to` at 255, the plain one starts at
// `from` at 0.
void BuildGradient(E3DImageDevice* d, u32 from, u32 to, bool sse) {
    const u32 t = std::min<u32>(d->opacity, 256);
    d->opacity = t;
    const i64 w = 256 - t;
    for (i64 i = 0; i < 256; ++i) {
        // With opacity 0, w is 256 and entry 255 gets alpha 255; a higher opacity scales the ramp
        // down.
        u32 entry = static_cast<u32>((i * w) >> 8) << 24;
        for (int k = 0; k < 3; ++k) {
            const i64 f = (from >> (8 * k)) & 0xFF, g = (to >> (8 * k)) & 0xFF;
            // The inner shift mixes the two colours, and the outer one premultiplies by i and w.
            // From 0 to 200 at i = 127 and w = 256, the SSE form mixes 128 * 200 >> 8 = 100, then
            // stores 100 * 127 * 256 >> 16 = 49 beside alpha 127.
            const i64 c = sse ? (((256 * f + (i + 1) * (g - f)) >> 8) * i * w) >> 16
                              : ((((256 * f + i * (g - f)) >> 8) * i * w) + 32768) >> 16;
            entry |= static_cast<u32>(c & 0xFF) << (8 * k);
        }
        d->gradientTable[i] = entry;
    }
}

// The blit executor of an untransformed 8-bit source.
i32 ChooseIndexedBlit(E3DImageDevice* d) {
    const bool keyed = (d->sourceView.format & formatFlagClipping) != 0;
    switch (d->targetView.depth) {
        case 8:
            // An 8-bit target receives the indices themselves, so neither the palette nor the
            // opacity has a part in this case.
            d->entries.ExecuteDrawImage = keyed ? e3dBlitKeyed8 : e3dBlitCopy;
            return 0;
        case 24:
        case 32:
            if (d->sourceView.palette == nullptr)
                return 1;
            // Opacity 0 needs no backdrop, so the plain expansion replaces the blend and its two
            // tables.
            if (d->opacity == 0)
                d->entries.ExecuteDrawImage = keyed ? e3dBlitPaletteKeyed8 : e3dBlitPalette8;
            else
                d->entries.ExecuteDrawImage =
                    keyed ? e3dBlitPaletteKeyedBlend8 : e3dBlitPaletteBlend8;
            return 0;
        default:
            d->entries.ExecuteDrawImage = e3dTransferConvert;
            return 0;
    }
}

// The set-up shared by both routes: values, gradient table, routines.
i32 CommonSetUp(E3DImageDevice* d, const E3DDrawImageParameters* p, u32 mode) {
    // The selection below is given nothing but the device, so these values have to be stored
    // before it runs.
    d->opacity = p->opacity;
    d->zOrder = p->zOrder;
    d->colourParameter = p->colourParameter;
    d->paintMode = mode;
    const bool sse = (vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0;
    // The table has one entry for each value of a source byte, hence the test for an 8-bit source.
    if ((mode & kE3DDrawGradient) != 0 && d->sourceView.depth == 8)
        BuildGradient(d, p->gradientFrom, p->gradientTo, sse);
    const i32 chosen = e3dSelectTransferRoutines(d);
    // This value asks for an indexed blit and is not a result code; other values go back to the
    // caller as they are.
    if (chosen == kE3DTransferIndexedSource)
        return ChooseIndexedBlit(d);
    return chosen;
}

i32 PrepareUntransformed(E3DImageDevice* d, const E3DDrawImageParameters* p, u32 mode) {
    const E3DImageDescriptor* source = p->source;
    i64 x = p->drawX, y = p->drawY;
    if ((mode & kE3DDrawFixedPosition) != 0) {
        x = WholePixel(p->drawX);
        y = WholePixel(p->drawY);
    }
    // The sums are formed in 64 bits and then saturated, so a far position plus the origin cannot
    // wrap back into the target.
    const E3DPoint position{ClampI32(x + d->originX), ClampI32(y + d->originY)};
    const E3DSize size{source->width, source->height};
    const ZGLRect clip{d->left, d->top, d->right, d->bottom};
    Rect destination;
    if (d->target == nullptr ||
        e3dClipBlitRect(&destination, &clip, p->sourceClip, &position, &size) == nullptr) {
        d->entries.ExecuteDrawImage = e3dReturnZero;
        return 0;
    }
    // The visible part of the source: its clipped left and top sit at the
    // position.
    const i64 sourceLeft = p->sourceClip != nullptr ? std::max(p->sourceClip->left, 0) : 0;
    const i64 sourceTop = p->sourceClip != nullptr ? std::max(p->sourceClip->top, 0) : 0;
    // What the clip cut off the left or top is skipped in the source too. Drawn at x = -10 and
    // clipped to 0, the source starts at column 10, or at 15 when the source clip begins at 5.
    const Rect visible{ClampI32(sourceLeft + destination.x - position.x),
                       ClampI32(sourceTop + destination.y - position.y), destination.w,
                       destination.h};
    // Both views get the width and height of the destination, because the blits loop over the
    // source size and write to the target without a further check.
    i32 failed = e3dDescribeRect(&d->sourceView, source, &visible);
    if (failed == 0)
        failed = e3dDescribeRect(&d->targetView, d->target, &destination);
    if (failed != 0) {
        d->entries.ExecuteDrawImage = e3dReturnZero;
        return failed;
    }
    // Clearing first keeps the depth rectangle of an earlier drawing from staying in use. If the
    // depth target cannot be described, the view remains empty and preparation goes on.
    d->depthView = {};
    if ((mode & kE3DDrawDepthTest) != 0 &&
        e3dDescribeRect(&d->depthView, d->depthTarget, &destination) != 0)
        d->depthView = {};
    return CommonSetUp(d, p, mode);
}

i32 PrepareTransformed(E3DImageDevice* d, const E3DDrawImageParameters* p, u32 mode,
                       const float m[4]) {
    const float a = m[0], b = m[1], c = m[2], dd = m[3];
    // The early exits that return 0 below thus count as success and draw nothing.
    d->entries.ExecuteDrawImage = e3dReturnZero;
    const float det = a * dd - b * c;
    // A matrix that flattens the image to a line or a point has no usable inverse, and dividing by
    // its determinant would give meaningless steps.
    if (!std::isfinite(det) || std::fabs(det) < kNearIdentity)
        return 0;
    // The steps are the inverse matrix in 16.16: how far u and v move for one target pixel in x or
    // y. At scale 2 the determinant is 4, k is 16384 and stepUX is 32768, half a source pixel.
    const float k = 65536.0f / det;
    d->stepUX = NearestI32(dd * k);
    d->stepVX = NearestI32(-b * k);
    d->stepUY = NearestI32(-c * k);
    d->stepVY = NearestI32(a * k);
    if (d->target == nullptr || d->edgeTable == nullptr)
        return 0;
    // The outline rows are in target coordinates, so the view starts at pixel 0, 0 and not at a
    // clipped rectangle as in the untransformed route.
    const Rect whole{0, 0, d->target->width, d->target->height};
    if (e3dDescribeRect(&d->targetView, d->target, &whole) != 0)
        return 0;
    d->depthView = {};
    if ((mode & kE3DDrawDepthTest) != 0 &&
        e3dDescribeRect(&d->depthView, d->depthTarget, &whole) != 0)
        d->depthView = {};
    const E3DImageDescriptor* source = p->source;
    if (source == nullptr)
        return 1;

    // The bounds are inclusive. For a width of 64 and a clip from 10 to 100, right becomes 63 and
    // W is 54.
    i64 left = 0, top = 0, right = i64{source->width} - 1, bottom = i64{source->height} - 1;
    if (p->sourceClip != nullptr) {
        const ZGLRect& s = *p->sourceClip;
        if (s.left >= source->width || s.top >= source->height)
            return 0;
        left = std::max(s.left, 0);
        top = std::max(s.top, 0);
        // Tested after left and top were raised to 0, so a clip lying wholly at negative
        // coordinates is caught as well.
        if (s.right < left || s.bottom < top)
            return 0;
        right = std::min<i64>(s.right, i64{source->width} - 1);
        bottom = std::min<i64>(s.bottom, i64{source->height} - 1);
    }
    const i64 W = right - left + 1, H = bottom - top + 1;
    const Rect part{static_cast<i32>(left), static_cast<i32>(top), static_cast<i32>(W),
                    static_cast<i32>(H)};
    if (W < 1 || H < 1 || e3dDescribeRect(&d->sourceView, source, &part) != 0)
        return 0;

    // Row table: a texture drawn whole lends its own.
    if (source->size == kE3DTextureSize && p->sourceClip == nullptr &&
        static_cast<const E3DTexture*>(source)->rows != nullptr) {
        // These rows are borrowed: the texture must outlive the use of rowTable. rowTableBlock
        // keeps the device's own allocation, which is freed when a later preparation builds a new
        // table.
        d->rowTable = static_cast<const E3DTexture*>(source)->rows;
    } else {
        if (d->rowTableBlock != nullptr)
            nbxHeapFree(d->heap, d->rowTableBlock, 0);
        // The result is stored before it is tested, so after a failed allocation the block just
        // freed is no longer referenced and cannot be freed twice.
        d->rowTableBlock = nbxHeapAllocate(d->heap, static_cast<std::size_t>(H) * sizeof(u8*), 0);
        d->rowTable = static_cast<u8**>(d->rowTableBlock);
        if (d->rowTable == nullptr)
            return 0;
        for (i64 row = 0; row < H; ++row)
            d->rowTable[row] = d->sourceView.pixels + row * d->sourceView.pitch;
    }

    i64 ox, oy;
    if ((mode & kE3DDrawFixedPosition) != 0) {
        // Positions are kept in 16.16 with 64 bits. In this mode drawX already has its fraction,
        // so only the origin is scaled.
        ox = i64{d->originX} * 65536 + p->drawX;
        oy = i64{d->originY} * 65536 + p->drawY;
    } else {
        ox = (i64{d->originX} + p->drawX) * 65536;
        oy = (i64{d->originY} + p->drawY) * 65536;
    }
    const ZGLRect clip{d->left, d->top, d->right, d->bottom};
    E3DSpanList* list = nullptr;
    if ((mode & kE3DDrawPolygonShaped) != 0) {
        const std::size_t bytes = std::size_t{p->vertexCount} * 2 * sizeof(float);
        auto* points = static_cast<float*>(nbxHeapAllocate(d->heap, bytes, 0));
        if (points == nullptr)
            return 0;
        // The vertices place the outline by themselves, with just the origin added; the draw
        // position still decides which source pixel falls where.
        for (u32 i = 0; i < p->vertexCount; ++i) {
            points[2 * i] = p->vertices[2 * i] + static_cast<float>(d->originX);
            points[2 * i + 1] = p->vertices[2 * i + 1] + static_cast<float>(d->originY);
        }
        list = e3dScanConvertPolygon(d->edgeTable, &clip, p->vertexCount, points, nullptr, nullptr);
        nbxHeapFree(d->heap, points, 0);
    } else {
        const float x0 = static_cast<float>(static_cast<double>(ox) / 65536.0);
        const float y0 = static_cast<float>(static_cast<double>(oy) / 65536.0);
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        // The corners go round the image: the position, then along the width by (a, b), and from
        // both of these along the height by (c, dd).
        const float x1 = x0 + w * a, y1 = y0 + w * b;
        const float points[8] = {x0, y0, x1, y1, x1 + h * c, y1 + h * dd, x0 + h * c, y0 + h * dd};
        list = e3dScanConvertPolygon(d->edgeTable, &clip, 4, points, nullptr, nullptr);
    }
    if (list == nullptr)
        return 0;
    // The start is the source position at target column 0 of the first outline row, so it has to
    // wait for the span list. At scale 2, drawn at x = 10 with the first row at the draw position,
    // U starts at -5.0 and reaches 0 at column 10.
    const i64 rowY = i64{list->firstRow} * 65536 - oy;
    d->sourceStartU = static_cast<i32>(
        static_cast<u64>(ProductShift(rowY, d->stepUY) - ProductShift(ox, d->stepUX)));
    d->sourceStartV = static_cast<i32>(
        static_cast<u64>(ProductShift(rowY, d->stepVY) - ProductShift(ox, d->stepVX)));
    return CommonSetUp(d, p, mode);
}

}  // namespace

i32 e3dPrepareTransfer(E3DImageDevice* d, const E3DDrawImageParameters* p) {
    d->entries.ExecuteDrawImage = e3dReturnMinusOne;
    if (p->opacity >= 256) {
        d->entries.ExecuteDrawImage = e3dReturnZero;
        return 0;
    }
    u32 mode = (d->paintFlags & 0x30) | p->drawFlags;
    // Without a depth target the flag is dropped here, so neither route tries to describe a null
    // image.
    if (d->depthTarget == nullptr)
        mode &= ~u32{kE3DDrawDepthTest};
    d->paintMode = mode;
    if ((mode & kE3DDrawPolygonShaped) != 0) {
        if (p->vertexCount < 3 || p->vertices == nullptr)
            return 3;
        // A blit can cover only a rectangle, so a polygon takes the transformed route even with an
        // identity matrix.
        mode |= kE3DDrawTransformed;
    } else if ((mode & (kE3DDrawFixedPosition | kE3DDrawSmoothStretch | kE3DDrawUnsmoothStretch)) ==
                   (kE3DDrawFixedPosition | kE3DDrawSmoothStretch) &&
               ((p->drawX | p->drawY) & 0xFFFF) != 0) {
        // A smooth drawing keeps its fraction: drawX 0x28000 (2.5) comes here, while 0x20000 can
        // still be blitted. Without smoothing, 2.5 is rounded to column 3.
        mode |= kE3DDrawTransformed;
    }
    static constexpr float kIdentity[4] = {1, 0, 0, 1};
    const float* m = kIdentity;
    if (p->transform != nullptr) {
        const float* t = p->transform;
        // A matrix this close to identity is ignored altogether, which keeps the cheaper blit
        // available.
        if (std::fabs(t[1]) >= kNearIdentity || std::fabs(t[2]) >= kNearIdentity ||
            std::fabs(t[0] - 1) >= kNearIdentity || std::fabs(t[3] - 1) >= kNearIdentity) {
            mode |= kE3DDrawTransformed;
            m = t;
        }
    }
    if ((mode & kE3DDrawTransformed) == 0) {
        if (p->source == nullptr)
            return 1;
        return PrepareUntransformed(d, p, mode);
    }
    return PrepareTransformed(d, p, mode, m);
}
