/*
 * Draws indexed triangles one pixel at a time in plain scalar code, giving a reference image and
 * depth buffer. Each triangle is clipped at the near plane, projected and scan converted into row
 * spans; depth and texture position then come from the plane of the unclipped triangle. Every
 * pixel passes through colouring, opacity, depth test and blending in that order. Two entry points
 * share one routine and differ only in whether a texture is given. The exact truncations and the
 * order of float operations decide the low bits of the result, so rearranging them changes pixels.
 */
#include "render3d/tests/support/triangle_reference.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "raster/scan/paint_span_list.h"
#include "raster/scan/scan_convert.h"
#include "render3d/material.h"

namespace ZerovaGL::testing {
namespace {

// Index 0 is the lowest byte: Byte(0x11223344, 1) is 0x33.
u32 Byte(u32 word, int index) {
    return (word >> (index * 8)) & 0xFF;
}

// Turns the factor into a weight from 0 to 256, not 255, so that a factor of 1 leaves every byte
// unchanged (255 * 256 >> 8 = 255). A factor of 0.5 takes 128 to 64.
u32 ScaleWord(u32 word, float factor) {
    float scaled = factor * 256.0f;
    u32 w = scaled <= 0 ? 0 : (scaled >= 256.0f ? 256 : static_cast<u32>(scaled));
    u32 out = 0;
    for (int b = 0; b < 4; ++b)
        out |= ((Byte(word, b) * w) >> 8) << (b * 8);
    return out;
}

// Adds byte by byte so no carry reaches the next channel; 200 + 100 stops at 255.
u32 SaturatedSum(u32 x, u32 y) {
    u32 out = 0;
    for (int b = 0; b < 4; ++b) {
        u32 s = Byte(x, b) + Byte(y, b);
        out |= (s > 255 ? 255 : s) << (b * 8);
    }
    return out;
}

// Maps a float to an integer with the same order. Negative floats grow as bit patterns when they
// get smaller, so their low 31 bits are flipped: -2 then sorts below -1. Unlike a float
// comparison, this puts -0 just below +0.
i32 Key(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    if (bits >> 31)
        bits ^= 0x7FFFFFFF;
    return static_cast<i32>(bits);
}

// A camera-space corner with its multiply and add colour words, which clipping interpolates along
// with the position.
struct V {
    float p[3];
    u32 mul, add;
};

}  // namespace

ReferenceTarget::ReferenceTarget(i32 w, i32 h, bool withDepth)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {
    // An empty depth vector means there is no depth buffer, and Draw then skips the test.
    // Otherwise each pixel starts very far away, so ordinary depths pass.
    if (withDepth)
        depth.assign(static_cast<std::size_t>(w) * h, 1e30f);
    // The edges are inclusive, hence the -1.
    clip = {0, 0, w - 1, h - 1};
}

// The result borrows the pixel and depth storage, so it is valid only while this target lives and
// its vectors are not resized. Pitches are in bytes, four per pixel. The clip and the projection
// values are copied, so later changes need a new call.
S3DSoftwareRasterTarget ReferenceTarget::Raster() {
    S3DSoftwareRasterTarget t;
    t.targetBase = reinterpret_cast<u8*>(pixels.data());
    t.targetPitch = width * 4;
    t.depthBase = depth.empty() ? nullptr : reinterpret_cast<u8*>(depth.data());
    t.depthPitch = depth.empty() ? 0 : width * 4;
    t.clip = clip;
    t.centerX = centerX;
    t.centerY = centerY;
    t.focalLength = focalLength;
    t.nearClip = nearClip;
    return t;
}

namespace {

// Rounded to nearest (ties to even); out of the 32-bit range or NaN: the
// most negative value.
i32 Nearest(float v) {
    // Written as a negated range test so that NaN, which fails both comparisons, is caught too;
    // converting such a value to an integer would be undefined.
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return INT32_MIN;
    return static_cast<i32>(std::nearbyint(v));
}

u32 Sample(const S3DSoftwareTexture& tex, u64 flags, float column, float row) {
    auto at = [&tex](i32 c, i32 r) {
        u32 t;
        std::memcpy(&t, tex.pixels + static_cast<std::ptrdiff_t>(r) * tex.pitch + 4 * c, 4);
        return t;
    };
    // Without tiling the nearest texel is taken and clamped to the edge, and the smoothing flag
    // has no effect.
    if (!(flags & texture_tiling)) {
        i32 c = Nearest(column), r = Nearest(row);
        c = c < 0 ? 0 : (c > tex.width - 1 ? tex.width - 1 : c);
        r = r < 0 ? 0 : (r > tex.height - 1 ? tex.height - 1 : r);
        return at(c, r);
    }
    // Masking with size - 1 wraps correctly only for power-of-two sizes: at width 64, column -1
    // becomes 63.
    if (!(flags & texture_smoothing))
        return at(Nearest(column) & (tex.width - 1), Nearest(row) & (tex.height - 1));
    // Positions become fixed point with 8 fraction bits. Column 2.25 gives 576, so c0 is 2, c1 is
    // 3 and fx is 64, a weight of 192 to 64.
    const i32 cs = Nearest(column * 256.0f), rs = Nearest(row * 256.0f);
    const i32 c0 = (cs >> 8) & (tex.width - 1), c1 = (c0 + 1) & (tex.width - 1);
    const i32 r0 = (rs >> 8) & (tex.height - 1), r1 = (r0 + 1) & (tex.height - 1);
    const u32 fx = static_cast<u32>(cs) & 0xFF, fy = static_cast<u32>(rs) & 0xFF;
    u32 out = 0;
    for (int b = 0; b < 4; ++b) {
        // Each product is truncated on its own, so blending can lose a step: two texels of 255 at
        // fx 64 give 191 + 63 = 254.
        const u32 top = (Byte(at(c0, r0), b) * (256 - fx) >> 8) + (Byte(at(c1, r0), b) * fx >> 8);
        const u32 bottom =
            (Byte(at(c0, r1), b) * (256 - fx) >> 8) + (Byte(at(c1, r1), b) * fx >> 8);
        out |= ((top * (256 - fy) >> 8) + (bottom * fy >> 8)) << (b * 8);
    }
    return out;
}

// Exchanges bytes 0 and 2 and keeps bytes 1 and 3.
u32 SwapRedBlue(u32 p) {
    return (p & 0xFF00FF00u) | (Byte(p, 2)) | (Byte(p, 0) << 16);
}

// The output must not be one of the inputs, as it is written while they are still being read.
void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Draw(ReferenceTarget& target, const S3DSoftwareJob& job, u64 flags,
          const S3DSoftwareTexture* tex) {
    const u32 b = job.opacity;
    // An opacity of 0 or 1 would scale every byte to 0 (255 * 1 >> 8 = 0), so nothing could be
    // drawn.
    if (b < 2)
        return;
    const bool depthTest = !target.depth.empty() && !(flags & no_zbuffer);
    // Depth is written only when it is also tested; no_zbuffer therefore turns off both.
    const bool depthStore = depthTest && !(flags & no_write_zbuffer);
    const float f = target.focalLength, cx = target.centerX, cy = target.centerY;
    for (u32 t = 0; t < job.triangleCount; ++t) {
        const u32* idx = job.indices + t * 3;
        // One index out of range drops the whole triangle before any vertex is read.
        if (idx[0] >= job.vertexCount || idx[1] >= job.vertexCount || idx[2] >= job.vertexCount)
            continue;
        V in[3];
        for (int i = 0; i < 3; ++i) {
            std::memcpy(in[i].p, job.positions + idx[i] * 4, 12);
            // Without vertex colours the multiplier is full and the addend zero, which leaves
            // colours unchanged.
            in[i].mul = job.colours ? job.colours[idx[i]].rgbMul : 0xFFFFFF;
            in[i].add = job.colours ? job.colours[idx[i]].rgbAdd : 0;
        }
        // Clip against z = near, edges from the last vertex to the first.
        std::vector<V> poly;
        for (int c = 0; c < 3; ++c) {
            const V& a = in[(c + 2) % 3];
            const V& z = in[c];
            const bool aIn = a.p[2] >= target.nearClip, zIn = z.p[2] >= target.nearClip;
            // The crossing point goes in before the end vertex, which keeps the outline in order.
            // One corner behind the plane gives four vertices, two give three. With near 1 and an
            // edge from z 0.5 to 2.5, d is 0.25, so the end vertex contributes a quarter.
            if (aIn != zIn) {
                const float d = (target.nearClip - a.p[2]) / (z.p[2] - a.p[2]);
                V v;
                for (int i = 0; i < 3; ++i)
                    v.p[i] = a.p[i] + d * (z.p[i] - a.p[i]);
                v.mul = SaturatedSum(ScaleWord(z.mul, d), ScaleWord(a.mul, 1.0f - d));
                v.add = SaturatedSum(ScaleWord(z.add, d), ScaleWord(a.add, 1.0f - d));
                poly.push_back(v);
            }
            if (zIn)
                poly.push_back(z);
        }
        if (poly.size() < 3)
            continue;
        std::vector<float> xy;
        std::vector<u32> colours;
        for (const V& v : poly) {
            // Clipping has already removed what lies nearer than nearClip, so with a positive
            // nearClip this division does not meet zero.
            xy.push_back(v.p[0] * f / v.p[2] + cx);
            xy.push_back(v.p[1] * f / v.p[2] + cy);
            // Two words per vertex, multiplier first; the spans return them in the same order as
            // colour 0 and colour 1.
            colours.push_back(v.mul);
            colours.push_back(v.add);
        }
        // The list lives inside this byte buffer, sized for every row of the clip, so the buffer
        // must stay alive while rows are read.
        std::vector<u8> rows(ZGLPaintSpanList::BytesFor(target.clip.bottom - target.clip.top + 1));
        auto* list = reinterpret_cast<ZGLPaintSpanList*>(rows.data());
        if (!ScanConvertPolygon(list, target.clip, xy.data(), static_cast<u32>(poly.size()),
                                job.colours ? colours.data() : nullptr))
            continue;
        // Plane of the unclipped triangle.
        const float* pa = in[0].p;
        float e1[3], e2[3], n[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = in[1].p[i] - pa[i];
            e2[i] = in[2].p[i] - pa[i];
        }
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        // A triangle without area gets a zero normal. Its denominator is then 0 at every pixel,
        // and untextured drawing skips them all.
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n)
            c = len > 0 ? c / len : 0.0f;
        float k = n[0] * pa[0] + n[1] * pa[1] + n[2] * pa[2];
        // Texture plane: P = O + u Gu + v Gv.
        float cu[3] = {}, cv[3] = {}, columnOffset = 0, rowOffset = 0;
        if (tex) {
            const float* ta = job.textureCoordinates + idx[0] * 2;
            const float* tb = job.textureCoordinates + idx[1] * 2;
            const float* tc = job.textureCoordinates + idx[2] * 2;
            const float du1 = tb[0] - ta[0], dv1 = tb[1] - ta[1];
            const float du2 = tc[0] - ta[0], dv2 = tc[1] - ta[1];
            // Solves both edges for the step in space per texel column (gu) and per row (gv). When
            // det is near zero both stay zero, and the whole triangle samples position (0, 0).
            const float det = du1 * dv2 - du2 * dv1;
            float gu[3] = {}, gv[3] = {}, o[3], g[3];
            if (std::fabs(det) >= 1e-12f)
                for (int i = 0; i < 3; ++i) {
                    gu[i] = (e1[i] * dv2 - e2[i] * dv1) / det;
                    gv[i] = (e2[i] * du1 - e1[i] * du2) / det;
                }
            for (int i = 0; i < 3; ++i)
                o[i] = pa[i] - ta[0] * gu[i] - ta[1] * gv[i];
            Cross(gu, gv, g);
            const float squared = Dot(g, g);
            // Dividing by the squared length, not the length, makes cu and cv the inverse of gu
            // and gv. With gu = (2, 0, 0) and gv = (0, 2, 0), n is (0, 0, 0.25) and cu is (0.5, 0,
            // 0): half a texel per unit.
            if (squared > 1e-8f)
                for (int i = 0; i < 3; ++i)
                    n[i] = g[i] / squared;
            // Taken again because n may have changed length; k and the denominator must use the
            // same n for the scale to cancel.
            k = Dot(n, o);
            Cross(gv, n, cu);
            Cross(n, gu, cv);
            columnOffset = -Dot(o, cu);
            rowOffset = -Dot(o, cv);
        }

        for (i32 y = list->top; y <= list->bottom; ++y) {
            const ZGLPaintSpanRecord& r = list->Row(y);
            // Edges are 16.16 fixed point. The left one rounds up and the right one is exclusive,
            // so 2.5 to 6.0 covers pixels 3 to 5 and a neighbour starting at 6.0 shares none.
            const i32 xs = (r.left + 0xFFFF) >> 16;
            const i32 xe = (r.right - 1) >> 16;
            if (xs > xe)
                continue;
            const i32 len = xe - xs + 1;
            const float fy = static_cast<float>(y);
            const float fx = static_cast<float>(xs);
            const float denominator = n[0] * fx + n[1] * (fy - cy) - n[0] * cx + n[2] * f;
            const float rx = (fx - cx) * k, ry = (fy - cy) * k, rz = f * k;
            float s = rx * cu[0] + ry * cu[1] + rz * cu[2];
            float t = rx * cv[0] + ry * cv[1] + rz * cv[2];
            float dt = denominator;
            // The steps sit in the loop header so that a pixel skipped with continue still
            // advances s, t and dt.
            for (i32 i = 0; i < len; ++i, s += k * cu[0], t += k * cv[0], dt += n[0]) {
                // Untextured pixels take the multiplied denominator,
                // textured ones the one grown pixel by pixel.
                const float d = tex ? dt : denominator + static_cast<float>(i) * n[0];
                if (d == 0 || std::isnan(d))
                    continue;
                // The pixel's ray meets the plane here. For a plane facing the viewer at distance
                // 100 with focal length 100, k and d are both 100 and z is 100.
                const float z = (f * k) / d;
                // Colour transformation of pixel i, each channel from
                // start x 128 in steps of (difference x (16384 / len)) >> 7.
                u32 ch[2][3];
                for (int w = 0; w < 2; ++w)
                    for (int c = 0; c < 3; ++c) {
                        const i32 s = static_cast<i32>(Byte(r.leftColour[w], c));
                        const i32 e = static_cast<i32>(Byte(r.rightColour[w], c));
                        // The step divides by len, so the right colour is approached but not
                        // reached: from 0 to 255 over 4 pixels, the last one gets 191.
                        i32 v = (s * 128 + i * (((e - s) * (16384 / len)) >> 7)) >> 7;
                        ch[w][c] = static_cast<u32>(v < 0 ? 0 : (v > 255 ? 255 : v));
                    }
                // Untextured colour is the addend alone, and the multiplier sets how much of the
                // target shows through. A full multiplier gives alpha 0, a zero one gives 255.
                u32 pix = ((255 - ((ch[0][0] + 2 * ch[0][1] + ch[0][2]) >> 2)) << 24) |
                          (ch[1][2] << 16) | (ch[1][1] << 8) | ch[1][0];
                if (tex) {
                    pix = Sample(*tex, flags, s / d + columnOffset, t / d + rowOffset);
                    const bool swap = (tex->formatFlags & 0xFFFF) == 3;
                    if (!(tex->formatFlags & 0x4000000))
                        pix |= 0xFF000000u;
                    if (swap)
                        pix = SwapRedBlue(pix);
                    if (job.colours) {
                        const u32 a = pix >> 24;
                        u32 o = a << 24;
                        for (int c = 0; c < 3; ++c) {
                            // Adding 1 lets 255 act as a factor of one. The addend is scaled by
                            // the texel's alpha, so a fully transparent texel gains no colour from
                            // it.
                            const u32 v = ((ch[0][c] * (Byte(pix, c) + 1)) >> 8) +
                                          ((ch[1][c] * (a + 1)) >> 8);
                            o |= (v > 255 ? 255 : v) << (c * 8);
                        }
                        pix = o;
                    }
                }
                // Alpha is scaled along with the colours because the blend below expects colours
                // already multiplied by alpha.
                if (b < 255) {
                    u32 o = 0;
                    for (int c = 0; c < 4; ++c)
                        o |= ((Byte(pix, c) * b) >> 8) << (c * 8);
                    pix = o;
                }
                // Comes before the depth test, so an entirely empty pixel leaves the depth buffer
                // unchanged too.
                if (pix == 0)
                    continue;
                const std::size_t at = static_cast<std::size_t>(y) * target.width + xs + i;
                if (depthTest) {
                    // Equal depth passes, so of two coinciding triangles the later one is drawn
                    // over the earlier.
                    if (Key(target.depth[at]) < Key(z))
                        continue;
                    // Happens before blending, so translucent pixels also hide what is drawn
                    // behind them later.
                    if (depthStore)
                        target.depth[at] = z;
                }
                u32& dst = target.pixels[at];
                const u32 sa = pix >> 24;
                // Alpha 254 counts as opaque just like 255, and the target is replaced without
                // blending.
                if (sa >= 0xFE) {
                    dst = pix | 0xFF000000u;
                    continue;
                }
                u32 out = 0;
                for (int c = 0; c < 3; ++c) {
                    const u32 v = Byte(pix, c) + ((Byte(dst, c) * (256 - sa)) >> 8);
                    out |= (v > 255 ? 255 : v) << (c * 8);
                }
                // Blends the uncovered share and not alpha itself: source alpha 128 over target
                // alpha 0 leaves 127 uncovered, giving 128. Source alpha 0 keeps the target's
                // alpha exactly.
                out |= (255 - (((255 - (dst >> 24)) * (256 - sa)) >> 8)) << 24;
                dst = out;
            }
        }
    }
}

}  // namespace

void ReferenceDrawUntextured(ReferenceTarget& target, const S3DSoftwareJob& job, u64 flags) {
    Draw(target, job, flags, nullptr);
}

// The job must supply texture coordinates here, as Draw reads them without a check once a texture
// is given.
void ReferenceDrawTextured(ReferenceTarget& target, const S3DSoftwareJob& job, u64 flags,
                           const S3DSoftwareTexture& texture) {
    Draw(target, job, flags, &texture);
}

}  // namespace ZerovaGL::testing
