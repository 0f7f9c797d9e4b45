#include "graphics/image_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

// The part of [start, start + size) that lies in [0, limit), as 64-bit
// numbers so that no sum overflows. False when nothing is left.
[[nodiscard]] bool ClipSpan(i64 start, i64 size, i64 limit, i64* clippedStart, i64* clippedSize) {
    const i64 from = std::max<i64>(start, 0);
    const i64 to = std::min<i64>(start + size, limit);
    if (to <= from)
        return false;
    *clippedStart = from;
    *clippedSize = to - from;
    return true;
}

// Address of pixel (x, y) of a record with pixels.
u8* PixelAt(const ZGLImageBuffer& buffer, i64 x, i64 y) {
    return buffer.pixels + y * static_cast<i64>(buffer.pitchLine) +
           x * static_cast<i64>(buffer.pitchPixel);
}

// The clipping step of the two-buffer primitives: the source rectangle
// (whole source, or cut by srcClip) placed at (x, y) and cut by the
// destination. False when nothing is left.
[[nodiscard]] bool ClipPair(ZGLImageBuffer* dstView, ZGLImageBuffer* srcView,
                            const ZGLImageBuffer& dst, const ZGLImageBuffer& src, int x, int y,
                            const Rect* srcClip) {
    i64 sx, sy, sw, sh;
    if (!ClipSpan(0, src.width, src.width, &sx, &sw) ||
        !ClipSpan(0, src.height, src.height, &sy, &sh))
        return false;
    if (srcClip) {
        i64 cx, cy;
        if (!ClipSpan(srcClip->x, srcClip->w, src.width, &cx, &sw) ||
            !ClipSpan(srcClip->y, srcClip->h, src.height, &cy, &sh))
            return false;
        sx = cx;
        sy = cy;
    }
    i64 dx = x, dy = y;
    if (dx < 0) {
        sx -= dx;
        sw += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        sh += dy;
        dy = 0;
    }
    sw = std::min<i64>(sw, static_cast<i64>(dst.width) - dx);
    sh = std::min<i64>(sh, static_cast<i64>(dst.height) - dy);
    if (sw <= 0 || sh <= 0)
        return false;
    const Rect d = {static_cast<i32>(dx), static_cast<i32>(dy), static_cast<i32>(sw),
                    static_cast<i32>(sh)};
    const Rect s = {static_cast<i32>(sx), static_cast<i32>(sy), static_cast<i32>(sw),
                    static_cast<i32>(sh)};
    const bool dstOk = dstView->InitFromRect(dst, d);
    const bool srcOk = srcView->InitFromRect(src, s);
    return dstOk && srcOk;
}

}  // namespace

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
    Assign(info);
}

bool ZGLImageBuffer::InitFromRect(const ZGLImageBuffer& source, const Rect& rect) {
    // Everything is read from the source before this record changes, so the
    // source may be this record itself.
    i64 x = 0, y = 0, w = 0, h = 0;
    const bool inside = ClipSpan(rect.x, rect.w, source.width, &x, &w) &&
                        ClipSpan(rect.y, rect.h, source.height, &y, &h);
    u8* const sourcePixels = source.pixels;
    u32* const sourcePalette = source.palette;
    const u64 sourceFlags = source.creationFlags;
    ZerovaGL::ZGLImageBufferInterface* const sourceInterfaces = source.interfaces;
    Assign(source);
    reserved = 0;
    palette = sourcePalette;
    pixels = sourcePixels;
    creationFlags = sourceFlags;
    interfaces = sourceInterfaces;
    if (!inside) {
        width = 0;
        height = 0;
        viewRect = Rect();
        return false;
    }
    width = static_cast<i32>(w);
    height = static_cast<i32>(h);
    if (pixels)
        pixels = PixelAt(*this, x, y);
    viewRect = {static_cast<i32>(x), static_cast<i32>(y), width, height};
    return true;
}

int zglCopyImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                       const Rect* srcClip) {
    if (!dst || !src || dst->pitchPixel != src->pitchPixel || dst->pitchPixel < 1)
        return 3;
    ZGLImageBuffer dstView, srcView;
    if (!ClipPair(&dstView, &srcView, *dst, *src, x, y, srcClip))
        return 1;
    if (!dstView.pixels || !srcView.pixels)
        return 3;
    const std::size_t lineBytes =
        static_cast<std::size_t>(dstView.width) * static_cast<std::size_t>(dstView.pitchPixel);
    for (i32 line = 0; line < dstView.height; ++line) {
        // The two may be views of one buffer: memmove keeps overlapping
        // lines intact.
        std::memmove(PixelAt(dstView, 0, line), PixelAt(srcView, 0, line), lineBytes);
    }
    return 0;
}

int zglSwapImageBufferRedBlue(ZGLImageBuffer* buffer) {
    if (!buffer || !buffer->pixels || buffer->depth < 24 || buffer->pitchPixel < 3)
        return 3;
    const u32 type = buffer->format & formatTypeMask;
    if (type != formatRGB && type != formatBGR)
        return 3;
    buffer->format =
        (buffer->format & ~formatTypeMask) | (type == formatRGB ? formatBGR : formatRGB);
    for (i32 y = 0; y < buffer->height; ++y) {
        u8* p = PixelAt(*buffer, 0, y);
        for (i32 x = 0; x < buffer->width; ++x, p += buffer->pitchPixel)
            std::swap(p[0], p[2]);
    }
    return 0;
}
