// Doubling and halving the size of an image.
#include <emmintrin.h>

#include "pixel/image_buffer.h"
#include "raster/image_ops/image_access.h"
#include "raster/image_ops/image_operations.h"

using namespace e3d_image;

namespace {

bool ScalableDepth(u32 depth) {
    return depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Per channel (a + b + 1) >> 1 of two 32-bit pixels.
u32 RoundedAverage(u32 a, u32 b) {
    return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

__m128i Load128(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void Store128(u8* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// An even destination row of a 32-bit doubling: source pixels, each
// followed by itself or (blend) by its average with the next one.
void DoubleRow32(const u8* s, i64 sourceWidth, u8* d, i64 width, bool blend) {
    i64 i = 0;
    for (; i + 5 <= sourceWidth; i += 4) {
        const __m128i v = Load128(s + 4 * i);
        const __m128i between = blend ? _mm_avg_epu8(v, Load128(s + 4 * i + 4)) : v;
        Store128(d + 8 * i, _mm_unpacklo_epi32(v, between));
        Store128(d + 8 * i + 16, _mm_unpackhi_epi32(v, between));
    }
    for (i64 x = 2 * i; x < width; ++x) {
        const i64 sx = x / 2;
        u32 v = Load(s + 4 * sx, 4);
        if (x % 2 == 1 && blend && sx + 1 < sourceWidth)
            v = RoundedAverage(v, Load(s + 4 * sx + 4, 4));
        Store(d + 4 * x, v, 4);
    }
}

// A 32-bit halving row: the 2 x 2 block averages (sum >> 2 per channel) or
// the top-left pixels.
void HalveRow32(const u8* top, const u8* bottom, u8* d, i64 width, bool average) {
    i64 x = 0;
    if (average) {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 2 <= width; x += 2) {
            const __m128i t = Load128(top + 8 * x), b = Load128(bottom + 8 * x);
            // Pixels 0 and 1 of each block in the low half, 2 and 3 high.
            const __m128i lo =
                _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i hi =
                _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
            const __m128i sumLo = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
            const __m128i sumHi = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
            const __m128i sums = _mm_srli_epi16(_mm_unpacklo_epi64(sumLo, sumHi), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 4 * x), _mm_packus_epi16(sums, zero));
        }
    }
    for (; x < width; ++x) {
        u32 v = Load(top + 8 * x, 4);
        if (average) {
            const u32 p[4] = {v, Load(top + 8 * x + 4, 4), Load(bottom + 8 * x, 4),
                              Load(bottom + 8 * x + 4, 4)};
            v = 0;
            for (int k = 0; k < 4; ++k)
                v |= ((Channel(p[0], k) + Channel(p[1], k) + Channel(p[2], k) + Channel(p[3], k)) >>
                      2)
                     << (8 * k);
        }
        Store(d + 4 * x, v, 4);
    }
}

}  // namespace

i32 e3dEnlargeImageDouble(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    if (!Usable(dst) || !Usable(src) || dst->depth != src->depth || !ScalableDepth(dst->depth) ||
        dst->width < 0 || dst->height < 0 || src->width != (dst->width + 1) / 2 ||
        src->height != (dst->height + 1) / 2)
        return 3;
    const u32 bytes = dst->depth / 8;
    const bool blend = dst->depth == 32 && HasFeature(NBX_CPU_SSE);
    const i64 width = Width(dst), height = Height(dst);
    // Even rows from the source row, odd rows from the rows around them.
    for (i64 y = 0; y < height && bytes == 4; y += 2)
        DoubleRow32(Row(src, y / 2), Width(src), Row(dst, y), width, blend);
    for (i64 y = 0; y < height && bytes != 4; y += 2) {
        const u8* s = Row(src, y / 2);
        u8* d = Row(dst, y);
        for (i64 x = 0; x < width; ++x) {
            const i64 sx = x / 2;
            u32 v = Load(s + sx * bytes, bytes);
            if (x % 2 == 1 && blend && sx + 1 < Width(src))
                v = RoundedAverage(v, Load(s + (sx + 1) * bytes, 4));
            Store(d + x * bytes, v, bytes);
        }
    }
    for (i64 y = 1; y < height; y += 2) {
        const u8* above = Row(dst, y - 1);
        u8* d = Row(dst, y);
        if (!blend || y + 1 >= height) {
            std::memcpy(d, above, static_cast<std::size_t>(width * bytes));
            continue;
        }
        const u8* below = Row(dst, y + 1);
        i64 x = 0;
        for (; x + 4 <= width; x += 4)
            Store128(d + 4 * x, _mm_avg_epu8(Load128(above + 4 * x), Load128(below + 4 * x)));
        for (; x < width; ++x)
            Store(d + 4 * x, RoundedAverage(Load(above + 4 * x, 4), Load(below + 4 * x, 4)), 4);
    }
    return 0;
}

i32 e3dReduceImageHalf(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    if (!Usable(dst) || !Usable(src) || dst->depth != src->depth || !ScalableDepth(dst->depth) ||
        src->width < 0 || src->height < 0 || dst->width != src->width / 2 ||
        dst->height != src->height / 2)
        return 3;
    const u32 bytes = dst->depth / 8;
    const bool average = dst->depth == 32 && src->format != formatZ && HasFeature(NBX_CPU_SSE);
    if (bytes == 4) {
        for (i64 y = 0; y < Height(dst); ++y)
            HalveRow32(Row(src, 2 * y), Row(src, 2 * y + 1), Row(dst, y), Width(dst), average);
        return 0;
    }
    for (i64 y = 0; y < Height(dst); ++y)
        for (i64 x = 0; x < Width(dst); ++x) {
            const u8* top = At(src, 2 * x, 2 * y);
            u32 v = Load(top, bytes);
            if (average) {
                const u8* bottom = At(src, 2 * x, 2 * y + 1);
                const u32 p[4] = {v, Load(top + 4, 4), Load(bottom, 4), Load(bottom + 4, 4)};
                v = 0;
                for (int k = 0; k < 4; ++k)
                    v |= ((Channel(p[0], k) + Channel(p[1], k) + Channel(p[2], k) +
                           Channel(p[3], k)) >>
                          2)
                         << (8 * k);
            }
            Store(At(dst, x, y), v, bytes);
        }
    return 0;
}
