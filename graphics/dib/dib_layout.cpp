/*
 * Works out the memory layout of a bottom-up DIB and tracks which part of a picture still has to
 * be copied, without calling GDI. The layout is computed first, and the record built from it lets
 * the pixel routines walk the DIB top line first like any other buffer. The dirty region merges
 * reported rectangles into one bounding box until Take hands it out and resets it.
 */
#include "graphics/dib/dib_layout.h"

#include <algorithm>

namespace ZerovaGL {

bool zglMakeDIBLayout(u32 format, u32 depth, i32 width, i32 height, ZGLDIBLayout* out) {
    if (width <= 0 || height <= 0)
        return false;
    // Packed depths below 8 bits are left out: the byte-wise copies would
    // run past their lines.
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return false;
    // Rounds the line up to a multiple of 4 bytes: 5 pixels of 24 bits give (120 + 31) / 8 = 18,
    // cut to 16 for 15 bytes of pixels.
    const i64 lineBytes = ((i64{width} * depth + 31) / 8) & ~i64{3};
    // The line length is bounded first, so it fits an i32 and its 64-bit product with the height
    // cannot overflow.
    if (lineBytes > 0x7FFFFFFF || lineBytes * height > i64{kMaxPixelBlockBytes})
        return false;
    ZGLDIBLayout l;
    l.width = width;
    l.height = height;
    l.depth = depth;
    l.lineBytes = static_cast<i32>(lineBytes);
    if (depth == 16) {
        l.compression = 3;
        if (format & formatFlagAlpha) {
            // The low four bits belong to no mask, so GDI does not take the alpha for colour.
            l.masks[0] = 0xF000;
            l.masks[1] = 0x0F00;
            l.masks[2] = 0x00F0;
        } else {
            l.masks[0] = 0xF800;
            l.masks[1] = 0x07E0;
            l.masks[2] = 0x001F;
        }
    }
    if (depth == 8)
        l.colourCount = 256;
    *out = l;
    return true;
}

void zglInitDIBRecord(ZGLImageBuffer* record, u32 format, const ZGLDIBLayout& layout, u8* bits) {
    *record = ZGLImageBuffer();
    if ((format & formatTypeMask) == formatBGR)
        format = (format & ~formatTypeMask) | formatRGB;
    record->format = format;
    record->depth = layout.depth;
    record->width = layout.width;
    record->height = layout.height;
    record->pitchPixel = static_cast<i32>(std::max<u32>(layout.depth / 8, 1));
    record->pitchLine = -layout.lineBytes;
    // The top line lies last in memory: with 3 lines of 16 bytes it starts at bits + 32, and the
    // pitch of -16 leads down to bits.
    record->pixels = bits ? bits + i64{layout.height - 1} * layout.lineBytes : nullptr;
}

void zglMakeDIBColourTable(const ZGLImageBuffer* buffer, u32 table[256]) {
    for (u32 i = 0; i < 256; ++i) {
        // Without a palette, entry i repeats i in all three colour bytes, so 0x80 becomes
        // 0x808080.
        const u32 entry = (buffer->format & formatFlagPalette) && buffer->palette
                              ? buffer->palette[i]
                              : i * 0x010101u;
        table[i] = entry & 0x00FFFFFFu;  // the fourth byte of an RGBQUAD is reserved
    }
}

void ZGLDIBDirtyRegion::Notify(const Rect* rect) {
    // Once everything is dirty, further rectangles add nothing until the next Take.
    if (allDirty || !rect) {
        allDirty = true;
        return;
    }
    if (!rectDirty) {
        dirtyRect = *rect;
        rectDirty = true;
        return;
    }
    // Grows the box around both rectangles: {10, 10, 5, 5} and {20, 0, 10, 4} give {10, 0, 20,
    // 15}. The edges are added in 64 bits so that large coordinates do not wrap.
    const i64 x0 = std::min(dirtyRect.x, rect->x), y0 = std::min(dirtyRect.y, rect->y);
    const i64 x1 = std::max(i64{dirtyRect.x} + dirtyRect.w, i64{rect->x} + rect->w);
    const i64 y1 = std::max(i64{dirtyRect.y} + dirtyRect.h, i64{rect->y} + rect->h);
    dirtyRect = {static_cast<i32>(x0), static_cast<i32>(y0),
                 static_cast<i32>(std::min<i64>(x1 - x0, 0x7FFFFFFF)),
                 static_cast<i32>(std::min<i64>(y1 - y0, 0x7FFFFFFF))};
}

bool ZGLDIBDirtyRegion::Take(i32 width, i32 height, Rect* out) {
    if (allDirty) {
        dirtyRect = {0, 0, width, height};
        allDirty = false;
        rectDirty = true;
    }
    if (!rectDirty)
        return false;
    // Cleared before the cut, so a rectangle wholly outside the picture is dropped rather than
    // kept for later.
    rectDirty = false;
    // The rectangle as reported may reach outside the picture (a lock
    // rectangle is reported as given): cut it, so that the copy lands at
    // the same place in both pictures.
    const i64 x0 = std::max<i64>(dirtyRect.x, 0), y0 = std::max<i64>(dirtyRect.y, 0);
    const i64 x1 = std::min<i64>(i64{dirtyRect.x} + dirtyRect.w, width);
    const i64 y1 = std::min<i64>(i64{dirtyRect.y} + dirtyRect.h, height);
    if (x1 <= x0 || y1 <= y0)
        return false;
    *out = {static_cast<i32>(x0), static_cast<i32>(y0), static_cast<i32>(x1 - x0),
            static_cast<i32>(y1 - y0)};
    return true;
}

}  // namespace ZerovaGL
