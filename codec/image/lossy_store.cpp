// The lossy line writers: converted pixels (4 bytes each for colour, 1 for
// grey) from the second work-image half to the destination's layout.
#include <emmintrin.h>

#include <cstring>

#include "codec/image/lossy_kernels.h"

namespace TAVIK {

namespace {

// The pitch is signed, so a negative one writes the lines upwards from `to`. Only `width` bytes of
// a line are touched; any padding after them keeps its content.
void StoreBytes(u8* to, std::ptrdiff_t pitch, const u8* from, std::size_t stride, u32 width,
                u32 lines) {
    for (u32 y = 0; y < lines; ++y)
        std::memcpy(to + y * pitch, from + y * stride, width);
}

// The fourth source byte is dropped. Working byte by byte keeps the last pixel from writing past 3
// * width bytes.
template <bool Reverse>
void Store24(u8* to, std::ptrdiff_t pitch, const u8* from, std::size_t stride, u32 width,
             u32 lines) {
    for (u32 y = 0; y < lines; ++y) {
        u8* d = to + y * pitch;
        const u8* s = from + y * stride;
        for (u32 x = 0; x < width; ++x, d += 3, s += 4) {
            d[0] = s[Reverse ? 2 : 0];
            d[1] = s[1];
            d[2] = s[Reverse ? 0 : 2];
        }
    }
}

// Four bytes a pixel: bytes 0 and 2 exchanged or not, byte 3 kept or 0xFF.
template <bool Reverse, bool Opaque>
void Store32(u8* to, std::ptrdiff_t pitch, const u8* from, std::size_t stride, u32 width,
             u32 lines) {
    // When byte 3 is to be kept this is zero, so the OR below changes nothing and both cases share
    // one path.
    const __m128i opaque = _mm_set1_epi32(Opaque ? static_cast<int>(0xFF000000u) : 0);
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (u32 y = 0; y < lines; ++y) {
        u8* d = to + y * pitch;
        const u8* s = from + y * stride;
        u32 x = 0;
        // A pass stores 16 bytes whole, so it runs only while four pixels remain. A width of 7
        // takes one pass here and leaves three pixels to the loop below.
        for (; x + 4 <= width; x += 4) {
            __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
            if (Reverse) {
                // Bytes 1 and 3 stay while bytes 0 and 2 trade places: 0x44332211 gives
                // 0x44002200, 0x33 and 0x00110000, which combine to 0x44112233.
                p = _mm_or_si128(_mm_and_si128(p, keep),
                                 _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low),
                                              _mm_slli_epi32(_mm_and_si128(p, low), 16)));
            }
            p = _mm_or_si128(p, opaque);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), p);
        }
        for (; x < width; ++x) {
            const u8* sp = s + 4 * x;
            u8* dp = d + 4 * x;
            dp[0] = sp[Reverse ? 2 : 0];
            dp[1] = sp[1];
            dp[2] = sp[Reverse ? 0 : 2];
            dp[3] = Opaque ? 0xFF : sp[3];
        }
    }
}

}  // namespace

// The format matters only at depths 24 and 32, and its alpha flag only at 32, where a format
// without alpha gets 0xFF in byte 3. Other depths, 16 among them, yield null, so the caller must
// test the result before calling it. The third argument is ignored.
ZGLImageDecoder::StoreFunction ZGLImageDecoder::GetStoreFunction(u32 format, u32 depth, u32) {
    const bool reversed = (format & formatTypeMask) == formatBGR;
    const bool alpha = (format & formatFlagAlpha) != 0;
    switch (depth) {
        case 8:
            return StoreBytes;
        case 24:
            return reversed ? Store24<true> : Store24<false>;
        case 32:
            if (reversed)
                return alpha ? Store32<true, false> : Store32<true, true>;
            return alpha ? Store32<false, false> : Store32<false, true>;
        default:
            return nullptr;
    }
}

}  // namespace TAVIK
