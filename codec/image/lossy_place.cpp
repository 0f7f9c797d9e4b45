// Block placement into the first work-image half: each 8-pixel group of a
// line holds one run of 8 samples per plane.
#include <emmintrin.h>

#include "codec/image/lossy_kernels.h"

namespace TAVIK::lossy {

// Within a line, each block column takes groupStride runs of 8 bytes, one run per plane. With
// groupStride 4, bx 2 and plane 1 the block starts at byte (2 * 4 + 1) * 8 = 72 of its lines.
void PlaceBlock(const i16* block, u8* first, std::size_t stride, u32 groupStride, i32 bx, i32 by,
                u32 plane, bool isSigned) {
    // This must come before the casts below, which would turn a negative position into a huge
    // offset. There is no upper check, so the caller keeps bx and by inside the buffer.
    if (bx < 0 || by < 0)
        return;
    u8* to = first + static_cast<std::size_t>(by) * 8 * stride +
             (static_cast<std::size_t>(bx) * groupStride + plane) * 8;
    for (u32 y = 0; y < 8; ++y, to += stride) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
        // The row fills both halves of the pack, and only the low 8 bytes are stored. A value of
        // 300 becomes 255, or 127 when signed; -5 becomes 0, or stays -5.
        const __m128i packed = isSigned ? _mm_packs_epi16(row, row) : _mm_packus_epi16(row, row);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
    }
}

void PlaceHalfBlock(const i16* block, u8* first, std::size_t stride, u32 groupStride, i32 bx,
                    i32 by, u32 plane) {
    // Each sample, clamped to -128..127, covers a 2 x 2 square.
    u8 samples[64];
    for (u32 y = 0; y < 8; ++y) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + 8 * y), _mm_packs_epi16(row, row));
    }
    for (i32 qr = 0; qr < 2; ++qr) {
        for (i32 qc = 0; qc < 2; ++qc) {
            // Each quarter is tested on its own: with bx = -1 the left quarters are dropped and
            // the right ones still land in column 0.
            if (bx + qc < 0 || by + qr < 0)
                continue;
            u8* to = first + static_cast<std::size_t>(by + qr) * 8 * stride +
                     (static_cast<std::size_t>(bx + qc) * groupStride + plane) * 8;
            for (u32 y = 0; y < 8; ++y, to += stride) {
                // qr and qc choose a 4 x 4 corner of the samples. For qr = qc = 1 and y = 5 the
                // run starts at (4 + 2) * 8 + 4 = 52, and x = 7 reads sample 55.
                const u8* from = samples + (qr * 4 + y / 2) * 8 + qc * 4;
                for (u32 x = 0; x < 8; ++x)
                    to[x] = from[x / 2];
            }
        }
    }
}

}  // namespace TAVIK::lossy
