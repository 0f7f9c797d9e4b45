// Compose stages: the work pixels written into a target row by copy, by
// their premultiplied alpha, with a constant transparency or with a depth
// test, for 8-bit grey, 24-bit and 32-bit targets.
#include "raster/transfer/transfer_lanes.h"
#include "raster/transfer/transfer_pixels.h"
#include "raster/transfer/transfer_stages.h"

namespace compose_stages {
using namespace e3d_transfer;

namespace {

// Rule 3: premultiplied over. `d` holds the target bytes (three or four).
u32 Over(u32 p, u32 d, bool withAlpha) {
    // The shortcuts give what the blend below would. At alpha 0, w is 256 and the target byte is
    // kept whole, so colour without alpha is simply added. At alpha 255, w is 1 and b x 1 >> 8 is
    // 0, which leaves the work pixel alone.
    if (p == 0)
        return d;
    const u32 a = ByteOf(p, 3);
    if (a == 0)
        return MapBytes(d, 0, 3,
                        [&](u32 b, int k) { return Saturate(static_cast<i32>(b + ByteOf(p, k))); });
    if (a == 255)
        return withAlpha ? p : WithByte(p, 3, ByteOf(d, 3));
    const u32 w = 256 - a;
    // The work colour already carries its alpha and is added as it is. With alpha 128, target 200
    // and colour 60, the result is (200 x 128 >> 8) + 60 = 160. The clamp matters where a colour
    // byte is larger than its alpha.
    u32 out = MapBytes(d, 0, 3, [&](u32 b, int k) {
        return Saturate(static_cast<i32>(((b * w) >> 8) + ByteOf(p, k)));
    });
    // Alpha is blended through 255 - alpha, the share still transparent. With w = 128, a target
    // alpha of 100 leaves 155 x 128 >> 8 = 77, so the result is 178.
    if (withAlpha)
        out = WithByte(out, 3, 255 - (((255 - ByteOf(d, 3)) * w) >> 8));
    return out;
}

// Rule 4: over with every work byte passed through P first.
template <class Pass>
u32 Fade(u32 p, u32 d, bool withAlpha, Pass pass) {
    if (p == 0)
        return d;
    const u32 a = ByteOf(p, 3);
    if (a == 0)
        return MapBytes(d, 0, 3, [&](u32 b, int k) {
            return Saturate(static_cast<i32>(b + pass(ByteOf(p, k))));
        });
    // Alpha 255 gets no shortcut as it does in Over, because the pass may lower it. With a keep of
    // 128, alpha 255 and colour 255 both pass as 127, w is 129, and a target byte of 200 becomes
    // 100 + 127 = 227.
    const u32 w = 256 - pass(a);
    u32 out = MapBytes(d, 0, 3, [&](u32 b, int k) {
        return Saturate(static_cast<i32>(((b * w) >> 8) + pass(ByteOf(p, k))));
    });
    if (withAlpha)
        out = WithByte(out, 3, 255 - (((255 - ByteOf(d, 3)) * w) >> 8));
    return out;
}

struct TablePass {
    const u8* table;
    u32 operator()(u32 x) const { return table[x]; }
};
// With keep = 256 each byte passes unchanged, and Fade then gives the same result as Over.
struct ProductPass {
    u32 keep;  // 256 - t
    u32 operator()(u32 x) const { return (x * keep) >> 8; }
};

template <int kBytes, class F>
void ForEachTarget(u32 count, const u8* work, u8* target, F f) {
    for (u32 i = 0; i < count; ++i) {
        u32 p;
        std::memcpy(&p, work + 4 * i, 4);
        u8* at = target + kBytes * i;
        // The 24-bit branch stays with three-byte access, because a four-byte store would
        // overwrite the first byte of the next pixel.
        if constexpr (kBytes == 4) {
            Store32(at, f(p, Load32(at)));
        } else {
            const u32 d = Load24(at);
            Store24(at, f(p, d));
        }
    }
}

// Rule 5: the pixel is drawn by rule 4 where D <= z; where P[pA] is 255 the
// depth entry becomes D.
template <int kBytes, class Pass>
void DepthCompose(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8* depthRow,
                  Pass pass) {
    const u32 depth = DepthBits(dev);
    for (u32 i = 0; i < count; ++i) {
        u8* zAt = depthRow + 4 * i;
        const u32 z = Load32(zAt);
        // Equal depth passes, so a surface can be drawn again at its own depth. A pixel that fails
        // leaves both its target and its depth entry alone.
        if (depth > z)
            continue;
        u32 p;
        std::memcpy(&p, work + 4 * i, 4);
        u8* at = target + kBytes * i;
        if constexpr (kBytes == 4)
            Store32(at, Fade(p, Load32(at), true, pass));
        else
            Store24(at, Fade(p, Load24(at), false, pass));
        // A pixel that lets the target show through does not claim the depth, so something farther
        // away can still be drawn there later. With ProductPass this needs keep = 256 and alpha
        // 255, since a keep of 255 already gives 254.
        if (pass(ByteOf(p, 3)) == 255)
            Store32(zAt, depth);
    }
}

// Over by the packed rule: `width` 4 pixels per step (2 for the MMX
// form), after scaling the work pixels by `keep` / 256 when keep < 256.
template <int kWidth>
void OverPacked(u32 count, const u8* work, u8* target, u32 keep) {
    u32 i = 0;
    for (; i + kWidth <= count; i += kWidth) {
        if constexpr (kWidth == 4) {
            __m128i p = Load4(work + 4 * i);
            if (keep < 256)
                p = ScaleLanes(p, keep);
            Store4(target + 4 * i, OverLanes(p, Load4(target + 4 * i)));
        } else {
            __m128i p = Load2(work + 4 * i);
            if (keep < 256)
                p = ScaleLanes(p, keep);
            Store2(target + 4 * i, OverLanes(p, Load2(target + 4 * i)));
        }
    }
    // The leftover pixels take the scalar rule with the same keep; at 256 the pass changes
    // nothing, which matches the scaling skipped in the loops above.
    const ProductPass pass{keep};
    for (; i < count; ++i)
        Store32(target + 4 * i, Fade(Load32(work + 4 * i), Load32(target + 4 * i), true, pass));
}

// The SSE depth forms: four pixels per step; a pixel passes where D <= z
// (unsigned, compared as signed after flipping the top bits), is drawn by
// the fade rule with keep = 256 - t and, where it came out of P opaque
// (keep 256 and alpha 255), takes D as its depth.
void DepthPacked(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8* depthRow,
                 u32 keep) {
    const u32 depth = DepthBits(dev);
    // The SSE2 comparison is signed. D = 0x7FFFFFFF against z = 0x80000000 must pass, but z would
    // count as negative and the pixel would fail; after the flip the two compare as -1 and 0.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i reference = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(depth)), flip);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i depths = _mm_set1_epi32(static_cast<int>(depth));
    u32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i z = Load4(depthRow + 4 * i);
        const __m128i fail = _mm_cmpgt_epi32(reference, _mm_xor_si128(z, flip));
        __m128i p = Load4(work + 4 * i);
        if (keep < 256)
            p = ScaleLanes(p, keep);
        const __m128i d = Load4(target + 4 * i);
        const __m128i drawn = OverLanes(p, d);
        // All four pixels are stored whatever the test says; those that failed get their old
        // target value back.
        Store4(target + 4 * i, _mm_or_si128(_mm_and_si128(fail, d), _mm_andnot_si128(fail, drawn)));
        // Alpha is tested after the scaling, so a keep below 256 leaves the depth row unchanged,
        // as in the scalar form. The and-not excludes opaque pixels that failed the depth test.
        const __m128i full =
            _mm_andnot_si128(fail, _mm_cmpeq_epi32(_mm_and_si128(p, opaque), opaque));
        Store4(depthRow + 4 * i,
               _mm_or_si128(_mm_and_si128(full, depths), _mm_andnot_si128(full, z)));
    }
    // Finishes the last pixels, fewer than four. The rows are byte pointers with four bytes per
    // entry, so each one advances by 4 x i.
    DepthCompose<4>(dev, count - i, work + 4 * i, target + 4 * i, depthRow + 4 * i,
                    ProductPass{keep});
}

}  // namespace
}  // namespace compose_stages

extern "C" {

void e3dComposeGrey8(E3DImageDevice*, u32 count, const u8* work, u8* target, u8*) {
    using namespace compose_stages;
    for (u32 i = 0; i < count; ++i) {
        u32 p;
        std::memcpy(&p, work + 4 * i, 4);
        const u32 g = target[i];
        const u32 grey = (ByteOf(p, 0) + 2 * ByteOf(p, 1) + ByteOf(p, 2)) >> 2;
        // Using g + 1 keeps the target exact at alpha 0: g = 200 gives 255 x 201 >> 8 = 200. At
        // alpha 255 the kept part is 0. The grey is not multiplied by alpha, because the work
        // pixel is already premultiplied.
        target[i] = static_cast<u8>(
            Saturate(static_cast<i32>((((255 - ByteOf(p, 3)) * (g + 1)) >> 8) + grey)));
    }
}

void e3dComposeCopy24(E3DImageDevice*, u32 count, const u8* work, u8* target, u8*) {
    using namespace compose_stages;
    // Replaces the target even where the work pixel is 0, a value for which e3dComposeAlpha24
    // keeps the target.
    ForEachTarget<3>(count, work, target, [](u32 p, u32) { return p; });
}
void e3dComposeAlpha24(E3DImageDevice*, u32 count, const u8* work, u8* target, u8*) {
    using namespace compose_stages;
    ForEachTarget<3>(count, work, target, [](u32 p, u32 d) { return Over(p, d, false); });
}
void e3dComposeFade24(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8*) {
    using namespace compose_stages;
    const TablePass pass{PassTable(dev)};
    ForEachTarget<3>(count, work, target, [&](u32 p, u32 d) { return Fade(p, d, false, pass); });
}
void e3dComposeDepth24(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8* depth) {
    using namespace compose_stages;
    DepthCompose<3>(dev, count, work, target, depth, TablePass{PassTable(dev)});
}

void e3dComposeCopy32(E3DImageDevice*, u32 count, const u8* work, u8* target, u8*) {
    std::memcpy(target, work, std::size_t{count} * 4);
}
void e3dComposeCopy32SSE(E3DImageDevice*, u32 count, const u8* work, u8* target, u8*) {
    std::memcpy(target, work, std::size_t{count} * 4);
}
void e3dComposeAlpha32(E3DImageDevice*, u32 count, const u8* work, u8* target, u8*) {
    using namespace compose_stages;
    ForEachTarget<4>(count, work, target, [](u32 p, u32 d) { return Over(p, d, true); });
}
void e3dComposeAlpha32MMX(E3DImageDevice*, u32 count, const u8* work, u8* target, u8*) {
    using namespace compose_stages;
    OverPacked<2>(count, work, target, 256);
}
void e3dComposeAlpha32SSE(E3DImageDevice*, u32 count, const u8* work, u8* target, u8*) {
    using namespace compose_stages;
    OverPacked<4>(count, work, target, 256);
}
void e3dComposeFade32(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8*) {
    using namespace compose_stages;
    const TablePass pass{PassTable(dev)};
    ForEachTarget<4>(count, work, target, [&](u32 p, u32 d) { return Fade(p, d, true, pass); });
}
void e3dComposeFade32SSE(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8*) {
    using namespace compose_stages;
    OverPacked<4>(count, work, target, 256 - Transparency(dev));
}
void e3dComposeDepth32(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8* depth) {
    using namespace compose_stages;
    DepthCompose<4>(dev, count, work, target, depth, TablePass{PassTable(dev)});
}
void e3dComposeDepth32SSE(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8* depth) {
    using namespace compose_stages;
    // Passes 256, so the device's transparency plays no part here; e3dComposeFadeDepth32SSE is the
    // form that applies it.
    DepthPacked(dev, count, work, target, depth, 256);
}
void e3dComposeFadeDepth32SSE(E3DImageDevice* dev, u32 count, const u8* work, u8* target,
                              u8* depth) {
    using namespace compose_stages;
    DepthPacked(dev, count, work, target, depth, 256 - Transparency(dev));
}

}  // extern "C"
