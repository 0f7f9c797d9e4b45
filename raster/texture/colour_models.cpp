/*
 * Converts single pixels between RGB, YUV and HSB using integer arithmetic only. Each converter
 * splits the word into channels, works in fixed point with arithmetic right shifts, and joins the
 * results under the original top byte. The YUV pair joins them through a helper that clamps, while
 * the HSB pair masks each result to a byte. No state is kept, so calls are independent. Going
 * there and back isn't exact: red (255, 0, 0) returns from HSB as (254, 5, 0).
 */
#include "raster/texture/colour_models.h"

#include <algorithm>

namespace e3d_detail {
namespace {

int Channel(u32 pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Clamping comes before shifting, because a negative or oversized channel would otherwise spill
// into its neighbours.
u32 Pack(u32 pixel, int b, int g, int r) {
    return (pixel & 0xFF000000u) | static_cast<u32>(std::clamp(b, 0, 255)) |
           (static_cast<u32>(std::clamp(g, 0, 255)) << 8) |
           (static_cast<u32>(std::clamp(r, 0, 255)) << 16);
}

// n / d, plus 1 when the remainder exceeds half of d.
int RoundedQuotient(int n, int d) {
    return n / d + (n % d > d / 2 ? 1 : 0);
}

// Bit 7 is the half that a shift by 8 drops, so adding it to the shifted value rounds to nearest.
int Bit7(int value) {
    return (value >> 7) & 1;
}

}  // namespace

u32 ConvertRGBToHSB(u32 pixel) {
    int channels[3] = {Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0)};  // r, g, b
    const int mx = std::max({channels[0], channels[1], channels[2]});
    const int mn = std::min({channels[0], channels[1], channels[2]});
    // Runs from 0 to 255 * 255 = 65025. A maximum of 255 with a minimum of 0 gives 32640, the
    // split below, where lightness comes out as 128.
    const int grey = 128 * mx + 127 * mn;
    int l = 0;
    int s = 0;
    if (grey <= 32640) {
        l = (257 * grey + 0x8000) >> 16;
        if (l != 0 && mx != mn)
            s = (l - mn) * 255 / l;
    } else {
        l = (grey - 65025) * 128 / 32385 + 255;
        // White has l = 255, which would make the divisor 0.
        if (l != 255 && mx != mn)
            s = (128 * mn - 127 * l) * 256 / ((l - 255) * 128);
    }
    s &= 0xFF;
    // Stretch the channels to full lightness, then to full saturation.
    if (l > 0 && l <= 128) {
        const int t = RoundedQuotient(0x8000, l);
        for (int& c : channels)
            c = (c * t) >> 8;
    } else if (l > 128 && l < 255) {
        const int t = RoundedQuotient(0x8000, 255 - l);
        for (int& c : channels)
            c = (((c - 255) * t) >> 8) + 255;
    }
    // A saturation of 0 can't be divided by. The hue is still computed for greys: 128 in all
    // channels gives 43 * 128 / 256 = 21.5, rounded to 22.
    if (s != 0) {
        const int t = RoundedQuotient(0xFF00, s);
        for (int& c : channels)
            c = (((c - 128) * t) >> 8) + 128 + Bit7((c - 128) * t);
    }
    const int r = channels[0], g = channels[1], b = channels[2];
    // The largest channel picks the base (red 0, green 85, blue 171), and ties go to red, then
    // green. Of the other two, c raises the hue and d lowers it. Magenta (255, 0, 255) gives 0 -
    // 43, stored as 213 by the mask.
    int base = 171, c = r, d = g;
    if (r >= g && r >= b) {
        base = 0;
        c = g;
        d = b;
    } else if (g >= b) {
        base = 85;
        c = b;
        d = r;
    }
    const int hue =
        c >= d ? base + ((43 * c) >> 8) + Bit7(43 * c) : base - ((43 * d) >> 8) - Bit7(43 * d);
    return (pixel & 0xFF000000u) | static_cast<u32>(l & 0xFF) | (static_cast<u32>(s) << 8) |
           (static_cast<u32>(hue & 0xFF) << 16);
}

u32 ConvertHSBToRGB(u32 pixel) {
    const int l = Channel(pixel, 0), s = Channel(pixel, 8), h = Channel(pixel, 16);
    auto channel = [&](int distance) {
        // A channel is full up to hue distance 42, is 254 at 43, and falls to 0 at 86.
        const int product = (86 - distance) * 1518;
        const int w = product < 0 ? 0 : product > 0xFFFE ? 255 : product >> 8;
        const int m = ((w - 128) * s) >> 8;
        // With s = 0, m is 0 and the lower branch returns l itself, a grey.
        const int value = l > 128 ? (((m - 127) * (255 - l)) >> 7) + 255 : ((m + 128) * l) >> 7;
        return static_cast<u32>(value & 0xFF);
    };
    // Red sits at both ends of the hue circle, so its distance is measured from 0 or 256,
    // whichever is nearer.
    const u32 r = channel(h > 128 ? 256 - h : h);
    const u32 g = channel(h > 85 ? h - 85 : 85 - h);
    const u32 b = channel(h > 170 ? h - 170 : 170 - h);
    return (pixel & 0xFF000000u) | b | (g << 8) | (r << 16);
}

u32 ConvertRGBToYUV(u32 pixel) {
    const int b = Channel(pixel, 0), g = Channel(pixel, 8), r = Channel(pixel, 16);
    const int y = (75 * r + 149 * g + 32 * b) >> 8;
    // The weights sum to 0 here and for v, so any grey gives 0x8000 >> 8 = 128.
    const int u = (128 * b - 43 * r - 85 * g + 0x8000) >> 8;
    const int v = (121 * r - 21 * b - 100 * g + 0x8000) >> 8;
    return Pack(pixel, y, u, v);
}

u32 ConvertYUVToRGB(u32 pixel) {
    const int y = Channel(pixel, 0), u = Channel(pixel, 8), v = Channel(pixel, 16);
    const int c = (3 * v - 384) >> 1;
    const int r = y + c + (v & 1);
    const int e = 3 * u - 384;
    const int g = y - (c >> 1) - (c & 1) - (e >> 3) - ((e >> 2) & 1);
    // 7u and -u share their low three bits, so the last term is the half dropped by the shift by
    // 2. At u = v = 128 all corrections vanish and r, g and b equal y.
    const int b = y + ((7 * u - 896) >> 2) + ((-u >> 1) & 1);
    return Pack(pixel, b, g, r);
}

}  // namespace e3d_detail
