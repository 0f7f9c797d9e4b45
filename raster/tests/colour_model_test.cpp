// The colour models of one pixel on every 24-bit pixel against a
// transcription of their rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "raster/image_ops/image_operations.h"

namespace {

// The colour models written out from their rules.
int Q(int n, int d) {
    // Rounds to the nearest integer with a tie going down: Q(0x8000, 3) is 10922 remainder 2, and
    // 2 > 1 makes it 10923.
    return n / d + (n % d > d / 2 ? 1 : 0);
}
// Bit 7 is the half that a shift right by 8 drops, so (v >> 8) + B7(v) rounds to nearest, also for
// negative v.
int B7(int v) {
    return (v >> 7) & 1;
}
// The luma weights add up to 256 and those of each colour difference to 0, so a grey keeps its
// value and gets 128 twice. The results stay inside 0..255 without a clamp.
void YuvModel(int r, int g, int b, int out[3]) {
    out[0] = (75 * r + 149 * g + 32 * b) >> 8;
    out[1] = (128 * b - 43 * r - 85 * g + 0x8000) >> 8;
    out[2] = (121 * r - 21 * b - 100 * g + 0x8000) >> 8;
}
void RgbModel(int y, int u, int v, int out[3]) {
    const int c = (3 * v - 384) >> 1;
    const int r = y + c + (v & 1);
    const int e = 3 * u - 384;
    const int g = y - (c >> 1) - (c & 1) - (e >> 3) - ((e >> 2) & 1);
    // 7 * u and -u agree modulo 4, so this bit is the half lost by the shift: u = 130 gives 14 >>
    // 2 = 3, then 4 for 3.5.
    const int b = y + ((7 * u - 896) >> 2) + ((-u >> 1) & 1);
    out[0] = std::clamp(b, 0, 255);
    out[1] = std::clamp(g, 0, 255);
    out[2] = std::clamp(r, 0, 255);
}
void HsbModel(int r, int g, int b, int out[3]) {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const int grey = 128 * mx + 127 * mn;
    int l, s = 0;
    if (grey <= 32640) {
        l = (257 * grey + 0x8000) >> 16;
        if (l != 0 && mx != mn)
            s = (l - mn) * 255 / l;
    } else {
        l = ((grey - 65025) * 128) / 32385 + 255;
        // Needed near white: maximum 255 and minimum 254 give l = 255, which would make the
        // divisor 0.
        if (l != 255 && mx != mn)
            s = ((128 * mn - 127 * l) * 256) / ((l - 255) * 128);
    }
    // The quotient can be negative and only its low byte counts: maximum 255 and minimum 253 give
    // l = 254 and -252, stored as 4.
    s &= 0xFF;
    int c[3] = {r, g, b};
    if (l <= 128 && l > 0) {
        const int t = Q(0x8000, l);
        for (int& v : c)
            v = (v * t) >> 8;
    } else if (l > 128 && l < 255) {  // white has nothing to stretch (no division by 0)
        const int t = Q(0x8000, 255 - l);
        for (int& v : c)
            v = (((v - 255) * t) >> 8) + 255;
    }
    if (s != 0) {
        const int t = Q(0xFF00, s);
        for (int& v : c)
            v = (((v - 128) * t) >> 8) + 128 + B7((v - 128) * t);
    }
    const int rr = c[0], gg = c[1], bb = c[2];
    int base, cc, dd;
    if (rr >= gg && rr >= bb) {
        base = 0, cc = gg, dd = bb;
    } else if (gg >= bb) {
        base = 85, cc = bb, dd = rr;
    } else {
        base = 171, cc = rr, dd = gg;
    }
    // A red with more blue than green lands below 0 and wraps in the final mask: magenta gives 0 -
    // 42 - 1 = -43, stored as 213.
    const int h =
        cc >= dd ? base + ((43 * cc) >> 8) + B7(43 * cc) : base - ((43 * dd) >> 8) - B7(43 * dd);
    out[0] = l & 0xFF;
    out[1] = s;
    out[2] = h & 0xFF;
}
void HsbBackModel(int l, int s, int h, int out[3]) {
    const int distance[3] = {std::abs(h - 170), std::abs(h - 85),
                             h > 128 ? 256 - h : h};  // b, g, r
    for (int k = 0; k < 3; ++k) {
        const int product = (86 - distance[k]) * 1518;
        // The weight is 255 up to distance 42, 254 at 43 and 0 from 86 on.
        int w = product < 0 ? 0 : (product > 0xFFFE ? 255 : product >> 8);
        const int m = ((w - 128) * s) >> 8;
        const int v = l > 128 ? (((m - 127) * (255 - l)) >> 7) + 255 : ((m + 128) * l) >> 7;
        out[k] = v & 0xFF;
    }
}

TEST(ColourModels, EveryPixelFollowsTheRules) {
    using Model = void (*)(int, int, int, int[3]);
    struct Case {
        const char* name;
        void (*convert)(u8*);
        Model model;
        bool rgbOrder;  // the model takes (R, G, B); else (B, G, R) bytes in order
    };
    const Case cases[] = {{"RGB to YUV", e3dConvertRGBToYUV, YuvModel, true},
                          {"YUV to RGB", e3dConvertYUVToRGB, RgbModel, false},
                          {"RGB to HSB", e3dConvertRGBToHSB, HsbModel, true},
                          {"HSB to RGB", e3dConvertHSBToRGB, HsbBackModel, false}};
    for (const Case& c : cases) {
        int mismatches = 0;
        // Five mismatches end a conversion's run, which keeps the log short. The 0xA5 in the
        // fourth byte reveals a write past the three channels.
        for (u32 v = 0; v < (1u << 24) && mismatches < 5; ++v) {
            u8 pixel[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
                           0xA5};
            int want[3];
            if (c.rgbOrder)
                c.model(pixel[2], pixel[1], pixel[0], want);
            else
                c.model(pixel[0], pixel[1], pixel[2], want);
            c.convert(pixel);
            if (pixel[0] != (want[0] & 0xFF) || pixel[1] != (want[1] & 0xFF) ||
                pixel[2] != (want[2] & 0xFF) || pixel[3] != 0xA5) {
                ADD_FAILURE() << c.name << " of 0x" << std::hex << v;
                ++mismatches;
            }
        }
    }
}

}  // namespace
