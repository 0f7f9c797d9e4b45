// Doubling and halving the size of an image.
#include <emmintrin.h>

#include "pixel/image_buffer.h"
#include "raster/image_ops/image_access.h"
#include "raster/image_ops/image_operations.h"

namespace image_resize {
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

// Source pixels 4i .. 4i + 3 doubled: each followed by itself or (blend) by
// its average with the next one.
struct DoubledQuad {
    __m128i low, high;
};
DoubledQuad DoubleQuad(const u8* s, bool blend) {
    const __m128i v = Load128(s);
    const __m128i between = blend ? _mm_avg_epu8(v, Load128(s + 4)) : v;
    return {_mm_unpacklo_epi32(v, between), _mm_unpackhi_epi32(v, between)};
}

// Pixel x of a source row's doubled row.
u32 DoubledPixel(const u8* s, i64 sourceWidth, i64 x, bool blend) {
    const i64 sx = x / 2;
    const u32 v = Load(s + 4 * sx, 4);
    if (x % 2 == 1 && blend && sx + 1 < sourceWidth)
        return RoundedAverage(v, Load(s + 4 * sx + 4, 4));
    return v;
}

// An even destination row of a 32-bit doubling from source row s, and the
// odd row below it (when there is one): the average of the doubled rows of
// s and next, or a copy of the even row where there is no next. Both come
// from the source rows, so the even rows are never read back.
void DoubleRows32(const u8* s, const u8* next, i64 sourceWidth, u8* even, u8* odd, i64 width,
                  bool blend) {
    i64 i = 0;
    // Pixel 4 past the quad is read for the blend; destination pixel
    // 2i + 7 < width holds while i + 5 <= sourceWidth.
    for (; i + 5 <= sourceWidth; i += 4) {
        const DoubledQuad a = DoubleQuad(s + 4 * i, blend);
        Store128(even + 8 * i, a.low);
        Store128(even + 8 * i + 16, a.high);
        if (next != nullptr) {
            const DoubledQuad b = DoubleQuad(next + 4 * i, blend);
            Store128(odd + 8 * i, _mm_avg_epu8(a.low, b.low));
            Store128(odd + 8 * i + 16, _mm_avg_epu8(a.high, b.high));
        }
    }
    for (i64 x = 2 * i; x < width; ++x) {
        const u32 v = DoubledPixel(s, sourceWidth, x, blend);
        Store(even + 4 * x, v, 4);
        if (next != nullptr)
            Store(odd + 4 * x, RoundedAverage(v, DoubledPixel(next, sourceWidth, x, blend)), 4);
    }
    if (odd != nullptr && next == nullptr)
        std::memcpy(odd, even, static_cast<std::size_t>(width * 4));
}

// A 32-bit halving row: the 2 x 2 block averages (sum >> 2 per channel) or
// the top-left pixels.
void HalveRow32(const u8* top, const u8* bottom, u8* d, i64 width, bool average) {
    i64 x = 0;
    if (average) {
        const __m128i zero = _mm_setzero_si128();
        // Column sums of pixels 2j and 2j + 1 in 16-bit lanes, low and high.
        auto columns = [&](const u8* t, const u8* b, __m128i& low, __m128i& high) {
            const __m128i tv = Load128(t), bv = Load128(b);
            low = _mm_add_epi16(_mm_unpacklo_epi8(tv, zero), _mm_unpacklo_epi8(bv, zero));
            high = _mm_add_epi16(_mm_unpackhi_epi8(tv, zero), _mm_unpackhi_epi8(bv, zero));
        };
        // Four blocks a step: the left columns of two blocks meet their
        // right columns by 64-bit unpacks.
        for (; x + 4 <= width; x += 4) {
            __m128i l0, h0, l1, h1;
            columns(top + 8 * x, bottom + 8 * x, l0, h0);
            columns(top + 8 * x + 16, bottom + 8 * x + 16, l1, h1);
            const __m128i s0 =
                _mm_add_epi16(_mm_unpacklo_epi64(l0, h0), _mm_unpackhi_epi64(l0, h0));
            const __m128i s1 =
                _mm_add_epi16(_mm_unpacklo_epi64(l1, h1), _mm_unpackhi_epi64(l1, h1));
            Store128(d + 4 * x, _mm_packus_epi16(_mm_srli_epi16(s0, 2), _mm_srli_epi16(s1, 2)));
        }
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
}  // namespace image_resize

i32 e3dEnlargeImageDouble(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    using namespace image_resize;
    if (!Usable(dst) || !Usable(src) || dst->depth != src->depth || !ScalableDepth(dst->depth) ||
        dst->width < 0 || dst->height < 0 || src->width != (dst->width + 1) / 2 ||
        src->height != (dst->height + 1) / 2)
        return 3;
    const u32 bytes = dst->depth / 8;
    const bool blend = dst->depth == 32 && HasFeature(NBX_CPU_SSE);
    const i64 width = Width(dst), height = Height(dst);
    // Each even row from its source row; each odd row from the two source
    // rows around it (or a copy of the row above).
    for (i64 y = 0; y < height && bytes == 4; y += 2) {
        const u8* next = blend && y + 2 < height ? Row(src, y / 2 + 1) : nullptr;
        DoubleRows32(Row(src, y / 2), next, Width(src), Row(dst, y),
                     y + 1 < height ? Row(dst, y + 1) : nullptr, width, blend);
    }
    for (i64 y = 0; y < height && bytes != 4; y += 2) {
        const u8* s = Row(src, y / 2);
        u8* d = Row(dst, y);
        for (i64 x = 0; x < width; ++x)
            Store(d + x * bytes, Load(s + (x / 2) * bytes, bytes), bytes);
        if (y + 1 < height)
            std::memcpy(Row(dst, y + 1), d, static_cast<std::size_t>(width * bytes));
    }
    return 0;
}

i32 e3dReduceImageHalf(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    using namespace image_resize;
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
