// Copying, averaging, linear-light blending and differences of images.
#include <emmintrin.h>

#include <cstdlib>

#include "pixel/image_buffer.h"
#include "raster/image_ops/image_access.h"
#include "raster/image_ops/image_operations.h"

// Walks pairs or triples of equally sized 24- or 32-bit images row by row and writes the result,
// or returns a sum for the difference. Sizes and depths are checked before any pixel is touched,
// and unsuitable input is reported by the return value. Where the depths differ, the work narrows
// to the three colour bytes. Copying and blending accept a source without pixels and treat it as
// all zeros.
i32 e3dCopyImage(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    using namespace e3d_image;
    if (dst == nullptr || src == nullptr || !Usable(dst) || !SameSize(dst, src) ||
        !Depth24Or32(dst) || !Depth24Or32(src))
        return 1;
    const u32 db = dst->depth / 8, sb = src->depth / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(Width(dst) * db);
    for (i64 y = 0; y < Height(dst); ++y) {
        u8* d = Row(dst, y);
        if (src->pixels == nullptr) {
            std::memset(d, 0, rowBytes);
            continue;
        }
        const u8* s = Row(src, y);
        if (db == sb) {
            std::memcpy(d, s, rowBytes);
            continue;
        }
        // Only the three colour bytes are copied between unlike depths, so a 32-bit destination
        // keeps the fourth byte it had.
        for (i64 x = 0; x < Width(dst); ++x)
            std::memcpy(d + x * db, s + x * sb, 3);
    }
    return 0;
}

i32 e3dAverageImages(const E3DImageDescriptor* dst, const E3DImageDescriptor* a,
                     const E3DImageDescriptor* b) {
    using namespace e3d_image;
    if (!Usable(dst) || !Usable(a) || !Usable(b) || !SameSize(dst, a) || !SameSize(dst, b) ||
        !Depth24Or32(dst) || !Depth24Or32(a) || !Depth24Or32(b))
        return 1;
    // Whole words can be averaged only if all three images are 32-bit; this path averages the
    // fourth byte as well.
    const bool words = dst->depth == 32 && a->depth == 32 && b->depth == 32;
    if (words) {
        // floor((p + q) / 2) per byte: the rounded-up average less the
        // bit both halves dropped.
        const __m128i one = _mm_set1_epi8(1);
        for (i64 y = 0; y < Height(dst); ++y) {
            const u8* p = Row(a, y);
            const u8* q = Row(b, y);
            u8* d = Row(dst, y);
            i64 x = 0;
            // Stops before a group of four would pass the row's end; the loop after it finishes
            // the remaining pixels.
            for (; x + 4 <= Width(dst); x += 4) {
                const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * x));
                // For 5 and 8 the rounded average is 7 and the lowest bits differ, so 1 is taken
                // off to give 6.
                const __m128i floor =
                    _mm_sub_epi8(_mm_avg_epu8(u, v), _mm_and_si128(_mm_xor_si128(u, v), one));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), floor);
            }
            for (; x < Width(dst); ++x) {
                // The same floor without vector instructions. The mask removes bits shifted in
                // from the neighbouring byte, and the last term restores the half lost twice when
                // both are odd: 5 and 7 give 2 + 3 + 1 = 6.
                const u32 u = Load(p + 4 * x, 4), v = Load(q + 4 * x, 4);
                Store(d + 4 * x,
                      ((u >> 1) & 0x7F7F7F7Fu) + ((v >> 1) & 0x7F7F7F7Fu) + (u & v & 0x01010101u),
                      4);
            }
        }
        return 0;
    }
    for (i64 y = 0; y < Height(dst); ++y)
        for (i64 x = 0; x < Width(dst); ++x) {
            const u32 p = Load(At(a, x, y), a->depth / 8), q = Load(At(b, x, y), b->depth / 8);
            u8* d = At(dst, x, y);
            if (words) {
                Store(d,
                      ((p >> 1) & 0x7F7F7F7Fu) + ((q >> 1) & 0x7F7F7F7Fu) + (p & q & 0x01010101u),
                      4);
                continue;
            }
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<u8>((Channel(p, k) + Channel(q, k)) >> 1);
        }
    return 0;
}

// The destination acts as the blend layer and is overwritten with the result, so the call cannot
// be repeated without changing the picture.
i32 e3dBlendLinearLight(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    using namespace e3d_image;
    if (!Usable(dst) || src == nullptr || !SameSize(dst, src) || !Depth24Or32(dst) ||
        !Depth24Or32(src))
        return 1;
    const int channels = dst->depth == 32 && src->depth == 32 ? 4 : 3;
    for (i64 y = 0; y < Height(dst); ++y)
        for (i64 x = 0; x < Width(dst); ++x) {
            u8* d = At(dst, x, y);
            const u8* s = src->pixels != nullptr ? At(src, x, y) : nullptr;
            for (int k = 0; k < channels; ++k) {
                // A destination of 128 leaves the source as it is. At 200 it adds 144, so a source
                // of 100 becomes 244; at 64 it subtracts 128 and the result is held at 0.
                const int light = 2 * (d[k] - 128);
                d[k] = static_cast<u8>(std::clamp(s != nullptr ? s[k] + light : light, 0, 255));
            }
        }
    return 0;
}

u32 e3dSumOfDifferences(const E3DImageDescriptor* a, const E3DImageDescriptor* b) {
    using namespace e3d_image;
    // This value stands for input that cannot be compared, not for a measured difference.
    if (!Usable(a) || !Usable(b) || !SameSize(a, b) || !Depth24Or32(a) || !Depth24Or32(b))
        return 0x7FFFFFFF;
    // Only the first image decides whether alpha counts, so swapping the arguments can change the
    // sum. A 24-bit second image is taken as opaque, with 255.
    const bool alpha = a->depth == 32 && (a->format & formatFlagAlpha) != 0;
    u64 sum = 0;
    for (i64 y = 0; y < Height(a); ++y)
        for (i64 x = 0; x < Width(a); ++x) {
            const u8* p = At(a, x, y);
            const u8* q = At(b, x, y);
            for (int k = 0; k < 3; ++k)
                sum += static_cast<u64>(std::abs(p[k] - q[k]));
            if (alpha)
                sum += static_cast<u64>(std::abs(p[3] - (b->depth == 32 ? q[3] : 255)));
        }
    // The sum is gathered in 64 bits and held at the largest u32, so a huge difference cannot wrap
    // round to a small one.
    return static_cast<u32>(std::min<u64>(sum, 0xFFFFFFFFu));
}
