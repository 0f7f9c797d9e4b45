// Direct kernels: untransformed coverage images drawn through the colour
// table, and plain copies, each a whole transfer of its own.
#include <cstring>

#include "pixel/image_buffer.h"
#include "raster/transfer/transfer_lanes.h"
#include "raster/transfer/transfer_pixels.h"
#include "raster/transfer/transfer_stages.h"

namespace direct_kernels {
using namespace e3d_transfer;

namespace {

// Runs `pixel(entry, target address)` for every non-zero coverage byte.
template <class F>
i32 CoverageRows(E3DImageDevice* d, F pixel) {
    // The source holds one coverage byte per pixel and sets the size of the loop, so the target
    // must be at least as wide and as high. Row offsets are computed in 64 bits so that row times
    // pitch cannot overflow.
    const E3DImageDescriptor& s = d->sourceView;
    const E3DImageDescriptor& t = d->targetView;
    const i64 step = t.depth >> 3;
    for (i32 y = 0; y < s.height; ++y) {
        const u8* src = s.pixels + i64{y} * s.pitch;
        u8* dst = t.pixels + i64{y} * t.pitch;
        for (i32 x = 0; x < s.width; ++x) {
            const u8 i = src[x];
            if (i != 0)
                pixel(d->gradientTable[i], dst + x * step);
        }
    }
    return 0;
}

void AddColour(u32 e, u8* at) {
    for (int k = 0; k < 3; ++k)
        at[k] = static_cast<u8>(Saturate(at[k] + static_cast<i32>(ByteOf(e, k))));
}

bool BothAmong24And32(u32 a, u32 b) {
    return (a == 24 || a == 32) && (b == 24 || b == 32);
}

// The SSE coverage kernels: two source bytes per step, combined by `pair`
// when both are covered, one by one by `single` otherwise (a pixel of
// coverage 0 stays as it is), an odd last pixel by `single`.
template <class Pair, class Single>
i32 CoveragePairs(E3DImageDevice* d, Pair pair, Single single) {
    const E3DImageDescriptor& s = d->sourceView;
    const E3DImageDescriptor& t = d->targetView;
    for (i32 y = 0; y < s.height; ++y) {
        const u8* src = s.pixels + i64{y} * s.pitch;
        // Target addresses step by a fixed 4 bytes, unlike in CoverageRows, so these kernels need
        // a 32-bit target.
        u8* dst = t.pixels + i64{y} * t.pitch;
        i32 x = 0;
        for (; x + 2 <= s.width; x += 2) {
            // `pair` has no test for coverage, so a half-covered pair sent through it would draw
            // table entry 0 over the uncovered pixel.
            if (src[x] == 0 || src[x + 1] == 0) {
                // Coverage 0 leaves its pixel as it is.
                for (i32 k = x; k < x + 2; ++k)
                    if (src[k] != 0)
                        single(d->gradientTable[src[k]], dst + 4 * k);
                continue;
            }
            const __m128i e = _mm_unpacklo_epi32(
                _mm_cvtsi32_si128(static_cast<int>(d->gradientTable[src[x]])),
                _mm_cvtsi32_si128(static_cast<int>(d->gradientTable[src[x + 1]])));
            Store2(dst + 4 * x, pair(e, Load2(dst + 4 * x)));
        }
        if (x < s.width && src[x] != 0)
            single(d->gradientTable[src[x]], dst + 4 * x);
    }
    return 0;
}

void OverAllBytes(u32 e, u8* at) {
    // Uses the same truncating formula as the vector pair in e3dCoverageOverSSE, so a pixel's
    // result does not depend on whether its neighbour is covered. With entry alpha 128, a target
    // byte of 200 keeps 200 x 127 >> 8 = 99.
    const u32 keep = 255 - ByteOf(e, 3);
    for (int k = 0; k < 4; ++k)
        at[k] = static_cast<u8>(Saturate(static_cast<i32>(((at[k] * keep) >> 8) + ByteOf(e, k))));
}

}  // namespace
}  // namespace direct_kernels

extern "C" {

i32 e3dCoverageAdd(E3DImageDevice* d) {
    using namespace direct_kernels;
    return CoverageRows(d, AddColour);
}

i32 e3dCoverageAddSSE(E3DImageDevice* d) {
    using namespace direct_kernels;
    // Clears the entry's alpha before the add, so the target's alpha stays as it is, just as in
    // AddColour.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    return CoveragePairs(
        d, [&](__m128i e, __m128i t) { return _mm_adds_epu8(t, _mm_and_si128(e, colour)); },
        AddColour);
}

i32 e3dCoverageOver(E3DImageDevice* d) {
    using namespace direct_kernels;
    return CoverageRows(d, [](u32 e, u8* at) {
        const u32 keep = 255 - ByteOf(e, 3);
        // Byte 0 is rounded with a smaller bias than bytes 1 and 2. With keep = 255 and a target
        // of 200, byte 0 keeps 51127 >> 8 = 199 and the others 51255 >> 8 = 200, so one shared
        // bias would change the output.
        const u32 bias[3] = {127, 255, 255};
        for (int k = 0; k < 3; ++k)
            at[k] = static_cast<u8>(
                Saturate(static_cast<i32>(((at[k] * keep + bias[k]) >> 8) + ByteOf(e, k))));
    });
}

i32 e3dCoverageOverAlpha(E3DImageDevice* d) {
    using namespace direct_kernels;
    return CoverageRows(d, [](u32 e, u8* at) {
        // Here the weight counts from 256, so entry alpha 0 keeps a target byte exactly: (200 x
        // 256 + 128) >> 8 = 200. The fourth byte is written too, so the target needs four bytes
        // per pixel.
        const u32 w = 256 - ByteOf(e, 3);
        for (int k = 0; k < 3; ++k)
            at[k] = static_cast<u8>(
                Saturate(static_cast<i32>(((at[k] * w + 128) >> 8) + ByteOf(e, k))));
        at[3] = static_cast<u8>(255 - (((255 - at[3]) * w) >> 8));
    });
}

i32 e3dCoverageOverSSE(E3DImageDevice* d) {
    using namespace direct_kernels;
    // (d x (255 - a)) >> 8 on every byte, plus the entry, saturated.
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    return CoveragePairs(
        d,
        [&](__m128i e, __m128i t) {
            const __m128i e16 = _mm_unpacklo_epi8(e, zero);
            const __m128i keep = _mm_sub_epi16(full, AlphaWords(e16));
            const __m128i kept =
                _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), keep), 8);
            // The sum can exceed 255 but stays well within a signed word, and the unsigned pack
            // clamps it. The zero upper half is filler, as two pixels occupy the lower half.
            return _mm_packus_epi16(_mm_add_epi16(kept, e16), zero);
        },
        OverAllBytes);
}

i32 e3dCopyImageSSE(E3DImageDevice* d) {
    const E3DImageDescriptor& s = d->sourceView;
    const E3DImageDescriptor& t = d->targetView;
    // The length comes from the source depth and the bytes are not converted, so both images need
    // the same pixel size.
    const std::size_t bytes = static_cast<std::size_t>(s.width) * (s.depth >> 3);
    const bool setAlpha =
        t.depth == 32 && (t.format & formatFlagAlpha) != 0 && (s.format & formatFlagAlpha) == 0;
    for (i32 y = 0; y < s.height; ++y) {
        const u8* src = s.pixels + i64{y} * s.pitch;
        u8* dst = t.pixels + i64{y} * t.pitch;
        std::memmove(dst, src, bytes);
        // The source does not declare its fourth byte as alpha but the target does, so the copied
        // value is replaced by opaque. This has to follow the copy, which would otherwise
        // overwrite it.
        if (setAlpha)
            for (std::size_t x = 0; x + 4 <= bytes; x += 4)
                dst[x + 3] = 0xFF;
    }
    return 0;
}

}  // extern "C"

i32 e3dCopyImage(E3DImageDevice* d) {
    using namespace direct_kernels;
    const E3DImageDescriptor& s = d->sourceView;
    const E3DImageDescriptor& t = d->targetView;
    // Images of 24 or 32 bits with equal depth but different formats take the pixel loop, because
    // alpha may have to be filled in. Other equal depths are copied as bytes whatever their
    // formats are.
    const bool bytewise =
        s.depth == t.depth && (s.format == t.format || !BothAmong24And32(s.depth, t.depth));
    const std::size_t rowBytes = static_cast<std::size_t>(s.width) * s.depth / 8;
    const bool sourceAlpha = (s.format & formatFlagAlpha) != 0;
    for (i32 y = 0; y < s.height; ++y) {
        const u8* src = s.pixels + i64{y} * s.pitch;
        u8* dst = t.pixels + i64{y} * t.pitch;
        if (bytewise) {
            std::memmove(dst, src, rowBytes);
            continue;
        }
        for (i32 x = 0; x < s.width; ++x) {
            u32 p;
            // A source without alpha gets 255 in the top byte and so arrives opaque in a 32-bit
            // target. The loop reads a depth other than 24 as 32 bits.
            if (s.depth == 24)
                p = Load24(src + 3 * x) | 0xFF000000u;
            else
                p = sourceAlpha ? Load32(src + 4 * x) : Load32(src + 4 * x) | 0xFF000000u;
            if (t.depth == 24)
                Store24(dst + 3 * x, p);
            else
                Store32(dst + 4 * x, p);
        }
    }
    return 0;
}
