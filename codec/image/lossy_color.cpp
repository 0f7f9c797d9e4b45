// Colour conversion of the first work-image half into pixels: luminance and
// two colour differences (and alpha) to blue, green, red (and alpha), in
// 16-bit lanes with results saturated to 0..255.
#include <emmintrin.h>

#include <cstring>

#include "codec/image/lossy_kernels.h"

namespace TAVIK::lossy {

namespace {

// Reads exactly eight bytes and pairs each with a zero high byte, giving lanes of 0 to 255.
inline __m128i LoadUnsigned(const u8* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

inline __m128i LoadSigned(const u8* p) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    // The byte goes into the high half of its lane and the arithmetic shift brings it down with
    // its sign: 0xF0 becomes 0xF000, then -16.
    return _mm_srai_epi16(_mm_unpacklo_epi8(_mm_setzero_si128(), bytes), 8);
}

inline __m128i Times(__m128i v, short k) {
    return _mm_mullo_epi16(v, _mm_set1_epi16(k));
}

// Eight pixels of a key frame.
void KeyGroup(const u8* group, u8* out, bool alpha) {
    // A group is 32 bytes: eight luminance samples, eight of each colour difference, then eight of
    // alpha. Luminance is unsigned in a key frame, the colour differences are signed.
    const __m128i y = LoadUnsigned(group);
    const __m128i u = LoadSigned(group + 8);
    const __m128i v = LoadSigned(group + 16);
    // In whole numbers, blue is y + 7u/4, green y - (3u + 6v)/8 and red y + 3v/2, with the shifts
    // rounding down. For y 100, u 20 and v 10 this gives 135, 85 and 115.
    const __m128i b = _mm_add_epi16(y, _mm_srai_epi16(Times(u, 7), 2));
    const __m128i g = _mm_sub_epi16(y, _mm_srai_epi16(_mm_add_epi16(Times(u, 3), Times(v, 6)), 3));
    const __m128i r = _mm_add_epi16(y, _mm_srai_epi16(Times(v, 3), 1));
    const __m128i a = alpha ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(group + 24))
                            : _mm_set1_epi8(static_cast<char>(0xFF));
    // Packing saturates each lane, so 300 becomes 255 and -20 becomes 0. Interleaving bytes and
    // then 16-bit pairs gives the pixel order blue, green, red, alpha.
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
}

// Eight pixels of a difference frame, added to the prediction in `out`.
void DifferenceGroup(const u8* group, u8* out, bool alpha) {
    // Difference samples count in steps of two, so the factors are twice those of KeyGroup.
    // Doubling before the shift keeps a bit: u = 1 adds 14 >> 2 = 3 to blue, where doubling 7 >> 2
    // would add 2.
    const __m128i y2 = _mm_slli_epi16(LoadSigned(group), 1);
    const __m128i u = LoadSigned(group + 8);
    const __m128i v = LoadSigned(group + 16);
    const __m128i db = _mm_add_epi16(y2, _mm_srai_epi16(Times(u, 14), 2));
    const __m128i dg =
        _mm_sub_epi16(y2, _mm_srai_epi16(_mm_add_epi16(Times(u, 6), Times(v, 12)), 3));
    const __m128i dr = _mm_add_epi16(y2, Times(v, 3));
    // Without an alpha plane the added difference is zero, so the prediction's byte 3 passes
    // through unchanged.
    const __m128i da = alpha ? _mm_slli_epi16(LoadSigned(group + 24), 1) : _mm_setzero_si128();

    // Transposes the four colour lanes into pixel order, so that d01 holds blue, green, red and
    // alpha of pixel 0, then of pixel 1, matching the widened prediction.
    const __m128i bgLow = _mm_unpacklo_epi16(db, dg), raLow = _mm_unpacklo_epi16(dr, da);
    const __m128i bgHigh = _mm_unpackhi_epi16(db, dg), raHigh = _mm_unpackhi_epi16(dr, da);
    const __m128i d01 = _mm_unpacklo_epi32(bgLow, raLow), d23 = _mm_unpackhi_epi32(bgLow, raLow);
    const __m128i d45 = _mm_unpacklo_epi32(bgHigh, raHigh);
    const __m128i d67 = _mm_unpackhi_epi32(bgHigh, raHigh);

    const __m128i zero = _mm_setzero_si128();
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 16));
    // The sum is made in 16 bits and saturated once at the end: a prediction of 250 plus 10 gives
    // 255, unlike the wrapping sums of the lossless writers.
    const __m128i lo = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(p0, zero), d01),
                                        _mm_add_epi16(_mm_unpackhi_epi8(p0, zero), d23));
    const __m128i hi = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(p1, zero), d45),
                                        _mm_add_epi16(_mm_unpackhi_epi8(p1, zero), d67));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
}

// Grey: the samples are the pixels; difference frames add twice the value.
void GreyDifferenceGroup(const u8* group, u8* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y2 = _mm_slli_epi16(LoadSigned(group), 1);
    const __m128i p =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
    const __m128i sum = _mm_add_epi16(p, y2);
    // The pack needs two inputs, so the sum is given twice and just the low eight bytes are
    // stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sum, sum));
}

}  // namespace

void ConvertLines(const u8* first, u8* second, std::size_t stride, u32 pixels, u32 lines,
                  u32 channels, bool difference) {
    // Widths round up to whole groups, so both halves must have room for them: 20 pixels make
    // three groups, or 96 bytes a line in colour.
    const u32 groups = (pixels + 7) / 8;
    for (u32 line = 0; line < lines; ++line) {
        const u8* in = first + line * stride;
        u8* out = second + line * stride;
        if (channels < 3) {
            if (!difference) {
                std::memcpy(out, in, groups * 8);
                continue;
            }
            // The output half must already hold the prediction, as this adds to it in place; the
            // same is true of DifferenceGroup below.
            for (u32 g = 0; g < groups; ++g)
                GreyDifferenceGroup(in + 8 * g, out + 8 * g);
            continue;
        }
        // Three-channel frames use 32-byte groups too; their last eight input bytes are simply not
        // read.
        const bool alpha = channels == 4;
        for (u32 g = 0; g < groups; ++g) {
            if (difference)
                DifferenceGroup(in + 32 * g, out + 32 * g, alpha);
            else
                KeyGroup(in + 32 * g, out + 32 * g, alpha);
        }
    }
}

}  // namespace TAVIK::lossy
