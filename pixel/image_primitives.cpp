// Pixel primitives on image buffers: clipping of a buffer pair, fill, copy,
// the three blends, half size, quarter turns and the red/blue exchange.
#include <cstring>
#include <utility>

#include "pixel/image_buffer.h"
#include "pixel/image_buffer_internal.h"
#include "pixel/pixel_blend.h"

using zgl_detail::ClipSpan;
using zgl_detail::Load32;
using zgl_detail::PixelAt;
using zgl_detail::Store32;

// Cuts the source clip to the source bounds, shifts it by any negative destination offset and
// trims it to the destination, then builds two views of equal size. Returns NBX_FAILURE when no
// pixel is left. dst and src are read without a null test, so callers must check them first.
NBXError zglClipImageBufferPair(ZGLImageBuffer* dstView, ZGLImageBuffer* srcView,
                                ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                                const Rect* srcClip) {
    i64 sx = 0, sy = 0, sw = 0, sh = 0;
    const Rect whole = {0, 0, src->width, src->height};
    const Rect& clip = srcClip ? *srcClip : whole;
    if (!ClipSpan(clip.x, clip.w, src->width, &sx, &sw) ||
        !ClipSpan(clip.y, clip.h, src->height, &sy, &sh))
        return NBX_FAILURE;
    i64 dx = x, dy = y;
    // A negative offset drops that many source columns: x = -3 with a 10-wide source gives sx = 3,
    // sw = 7, dx = 0. The rows below follow the same rule.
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
    // The 64-bit arithmetic keeps extreme offsets from overflowing. A dx at or past the right edge
    // makes sw zero or negative, which the next test rejects.
    sw = std::min<i64>(sw, i64{dst->width} - dx);
    sh = std::min<i64>(sh, i64{dst->height} - dy);
    if (sw <= 0 || sh <= 0)
        return NBX_FAILURE;
    const Rect d = {static_cast<i32>(dx), static_cast<i32>(dy), static_cast<i32>(sw),
                    static_cast<i32>(sh)};
    const Rect s = {static_cast<i32>(sx), static_cast<i32>(sy), static_cast<i32>(sw),
                    static_cast<i32>(sh)};
    const bool dstOk = zglInitImageBufferView(dstView, dst, &d);
    const bool srcOk = zglInitImageBufferView(srcView, src, &s);
    return dstOk && srcOk ? NBX_SUCCESS : NBX_FAILURE;
}

namespace {

// Clips a pair for a primitive that needs `bytes` bytes a pixel on both
// sides (0: any, but equal). 0 with both views ready, else the result.
NBXError PreparePair(ZGLImageBuffer* dstView, ZGLImageBuffer* srcView, ZGLImageBuffer* dst,
                     ZGLImageBuffer* src, int x, int y, const Rect* clip, i32 bytes) {
    // Both sides must have the same pixel size, because the callers step through the two lines
    // with one count. Having checked that here, the test of `bytes` needs to look at dst only.
    if (!dst || !src || dst->pitchPixel != src->pitchPixel || dst->pitchPixel < 1)
        return NBX_INVALID_PARAMETER;
    if (bytes && dst->pitchPixel != bytes)
        return NBX_INVALID_PARAMETER;
    return zgl_detail::ClipPixelPair(dstView, srcView, dst, src, x, y, clip);
}

// Runs a 32-bit line routine over every line of a prepared pair.
template <class Line>
NBXError BlendLines(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y, const Rect* clip,
                    Line line) {
    ZGLImageBuffer d, s;
    const NBXError prepared = PreparePair(&d, &s, dst, src, x, y, clip, 4);
    if (prepared != NBX_SUCCESS)
        return prepared;
    // The routine is called once per row because it knows nothing of line pitch; PixelAt finds the
    // start of each row. The count is in pixels, not bytes.
    for (i32 row = 0; row < d.height; ++row)
        line(reinterpret_cast<u32*>(PixelAt(d, 0, row)),
             reinterpret_cast<const u32*>(PixelAt(s, 0, row)), static_cast<std::size_t>(d.width));
    return NBX_SUCCESS;
}

// One line of `count` pixels of N bytes, each the value's first N bytes. A
// copy of a constant size per pixel, which the compiler turns into wide
// stores.
template <std::size_t N>
void FillLine(u8* p, i32 count, const u8 value[4]) {
    // The local copy cannot overlap the pixels being written, so the value need not be read again
    // after each store.
    u8 pixel[N];
    std::memcpy(pixel, value, N);
    for (i32 col = 0; col < count; ++col)
        std::memcpy(p + static_cast<std::size_t>(col) * N, pixel, N);
}

}  // namespace

// `pixel` must point to at least as many bytes as one destination pixel has. A null clip is handed
// on to zglInitImageBufferView as it is.
NBXError zglFillImageBuffer(ZGLImageBuffer* dst, const void* pixel, const Rect* clip) {
    if (!dst || !pixel)
        return NBX_INVALID_PARAMETER;
    ZGLImageBuffer v;
    if (!zglInitImageBufferView(&v, dst, clip))
        return NBX_FAILURE;
    // This limit also protects the copy into the four-byte `value` below.
    if (v.pitchPixel < 1 || v.pitchPixel > 4)
        return NBX_FAILURE;
    if (!v.pixels)
        return NBX_INVALID_PARAMETER;
    u8 value[4] = {};
    std::memcpy(value, pixel, static_cast<std::size_t>(v.pitchPixel));
    for (i32 row = 0; row < v.height; ++row) {
        u8* p = PixelAt(v, 0, row);
        if (v.pitchPixel == 1) {
            // Pixels below 8 bits are packed, so the line length is rounded up to whole bytes: 10
            // pixels of 1 bit give (10 + 7) / 8 = 2. value[0] is then a pattern covering several
            // pixels.
            const i64 bytes = v.depth < 8 ? (i64{v.width} * v.depth + 7) / 8 : v.width;
            std::memset(p, value[0], static_cast<std::size_t>(bytes));
            continue;
        }
        switch (v.pitchPixel) {
            case 2:
                FillLine<2>(p, v.width, value);
                break;
            case 3:
                FillLine<3>(p, v.width, value);
                break;
            default:
                FillLine<4>(p, v.width, value);
                break;
        }
    }
    return NBX_SUCCESS;
}

// Passing 0 to PreparePair accepts any pixel size as long as both sides agree. The bytes are moved
// unchanged and the format fields are not compared, so no conversion takes place.
NBXError zglCopyImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                            const Rect* srcClip) {
    ZGLImageBuffer d, s;
    const NBXError prepared = PreparePair(&d, &s, dst, src, x, y, srcClip, 0);
    if (prepared != NBX_SUCCESS)
        return prepared;
    const std::size_t lineBytes =
        static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.pitchPixel);
    for (i32 row = 0; row < d.height; ++row) {
        // The two may be views of one buffer: memmove keeps overlapping
        // lines intact.
        std::memmove(PixelAt(d, 0, row), PixelAt(s, 0, row), lineBytes);
    }
    return NBX_SUCCESS;
}

// A count of 1 goes straight to the scalar loop of BlendOverLine, so one pixel follows the same
// formula as a whole line.
u32 zglAlphaBlendPixel(u32 dst, u32 src) {
    u32 out;
    zgl_detail::BlendOverLine(&out, &src, &dst, 1);
    return out;
}

NBXError zglBlendImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                             const Rect* srcClip) {
    // BlendOverLine has a separate output, unlike the other two blends, so the lambda passes the
    // destination line both as output and as backdrop.
    return BlendLines(dst, src, x, y, srcClip, [](u32* d, const u32* s, std::size_t n) {
        zgl_detail::BlendOverLine(d, s, d, n);
    });
}

NBXError zglAdditionalBlendImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                                       const Rect* srcClip) {
    return BlendLines(dst, src, x, y, srcClip, zgl_detail::BlendAddLine);
}

NBXError zglMultiplierBlendImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                                       const Rect* srcClip) {
    return BlendLines(dst, src, x, y, srcClip, zgl_detail::BlendMultiplyLine);
}

namespace {}  // namespace

// Makes each destination pixel from a 2 x 2 block of source pixels. Only 1-byte and 4-byte pixels
// are accepted, and destination pixels beyond the halved size stay untouched.
NBXError zglEnlargeHalfImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src) {
    if (!dst || !src)
        return NBX_INVALID_PARAMETER;
    const i32 bytes = src->pitchPixel;
    if (dst->pitchPixel != bytes || (bytes != 1 && bytes != 4))
        return NBX_INVALID_PARAMETER;
    if (!dst->pixels || !src->pixels)
        return NBX_INVALID_PARAMETER;
    // Halves are rounded up so that an odd last column or row is kept: a width of 5 gives 3, and
    // the third pixel comes from source column 4 alone. Widening first keeps the + 1 from
    // overflowing.
    const i32 fw = std::min<i32>(dst->width, static_cast<i32>((i64{src->width} + 1) / 2));
    const i32 fh = std::min<i32>(dst->height, static_cast<i32>((i64{src->height} + 1) / 2));
    for (i32 y = 0; y < fh; ++y) {
        const i64 sy = 2 * i64{y};
        const bool below = sy + 1 < src->height;
        for (i32 x = 0; x < fw; ++x) {
            const i64 sx = 2 * i64{x};
            const bool right = sx + 1 < src->width;
            const u8* a = PixelAt(*src, sx, sy);
            // At an odd edge the missing neighbours fall back to a pixel that exists, so no
            // pointer is formed outside the image.
            const u8* b = right ? a + src->pitchPixel : a;
            const u8* c = below ? a + src->pitchLine : a;
            const u8* d = below ? b + src->pitchLine : b;
            u8* out = PixelAt(*dst, x, y);
            if (bytes == 4) {
                u32 value;
                // The 32-bit case averages the two pixels of each row and then the two results; at
                // an edge only the existing pair is averaged.
                if (right && below)
                    value = zgl_detail::HalvingAverage(
                        zgl_detail::HalvingAverage(Load32(a), Load32(b)),
                        zgl_detail::HalvingAverage(Load32(c), Load32(d)));
                else if (below)
                    value = zgl_detail::HalvingAverage(Load32(a), Load32(c));
                else if (right)
                    value = zgl_detail::HalvingAverage(Load32(a), Load32(b));
                else
                    value = Load32(a);
                Store32(out, value);
            } else {
                // The bytes are promoted to int, so the sum cannot overflow, and the shift
                // truncates: 10, 11, 11, 11 sum to 43 and give 10.
                if (right && below)
                    *out = static_cast<u8>((*a + *b + *c + *d) >> 2);
                else if (below)
                    *out = static_cast<u8>((*a + *c) >> 1);
                else if (right)
                    *out = static_cast<u8>((*a + *b) >> 1);
                else
                    *out = *a;
            }
        }
    }
    return NBX_SUCCESS;
}

// Each destination pixel looks up its source pixel, so it is written exactly once. The two buffers
// must not share pixels, since every read expects the original source.
NBXError zglOrthogonalRotateImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int degrees) {
    if (!dst || !src)
        return NBX_INVALID_PARAMETER;
    // Rounds to the nearest quarter turn, with halves going away from zero: 44 gives 0, 45 gives 1
    // and -45 gives -1.
    const i64 turns = degrees >= 0 ? (i64{degrees} + 45) / 90 : (i64{degrees} - 45) / 90;
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // remainder: -1 becomes 3.
    const int q = static_cast<int>(((turns % 4) + 4) % 4);
    const i32 w = src->width, h = src->height;
    const bool odd = q & 1;
    // An odd number of quarter turns exchanges width and height, and the destination must already
    // have that exact size.
    if ((odd && (dst->width != h || dst->height != w)) ||
        (!odd && (dst->width != w || dst->height != h)) || dst->depth != src->depth)
        return NBX_FAILURE;
    if (src->depth != 32 && src->depth != 24 && src->depth != 16 && src->depth != 8)
        return NBX_FAILURE;
    // Only the bytes covered by the depth are copied; a 24-bit pixel stored in 4 bytes leaves the
    // destination's fourth byte alone.
    const i32 bytes = static_cast<i32>(src->depth / 8);
    if (!dst->pixels || !src->pixels || dst->pitchPixel < bytes || src->pitchPixel < bytes)
        return NBX_INVALID_PARAMETER;
    for (i32 y = 0; y < dst->height; ++y) {
        for (i32 x = 0; x < dst->width; ++x) {
            i64 sx = x, sy = y;
            switch (q) {
                // One turn makes the last source column the first destination row. With a 4 x 2
                // source, destination (0,0) reads source (3,0) and destination (1,3) reads source
                // (0,1).
                case 1:
                    sx = i64{w} - 1 - y;
                    sy = x;
                    break;
                case 2:
                    sx = i64{w} - 1 - x;
                    sy = i64{h} - 1 - y;
                    break;
                case 3:
                    sx = y;
                    sy = i64{h} - 1 - x;
                    break;
                default:
                    break;
            }
            std::memcpy(PixelAt(*dst, x, y), PixelAt(*src, sx, sy),
                        static_cast<std::size_t>(bytes));
        }
    }
    return NBX_SUCCESS;
}

NBXError zglSwapImageBufferRedBlue(ZGLImageBuffer* buffer) {
    if (!buffer || !buffer->pixels || buffer->depth < 24 || buffer->pitchPixel < 3)
        return NBX_INVALID_PARAMETER;
    const u32 type = buffer->format & formatTypeMask;
    if (type != formatRGB && type != formatBGR)
        return NBX_INVALID_PARAMETER;
    // The type is changed together with the pixels and the other format bits are kept, so a second
    // call restores both.
    buffer->format =
        (buffer->format & ~formatTypeMask) | (type == formatRGB ? formatBGR : formatRGB);
    for (i32 y = 0; y < buffer->height; ++y) {
        u8* p = PixelAt(*buffer, 0, y);
        // Stepping by pitchPixel swaps bytes 0 and 2 only, leaving green and any fourth byte as
        // they are.
        for (i32 x = 0; x < buffer->width; ++x, p += buffer->pitchPixel)
            std::swap(p[0], p[2]);
    }
    return NBX_SUCCESS;
}
