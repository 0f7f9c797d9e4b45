/*
 * Changes pixel buffers in place and builds the 256-entry tables for tone changes. Single-buffer
 * filters go through EachPixel32, which insists on four bytes a pixel, while filters with a second
 * buffer go through EachPixelPair, which visits just the area where both meet. A tone change takes
 * two steps: a zglMake function fills a table, then zglApplyToneImageFilter looks up each channel
 * in its table.
 */
#include "graphics/codec/image_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel/image_buffer_internal.h"

namespace {

using zgl_detail::PixelAt;

// Runs `pixel` on every pixel of a 32-bit, 4-bytes-a-pixel buffer.
template <class Pixel>
NBXError EachPixel32(ZGLImageBuffer* buffer, Pixel pixel) {
    if (!buffer || buffer->depth != 32 || buffer->pitchPixel != 4)
        return NBX_FAILURE;
    // A buffer without pixels gets a different error code from a missing or wrongly shaped one.
    if (!buffer->pixels)
        return NBX_INVALID_PARAMETER;
    for (i32 y = 0; y < buffer->height; ++y) {
        u8* p = PixelAt(*buffer, 0, y);
        for (i32 x = 0; x < buffer->width; ++x, p += 4)
            pixel(p);
    }
    return NBX_SUCCESS;
}

// Runs `pixel`(destination pixel, source pixel) over the parts of the two
// buffers that meet (the source at (x, y), cut by `clip`).
template <class Pixel>
NBXError EachPixelPair(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y, const Rect* clip,
                       Pixel pixel) {
    // Both views are cut to the shared area, so the size of `d` bounds the walk over `s` too.
    ZGLImageBuffer d, s;
    const NBXError prepared = zgl_detail::ClipPixelPair(&d, &s, dst, src, x, y, clip);
    if (prepared != NBX_SUCCESS)
        return prepared;
    for (i32 row = 0; row < d.height; ++row) {
        u8* dp = PixelAt(d, 0, row);
        const u8* sp = PixelAt(s, 0, row);
        for (i32 col = 0; col < d.width; ++col, dp += d.pitchPixel, sp += s.pitchPixel)
            pixel(dp, sp);
    }
    return NBX_SUCCESS;
}

}  // namespace

NBXError zglMultiplyImageRGBAlpha(ZGLImageBuffer* buffer) {
    return EachPixel32(buffer, [](u8* p) {
        // The added 1 lets a shift replace a division by 255: alpha 255 multiplies by 256 and
        // keeps the colour, alpha 127 turns 200 into 100, and alpha 0 gives 0.
        const u32 a = p[3] + 1u;
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<u8>((p[c] * a) >> 8);
    });
}

NBXError zglMakeGrayImageFromRGB(ZGLImageBuffer* buffer) {
    return EachPixel32(buffer, [](u8* p) {
        // The weights add up to 256, so white stays 255; pure green becomes 148. Alpha is left as
        // it is.
        const u8 g = static_cast<u8>((p[0] * 32u + p[1] * 149u + p[2] * 75u) >> 8);
        p[0] = p[1] = p[2] = g;
    });
}

NBXError zglPutImageChannelTo(ZGLImageBuffer* dst, int dstChannel, ZGLImageBuffer* src,
                              int srcChannel, int x, int y, const Rect* srcClip) {
    // The channels index straight into a pixel's bytes, so each must be below its buffer's bytes
    // per pixel.
    if (!dst || !src || dstChannel < 0 || srcChannel < 0 || dstChannel >= dst->pitchPixel ||
        srcChannel >= src->pitchPixel)
        return NBX_INVALID_PARAMETER;
    return EachPixelPair(dst, src, x, y, srcClip,
                         [&](u8* d, const u8* s) { d[dstChannel] = s[srcChannel]; });
}

NBXError zglApplyToneImageFilter(ZGLImageBuffer* buffer, const Rect* clip, const u8* red,
                                 const u8* green, const u8* blue, const u8* alpha) {
    if (!buffer)
        return NBX_FAILURE;
    // The filter runs on a view of the clipped part, and writing through it changes the buffer's
    // own pixels.
    ZGLImageBuffer view;
    if (!zglInitImageBufferView(&view, buffer, clip))
        return NBX_FAILURE;
    u8 identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<u8>(i);
    // Listed in the byte order of a pixel, blue first, unlike the parameters. A null table becomes
    // the identity, which leaves that channel unchanged.
    const u8* tables[4] = {blue ? blue : identity, green ? green : identity, red ? red : identity,
                           alpha ? alpha : identity};
    return EachPixel32(&view, [&](u8* p) {
        for (int c = 0; c < 4; ++c)
            p[c] = tables[c][p[c]];
    });
}

void zglMakeBrightnessToneTable(u8 table[256], int v) {
    // Positive values lift the dark end: 64 maps 0 to 63 and 255 to 254, and 256 or more gives 255
    // throughout. Otherwise the table scales down: -128 maps 255 to 127, 0 changes nothing, and
    // -256 or less gives 0 throughout.
    if (v > 0) {
        const int s = std::max(0, 256 - v);
        int sum = (255 - s) * 256;
        for (int i = 0; i < 256; ++i, sum += s)
            table[i] = static_cast<u8>(sum >> 8);
    } else {
        const int s = std::max(0, 256 + v);
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<u8>((i * s) >> 8);
    }
}

void zglMakeMultipleToneTable(u8 table[256], int v) {
    // `v` is a factor in 256ths: 512 doubles, so 100 becomes 200. The sum stops at 65280, which is
    // 255 * 256, so larger results stay 255; a factor of 0 or less gives all zeros.
    i64 sum = 0;
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<u8>(sum >> 8);
        if (v > 0)
            sum = std::min<i64>(sum + v, 65280);
    }
}

void zglMakeAdditionalToneTable(u8 table[256], int v) {
    // Added in 64 bits, so an extreme `v` cannot overflow before the clamp.
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<u8>(std::clamp<i64>(i64{i} + v, 0, 255));
}

void zglMakeOffsetMultipleToneTable(u8 table[256], int v) {
    // Scales the distance from 128, which itself stays fixed: with 512, 160 becomes 192. The
    // limits are where the result would leave 0 to 255.
    i64 t = -128 * i64{v};
    for (int i = 0; i < 256; ++i, t += v)
        table[i] = t < -32768 ? 0 : t >= 32768 ? 255 : static_cast<u8>((t >> 8) + 128);
}

void zglMakeGammaToneTable(u8 table[256], int v) {
    table[0] = 0;
    // 256 is the neutral gamma; 512 gives the power 0.5, which lifts 64 to 128.
    const double power = 256.0 / v;
    for (int i = 1; i < 256; ++i) {
        const float f = static_cast<float>(std::pow(i / 255.0, power));
        // A gamma of 0 or less would give values outside a byte.
        const double scaled = std::nearbyint(static_cast<double>(f) * 255.0);
        table[i] = static_cast<u8>(std::clamp(scaled, 0.0, 255.0));
    }
}

NBXError zglHalfBlendImageBuffer(ZGLImageBuffer* dst, ZGLImageBuffer* src, int x, int y,
                                 const Rect* srcClip) {
    if (!dst || !src || dst->pitchPixel != 4 || src->pitchPixel != 4)
        return NBX_INVALID_PARAMETER;
    // Whole 32-bit pixels are averaged, alpha included.
    return EachPixelPair(dst, src, x, y, srcClip, [](u8* d, const u8* s) {
        zgl_detail::Store32(
            d, zgl_detail::HalvingAverage(zgl_detail::Load32(d), zgl_detail::Load32(s)));
    });
}

NBXError zglBlendWithAlphaChannel(ZGLImageBuffer* dst, ZGLImageBuffer* alpha, int coefficient,
                                  int intercept, int x, int y, const Rect* srcClip) {
    if (!dst || !alpha || dst->pitchPixel != 4 || alpha->pitchPixel != 1)
        return NBX_INVALID_PARAMETER;
    const i64 c = std::min(coefficient, 65535);
    return EachPixelPair(dst, alpha, x, y, srcClip, [&](u8* d, const u8* m) {
        // Coefficient 1 with intercept 0 uses the mask as it is; -1 with 255 inverts it. At 0 or
        // less the pixel is cleared, from 255 up it stays untouched, and between them all four
        // bytes are scaled, so 127 turns 200 into 100.
        const i64 f = *m * c + intercept;
        if (f <= 0) {
            std::memset(d, 0, 4);
        } else if (f < 255) {
            for (int k = 0; k < 4; ++k)
                d[k] = static_cast<u8>((d[k] * (f + 1)) >> 8);
        }
    });
}
