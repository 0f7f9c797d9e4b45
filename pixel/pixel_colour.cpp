// The colour converters of pixel-format conversion (32-bit line to 32-bit
// line) and their selection by the pair of formats.
#include <algorithm>
#include <cstring>

#include "pixel/pixel_convert.h"

namespace {

constexpr u32 kAlpha = 0xFF000000u;

int Clamp255(int v) {
    return std::clamp(v, 0, 255);
}

// Puts the first argument in the low byte and masks each value, so an out-of-range value wraps
// rather than clamps. alphaBits must already sit in the top byte.
u32 Pack(int b, int g, int r, u32 alphaBits) {
    return static_cast<u32>(b & 0xFF) | static_cast<u32>(g & 0xFF) << 8 |
           static_cast<u32>(r & 0xFF) << 16 | alphaBits;
}

}  // namespace

// Entry 255 - a holds 16384 / a, so Unpremultiply can multiply instead of divide; index 127 gives
// 16384 / 128 = 128. The last entry divides by 1 to avoid a division by zero.
const u32 zglReciprocalTable[256] = {
// 255 - k, or 1 for the last entry.
#define Q(k) (16384u / (255u - (k) + ((k) == 255)))
#define Q4(k) Q(k), Q(k + 1), Q(k + 2), Q(k + 3)
#define Q16(k) Q4(k), Q4(k + 4), Q4(k + 8), Q4(k + 12)
    Q16(0),   Q16(16),  Q16(32),  Q16(48),  Q16(64),  Q16(80),  Q16(96),  Q16(112),
    Q16(128), Q16(144), Q16(160), Q16(176), Q16(192), Q16(208), Q16(224), Q16(240),
#undef Q16
#undef Q4
#undef Q
};

namespace zgl_detail {

// The luma weights sum to 256, and those of u and v each cancel out around the bias of 32768, so a
// grey gives u = v = 128. Pure red (255, 0, 0) gives y = 74, u = 85, v = 248.
u32 RGBToYUV(u32 p) {
    const int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    const int y = (g * 149 + r * 75 + b * 32) >> 8;
    const int u = (b * 128 - g * 85 - r * 43 + 32768) >> 8;
    const int v = (r * 121 - g * 100 - b * 21 + 32768) >> 8;
    return Pack(y, u, v, p & kAlpha);
}

// Works with shifts that round down, so a round trip is only close: y = 74, u = 85, v = 248 gives
// r = 254, g = 1 and b = -2, which is clamped to 0.
u32 YUVToRGB(u32 p) {
    const int y = p & 0xFF, u = (p >> 8) & 0xFF, v = (p >> 16) & 0xFF;
    const int c = 3 * v - 384;
    const int r = y + (c >> 1);
    const int b = y + ((7 * u - 896) >> 2);
    const int g = y - ((3 * u - 384) >> 3) - ((c >> 1) >> 1);
    return Pack(Clamp255(b), Clamp255(g), Clamp255(r), p & kAlpha);
}

u32 RGBToHSB(u32 p) {
    int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    const int mn = std::min({r, g, b}), mx = std::max({r, g, b});
    const int l = (mn + mx + 1) >> 1;
    // Stretch the colour so that its lightness sits at middle grey.
    int s0 = 0;
    if (l > 128) {
        // The OR adds half the divisor for rounding, as the two operands share no bits. k is 128 /
        // (256 - l) scaled by 256: l = 192 gives 512, a factor of 2.
        const int k = (((256 - l) >> 1) | 0x8000) / (256 - l);
        s0 = -((k * (mn - 255)) >> 8) - 128;
        r = ((k * (r - 255)) >> 8) + 256;
        g = ((k * (g - 255)) >> 8) + 256;
        b = ((k * (b - 255)) >> 8) + 256;
    } else if (l > 0) {
        const int k = ((l >> 1) | 0x8000) / l;
        s0 = ((mx * k) >> 8) - 128;
        r = (r * k) >> 8;
        g = (g * k) >> 8;
        b = (b * k) >> 8;
    }
    // The saturation is clamped to 0..255 (a grey whose stretch lands a
    // step below middle grey has a small negative s0, which must read as
    // no saturation rather than full), and a grey is not stretched further.
    const int s = Clamp255(2 * s0);
    if (s != 0) {
        // Stretches the colour about 128 to full saturation, so that the hue below depends on the
        // channel proportions alone. Rounding can overshoot by a step, hence the clamps.
        const int j = ((s >> 1) | 0xFF00) / s;
        r = Clamp255(((j * (r - 128)) >> 8) + 128);
        g = Clamp255(((j * (g - 128)) >> 8) + 128);
        b = Clamp255(((j * (b - 128)) >> 8) + 128);
    }
    // The base is the hue of the largest channel: 0 for red, 85 for green, 171 for blue. m pulls
    // the hue upwards from it and o pulls it downwards.
    int base, m, o;
    if (r < g && g < b) {
        base = 171, m = r, o = g;
    } else if (r < g) {
        base = 85, m = b, o = r;
    } else if (r < b) {
        base = 171, m = r, o = g;
    } else {
        base = 0, m = g, o = b;
    }
    // Yellow has base 0 and m = 255, giving 255 x 43 >> 8 = 42. Magenta gives -42, which Pack
    // wraps to 214, as hue is circular.
    const int h = m < o ? base - ((o * 43) >> 8) : base + ((m * 43) >> 8);
    return Pack(l, s, h, p & kAlpha);
}

u32 HSBToRGB(u32 p) {
    const int l = p & 0xFF, s = (p >> 8) & 0xFF, h = (p >> 16) & 0xFF;
    auto channel = [&](int t) {
        // t is the distance inside the channel's hue range; the ramp reaches 255 at t = 44 and
        // negative values become 0. A saturation of 0 makes c zero, so all channels are equal.
        const int v = Clamp255((t * 1518) >> 8) - 128;
        const int c = (v * s) >> 8;
        // Up to 128 the lightness scales the channel up from black; above that it moves towards
        // white, and l = 255 gives 255 for any hue.
        return l > 128 ? (((c - 127) * (255 - l)) >> 7) + 255 : (l * (c + 128)) >> 7;
    };
    const int g = channel(h < 85 ? h + 1 : 171 - h);
    const int b = channel(h < 170 ? h - 84 : 256 - h);
    const int r = channel(h <= 128 ? 86 - h : h - 170);
    return Pack(b, g, r, p & kAlpha);
}

}  // namespace zgl_detail

namespace {

// A converter line from a per-pixel function.
template <u32 (*F)(u32)>
void Each(void* dst, const void* src, u32 count) {
    u32* d = static_cast<u32*>(dst);
    const u32* s = static_cast<const u32*>(src);
    for (u32 i = 0; i < count; ++i) {
        u32 v;
        std::memcpy(&v, s + i, 4);
        v = F(v);
        std::memcpy(d + i, &v, 4);
    }
}

u32 SetAlpha(u32 p) {
    return p | kAlpha;
}
u32 SwapRedBlue(u32 p) {
    return (p & 0xFF00FF00u) | (p & 0xFF) << 16 | ((p >> 16) & 0xFF);
}
u32 SwapRedBlueSetAlpha(u32 p) {
    return SwapRedBlue(p) | kAlpha;
}
u32 Premultiply(u32 p) {
    const u32 a = p >> 24;
    if (a == 0)
        return 0;
    if (a == 255)
        return p;
    u32 out = p & kAlpha;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= ((((p >> shift) & 0xFF) * (a + 1)) >> 8) << shift;
    return out;
}
// Undoes Premultiply: with alpha 128, a colour of 100 gives 100 x 128 >> 6 = 200. The clamp is
// needed even for a full colour, since 128 at alpha 128 gives 256.
u32 Unpremultiply(u32 p) {
    const u32 a = p >> 24;
    if (a == 0 || a == 255)
        return p;
    const u32 q = zglReciprocalTable[255 - a];
    u32 out = p & kAlpha;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= std::min<u32>((((p >> shift) & 0xFF) * q) >> 6, 255) << shift;
    return out;
}
u32 RGBToGrey(u32 p) {
    const u32 b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    const u32 v = (b * 32 + g * 149 + r * 75) >> 8;
    return (p & kAlpha) | v << 16 | v << 8 | v;
}
// The low byte fills all four bytes, alpha included: 0x80 becomes 0x80808080.
u32 GreyToColour(u32 p) {
    return (p & 0xFF) * 0x01010101u;
}
u32 YUVToRGBSetAlpha(u32 p) {
    return zgl_detail::YUVToRGB(p) | kAlpha;
}
u32 HSBToRGBSetAlpha(u32 p) {
    return zgl_detail::HSBToRGB(p) | kAlpha;
}

}  // namespace

// A null result means either that RGB to RGB needs no change or that the pair has no converter;
// the caller cannot tell which from the result alone.
ZGLPixelLineFunction zglSelectPixelConverter(u32 dstFormat, u32 srcFormat) {
    const u32 dt = dstFormat & formatTypeMask, st = srcFormat & formatTypeMask;
    const bool gainsAlpha = (dstFormat & formatFlagAlpha) && !(srcFormat & formatFlagAlpha);
    if (dt == formatRGB) {
        switch (st) {
            case formatRGB: {
                // This comes before the product-of-alpha tests because at alpha 255 premultiplied
                // and straight colours are the same.
                if (gainsAlpha)
                    return Each<SetAlpha>;
                const u32 srcStraight = srcFormat & formatFlagNoProductOfAlpha;
                const u32 dstStraight = dstFormat & formatFlagNoProductOfAlpha;
                if (srcStraight && !dstStraight)
                    return Each<Premultiply>;
                if (dstStraight && !srcStraight)
                    return Each<Unpremultiply>;
                return nullptr;
            }
            case formatGray:
                return Each<GreyToColour>;
            case formatBGR:
                return gainsAlpha ? Each<SwapRedBlueSetAlpha> : Each<SwapRedBlue>;
            case formatYUV:
                return gainsAlpha ? Each<YUVToRGBSetAlpha> : Each<zgl_detail::YUVToRGB>;
            case formatHSB:
                return gainsAlpha ? Each<HSBToRGBSetAlpha> : Each<zgl_detail::HSBToRGB>;
            default:
                return nullptr;
        }
    }
    if (dt == formatGray && st == formatRGB)
        return Each<RGBToGrey>;
    if (dt == formatBGR && st == formatRGB)
        return gainsAlpha ? Each<SwapRedBlueSetAlpha> : Each<SwapRedBlue>;
    if (dt == formatBGR && st == formatGray)
        return Each<GreyToColour>;
    if (dt == formatYUV && st == formatRGB)
        return Each<zgl_detail::RGBToYUV>;
    if (dt == formatHSB && st == formatRGB)
        return Each<zgl_detail::RGBToHSB>;
    return nullptr;
}

namespace zgl_detail {

// Recognises a converter by comparing function addresses. Both red/blue swaps give the same kind,
// so the kind does not say whether alpha is set too; null gives kOther.
ConverterKind KindOfConverter(ZGLPixelLineFunction converter) {
    if (converter == Each<SetAlpha>)
        return ConverterKind::kSetAlpha;
    if (converter == Each<SwapRedBlue> || converter == Each<SwapRedBlueSetAlpha>)
        return ConverterKind::kSwapRedBlue;
    return ConverterKind::kOther;
}

}  // namespace zgl_detail

void zglCopyPixelLine32(void* dst, const void* src, u32 count) {
    // The count is in pixels and is widened before the multiplication, so that the byte size does
    // not wrap at 32 bits where size_t is larger.
    std::memmove(dst, src, static_cast<std::size_t>(count) * 4);
}
