/*
 * Provides the groundwork for image buffers: raw memory, finding a record's root, rectangle
 * arithmetic, clipped views and an affine map between triangles. Nothing here takes a reference,
 * so a view set up here borrows its source's pixels and palette and must not outlive them.
 */
#include "pixel/image_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pixel/image_buffer_internal.h"
#include "runtime/object/allocator_hooks.h"
#include "runtime/thread/process_locks.h"

namespace zgl_detail {

void* AllocateBytes(u64 bytes) {
    // The upper limit keeps the cast below from cutting the size: with a 32-bit size_t, 2^31 bytes
    // is already refused.
    if (bytes == 0 || bytes > std::numeric_limits<std::size_t>::max() / 2)
        return nullptr;
    return nbx_stub_malloc(static_cast<std::size_t>(bytes));
}

void FreeBytes(void* block) {
    if (block)
        nbx_stub_free(block);
}

ZGLImageBuffer* RootOf(ZGLImageBuffer* record) {
    // The lock covers only the reading of the parent. The caller must keep the record alive, and
    // the returned root gains no reference.
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    return record->parent ? record->parent : record;
}

}  // namespace zgl_detail

using zgl_detail::ClipSpan;
using zgl_detail::PixelAt;

void ZGLImageBufferInfo::Assign(const ZGLImageBufferInfo& source) {
    format = source.format;
    depth = source.depth;
    width = source.width;
    height = source.height;
    ptOrigin = source.ptOrigin;
    colorClip = source.colorClip;
    pitchPixel = source.pitchPixel;
    pitchLine = source.pitchLine;
}

void ZGLImageBuffer::InitFromInfo(const ZGLImageBufferInfo& info) {
    *this = ZGLImageBuffer();
    // The description must not belong to this record, since the reset above would have cleared it.
    Assign(info);
}

bool ZGLRect::Intersect(const ZGLRect& other) {
    const i32 l = std::max(left, other.left);
    const i32 t = std::max(top, other.top);
    const i32 r = std::min(right, other.right);
    const i32 b = std::min(bottom, other.bottom);
    // Edges are inclusive, so equal edges still share a pixel: right 9 against left 9 leaves one
    // column, against left 10 nothing.
    if (l > r || t > b) {
        *this = ZGLRect();
        return false;
    }
    *this = {l, t, r, b};
    return true;
}

void ZGLRect::Union(const ZGLRect& other) {
    // Joining the empty (0, 0, -1, -1) with (5, 5, 9, 9) gives (0, 0, 9, 9).
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

bool zglInitImageBufferView(ZGLImageBuffer* view, const ZGLImageBuffer* source, const Rect* rect) {
    // Everything is read from the source before the view changes, so the
    // source may be the view itself.
    const Rect whole = {0, 0, source->width, source->height};
    const Rect& r = rect ? *rect : whole;
    i64 x = 0, y = 0, w = 0, h = 0;
    const bool inside =
        ClipSpan(r.x, r.w, source->width, &x, &w) && ClipSpan(r.y, r.h, source->height, &y, &h);
    u8* const sourcePixels = source->pixels;
    u32* const sourcePalette = source->palette;
    const u64 sourceFlags = source->creationFlags;
    // This brings the pitches PixelAt works with, so it must precede moving the pixel pointer. The
    // copied size is replaced below.
    view->Assign(*source);
    view->reserved = 0;
    view->palette = sourcePalette;
    view->pixels = sourcePixels;
    view->creationFlags = sourceFlags;
    if (!inside) {
        view->width = 0;
        view->height = 0;
        view->viewRect = Rect();
        return false;
    }
    view->width = static_cast<i32>(w);
    view->height = static_cast<i32>(h);
    // A source without pixels still gives a view with the clipped size and rectangle.
    if (view->pixels)
        view->pixels = PixelAt(*view, x, y);
    view->viewRect = {static_cast<i32>(x), static_cast<i32>(y), view->width, view->height};
    return true;
}

void zglMapTriangle(float m[6], const float p[6], const float q[6]) {
    // Twice the signed area of the source triangle; zero when its points lie on one line.
    const float det = (q[5] - q[1]) * (q[2] - q[0]) - (q[4] - q[0]) * (q[3] - q[1]);
    // A degenerate source triangle scales by the tiny determinant instead
    // of dividing by it, so the result stays finite.
    const float k = std::fabs(det) > 1e-8f ? 1.0f / det : det;
    const float dx1 = p[2] - p[0], dx2 = p[4] - p[0];
    const float dy1 = p[3] - p[1], dy2 = p[5] - p[1];
    // Solves for the map from the two edges leaving the first point. Source (0,0), (2,0), (0,2) to
    // (0,0), (4,0), (0,6) has determinant 4, giving a = 4 * 2 / 4 = 2 and d = 6 * 2 / 4 = 3.
    const float a = (dx1 * (q[5] - q[1]) - dx2 * (q[3] - q[1])) * k;
    const float b = (dy1 * (q[5] - q[1]) - dy2 * (q[3] - q[1])) * k;
    const float c = -(dx1 * (q[4] - q[0]) - dx2 * (q[2] - q[0])) * k;
    const float d = -(dy1 * (q[4] - q[0]) - dy2 * (q[2] - q[0])) * k;
    // The points are still read below, so the output must not overlap either input.
    m[0] = a;
    m[1] = b;
    m[2] = c;
    m[3] = d;
    // The offset takes the first source point to the first destination point.
    m[4] = p[0] - (c * q[1] + a * q[0]);
    m[5] = p[1] - (d * q[1] + b * q[0]);
}
