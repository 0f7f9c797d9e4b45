/*
 * Turns decoded macroblock rows into image lines, either directly for key frames or as differences
 * added to a motion-compensated prediction. Each line is gathered from the 1024-byte groups into
 * the context's line buffer and converted there in place. The fast drivers then write straight to
 * the output image, while the fallbacks pass through the work image and cope with other pixel
 * sizes. Prediction has to reach the output line before the difference is added, because the
 * addition uses that line as its input. The motion records carry their source pointers from line
 * to line, so the lines of a row must be taken in order.
 */
#include "raster/kernels/movie_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "raster/kernels/kernel_paths.h"

namespace {

// A group is one 16 x 16 macroblock: 16 lines of 64 bytes.
constexpr u32 kGroupBytes = 1024;
constexpr u32 kGroupLineBytes = 64;

// A group has no more than 16 lines, and the last row of a frame may use fewer.
u32 Lines(const MovieDecodeContext& c) {
    return std::min(c.lineCount, 16u);
}

// Rounds up, so a partly used macroblock at the right edge counts: a width of 20 gives 2 groups.
u32 Groups(const MovieDecodeContext& c) {
    return (c.frameWidth + 15) / 16;
}

u8* OutputLine(const MovieDecodeContext& c, u32 line) {
    return c.outputBase + static_cast<std::ptrdiff_t>(line) * c.outputPitch;
}

u8* WorkLine(const MovieDecodeContext& c, u32 line) {
    return c.workBase + static_cast<std::ptrdiff_t>(line) * c.workPitch;
}

// Line `line` of every group of the macroblock row, one after another.
void GatherLine(const MovieDecodeContext& c, u32 line, u8* out) {
    // Whole groups are copied, so the line buffer needs 64 bytes for each group and not just 4 *
    // frameWidth: 128 bytes for a width of 20, of which 80 end up as pixels.
    for (u32 g = 0; g < Groups(c); ++g)
        std::memcpy(out + g * kGroupLineBytes,
                    c.macroBlockRow + g * kGroupBytes + line * kGroupLineBytes, kGroupLineBytes);
}

// Pixel x of a gathered line: its four samples, read plane by plane from
// its group of four (fast forms) or in pixel order.
void SamplesOf(const u8* line, u32 x, bool planar, u8 out[4]) {
    if (!planar) {
        std::memcpy(out, line + 4 * x, 4);
        return;
    }
    // Pixel 6 is the third of the second group, so its samples sit at bytes 18, 22, 26 and 30.
    const u8* group = line + (x / 4) * 16 + x % 4;
    for (u32 p = 0; p < 4; ++p)
        out[p] = group[4 * p];
}

// Sixteen pixels held as four groups of four, plane by plane, converted in
// place into pixel order: each sample widened to 16 bits (no sum leaves
// them), the results saturated as they are packed back to bytes.
void ConvertPlanarSixteen(u8* pixels, bool signedSamples) {
    const __m128i g0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i g1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16));
    const __m128i g2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32));
    const __m128i g3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 48));
    // Transpose the 4 x 4 words: one register per plane, pixels in order.
    const __m128i t0 = _mm_unpacklo_epi32(g0, g1);  // Y0 Y1 U0 U1
    const __m128i t1 = _mm_unpacklo_epi32(g2, g3);  // Y2 Y3 U2 U3
    const __m128i t2 = _mm_unpackhi_epi32(g0, g1);  // V0 V1 A0 A1
    const __m128i t3 = _mm_unpackhi_epi32(g2, g3);  // V2 V3 A2 A3
    const __m128i y = _mm_unpacklo_epi64(t0, t1);
    const __m128i u = _mm_unpackhi_epi64(t0, t1);
    const __m128i v = _mm_unpacklo_epi64(t2, t3);
    const __m128i a = _mm_unpackhi_epi64(t2, t3);
    const __m128i zero = _mm_setzero_si128();
    auto widenSigned = [](__m128i bytes, bool high) {
        // Doubling each byte puts it in the high half of a 16-bit lane, and the arithmetic shift
        // brings it down with its sign: 0x80 becomes 0x8080, then 0xFF80, which is -128.
        const __m128i doubled =
            high ? _mm_unpackhi_epi8(bytes, bytes) : _mm_unpacklo_epi8(bytes, bytes);
        return _mm_srai_epi16(doubled, 8);
    };
    __m128i result[3];  // B, G, R
    __m128i halves[3][2];
    for (int h = 0; h < 2; ++h) {
        const bool high = h == 1;
        const __m128i yy = signedSamples
                               ? widenSigned(y, high)
                               : (high ? _mm_unpackhi_epi8(y, zero) : _mm_unpacklo_epi8(y, zero));
        const __m128i uu = widenSigned(u, high);
        const __m128i vv = widenSigned(v, high);
        // The multiples are built from additions and shifts, and the right shifts are arithmetic,
        // so every rounding matches tavikConvertPixel. The two must stay in step, since
        // ConvertLine uses both on one line.
        const __m128i u3 = _mm_add_epi16(_mm_add_epi16(uu, uu), uu);
        const __m128i v3 = _mm_add_epi16(_mm_add_epi16(vv, vv), vv);
        const __m128i u7 = _mm_sub_epi16(_mm_slli_epi16(uu, 3), uu);
        halves[0][h] = _mm_add_epi16(yy, _mm_srai_epi16(u7, 2));
        halves[1][h] =
            _mm_sub_epi16(yy, _mm_srai_epi16(_mm_add_epi16(u3, _mm_add_epi16(v3, v3)), 3));
        halves[2][h] = _mm_add_epi16(yy, _mm_srai_epi16(v3, 1));
    }
    // Differences saturate to -128..127 and pictures to 0..255, the same limits as the scalar
    // form.
    for (int c = 0; c < 3; ++c)
        result[c] = signedSamples ? _mm_packs_epi16(halves[c][0], halves[c][1])
                                  : _mm_packus_epi16(halves[c][0], halves[c][1]);
    // Interleaving B with G and R with A, then pairing the 16-bit results, gives B, G, R, A for
    // each pixel. A never went through the arithmetic.
    const __m128i bgLow = _mm_unpacklo_epi8(result[0], result[1]);
    const __m128i bgHigh = _mm_unpackhi_epi8(result[0], result[1]);
    const __m128i raLow = _mm_unpacklo_epi8(result[2], a);
    const __m128i raHigh = _mm_unpackhi_epi8(result[2], a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_unpacklo_epi16(bgLow, raLow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 16), _mm_unpackhi_epi16(bgLow, raLow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 32), _mm_unpacklo_epi16(bgHigh, raHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 48), _mm_unpackhi_epi16(bgHigh, raHigh));
}

// Converts the gathered line in place into width pixels of B, G, R, A.
void ConvertLine(u8* line, u32 width, bool planar, bool signedSamples) {
    // In the planar layout a pixel's samples are spread over 16 bytes, so writing pixel 0 in place
    // would destroy the first-plane samples of pixels 1 to 3. The results wait here until the
    // whole run has been read.
    u8 converted[4 * 16];
    for (u32 start = 0; start < width; start += 16) {
        const u32 count = std::min(16u, width - start);
        // The vector form reads and writes 64 bytes at once, so a shorter run at the end of the
        // line goes pixel by pixel.
        if (planar && count == 16) {
            ConvertPlanarSixteen(line + 4 * start, signedSamples);
            continue;
        }
        for (u32 i = 0; i < count; ++i) {
            u8 samples[4];
            SamplesOf(line, start + i, planar, samples);
            tavikConvertPixel(samples, converted + 4 * i, signedSamples);
        }
        std::memcpy(line + 4 * start, converted, 4 * count);
    }
}

// The difference is a signed byte that counts double: 100 with 0xF6 (-10) gives 80, and 200 with
// 40 gives 280, held at 255.
u8 SaturateAdd(u8 prediction, u8 difference) {
    return static_cast<u8>(std::clamp(prediction + 2 * static_cast<i8>(difference), 0, 255));
}

// Averages of 16 pixels (64 bytes).
__m128i Load(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void Store(u8* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

__m128i Truncated(__m128i a, __m128i b) {
    // There is no byte shift, so 16-bit lanes are shifted and the mask removes the bit that drops
    // in from the neighbouring byte. Each operand loses its own low bit before the sum: 3 and 5
    // give 1 + 2 = 3, where the rounding average gives 4.
    const __m128i high = _mm_set1_epi8(0x7F);
    return _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(a, 1), high),
                        _mm_and_si128(_mm_srli_epi16(b, 1), high));
}

enum class Half { kNone, kRight, kBelow, kBoth };

// One group of 16 bytes of the predicted line.
template <Half H, bool Rounded>
__m128i Predict(const u8* p, const u8* q) {
    auto average = [](__m128i a, __m128i b) {
        return Rounded ? _mm_avg_epu8(a, b) : Truncated(a, b);
    };
    switch (H) {
        case Half::kNone:
            return Load(p);
        case Half::kRight:
            // Four bytes on is the next pixel to the right. For the last 16 bytes of a macroblock
            // this reads one pixel past its 64 bytes, so the reference line must extend that far.
            return average(Load(p), Load(p + 4));
        case Half::kBelow:
            return average(Load(p), Load(q));
        default:
            // Rounding up happens at both levels, so samples 0, 0, 0 and 1 give 1, not the 0 of a
            // single rounded sum of four.
            return average(average(Load(p), Load(p + 4)), average(Load(q), Load(q + 4)));
    }
}

template <Half H, bool Rounded, bool Accumulate>
const u8* Kernel(const u8* source, std::ptrdiff_t pitch, u8* destination) {
    for (u32 i = 0; i < 64; i += 16) {
        __m128i v = Predict<H, Rounded>(source + i, source + pitch + i);
        // The destination must already hold the first prediction, as this form blends into it.
        if (Accumulate)
            v = _mm_avg_epu8(Load(destination + i), v);
        Store(destination + i, v);
    }
    // The caller keeps this as the source for the next line.
    return source + pitch;
}

// The fast path of the predicted line of one macroblock.
void PredictMacroBlockLine(MovieMotionRecord& record, const MovieDecodeContext& c, bool sse,
                           u8* destination) {
    const bool full = (c.decodeFlags & kMovieNoHalfPixel) != 0;
    // The mask keeps the index inside a set of four kernels; kMovieNoHalfPixel forces the plain
    // copy.
    const u32 forwardMode = full ? 0 : record.forwardMode & 3;
    const u32 backwardMode = full ? 0 : record.backwardMode & 3;
    const u32 first = sse ? 0 : 4;
    if (record.forward && record.backward) {
        if (sse) {
            // The forward kernel has to run first, because entries 8-11 average the backward
            // prediction with what it wrote.
            record.forward =
                tavikPredictionKernels[forwardMode](record.forward, c.forwardPitch, destination);
            record.backward = tavikPredictionKernels[8 + backwardMode](
                record.backward, c.backwardPitch, destination);
        } else {
            // Without SSE a two-way prediction ignores the half-pixel modes and averages the
            // full-pixel sources. This routine returns no pointer, so both are advanced by hand.
            tavikAverageTwoSources(record.forward, record.backward, destination);
            record.forward += c.forwardPitch;
            record.backward += c.backwardPitch;
        }
    } else if (record.forward) {
        record.forward = tavikPredictionKernels[first + forwardMode](record.forward, c.forwardPitch,
                                                                     destination);
    } else if (record.backward) {
        record.backward = tavikPredictionKernels[first + backwardMode](
            record.backward, c.backwardPitch, destination);
    } else {
        // With no reference the prediction is zero, and the pixel becomes twice the difference,
        // held at 0 from below.
        std::memset(destination, 0, 64);
    }
}

bool BothPixelsFourBytes(const MovieDecodeContext& c) {
    return c.outputPixelBytes == 4 && c.workPixelBytes == 4;
}

// The fallbacks' channels: all four of 4-byte pixels, else bytes 0-2 (as
// far as both pixels have them).
u32 FallbackChannels(const MovieDecodeContext& c) {
    // With 4-byte output and 3-byte work pixels this gives 3, and the output's fourth byte stays
    // as it was.
    return BothPixelsFourBytes(c) ? 4 : std::min({3u, c.outputPixelBytes, c.workPixelBytes});
}

// The records are kept one per macroblock, row after row. A row of fewer than 16 lines leaves the
// pointer where it is.
void MoveToNextRow(MovieDecodeContext& c) {
    if (Lines(c) == 16)
        c.currentMotion += Groups(c);
}

}  // namespace

// PredictMacroBlockLine forms the index as the start of a set (0, 4 or 8) plus a two-bit mode, so
// the order of the entries is fixed.
const TavikPredictionKernel tavikPredictionKernels[12] = {
    &Kernel<Half::kNone, true, false>,   &Kernel<Half::kRight, true, false>,
    &Kernel<Half::kBelow, true, false>,  &Kernel<Half::kBoth, true, false>,
    &Kernel<Half::kNone, false, false>,  &Kernel<Half::kRight, false, false>,
    &Kernel<Half::kBelow, false, false>, &Kernel<Half::kBelow, false, false>,
    &Kernel<Half::kNone, true, true>,    &Kernel<Half::kRight, true, true>,
    &Kernel<Half::kBelow, true, true>,   &Kernel<Half::kBoth, true, true>,
};

void tavikAverageTwoSources(const u8* forward, const u8* backward, u8* destination) {
    for (u32 i = 0; i < 64; i += 16)
        Store(destination + i, Truncated(Load(forward + i), Load(backward + i)));
}

void tavikConvertPixel(const u8 yuva[4], u8 bgra[4], bool signedSamples) {
    const i32 y = signedSamples ? static_cast<i8>(yuva[0]) : yuva[0];
    const i32 u = static_cast<i8>(yuva[1]);
    const i32 v = static_cast<i8>(yuva[2]);
    const i32 low = signedSamples ? -128 : 0;
    const i32 high = signedSamples ? 127 : 255;
    // Shifts of negative values round down: Y = 100, U = -10, V = 20 gives B = 100 + (-70 >> 2) =
    // 82, G = 100 - (90 >> 3) = 89 and R = 100 + 30 = 130.
    bgra[0] = static_cast<u8>(std::clamp(y + ((7 * u) >> 2), low, high));
    bgra[1] = static_cast<u8>(std::clamp(y - ((3 * u + 6 * v) >> 3), low, high));
    bgra[2] = static_cast<u8>(std::clamp(y + ((3 * v) >> 1), low, high));
    bgra[3] = yuva[3];
}

void tavikConvertRow(MovieDecodeContext* context, u32 flags) {
    const MovieDecodeContext& c = *context;
    // Without chroma the work image is left as it was.
    if (c.planeCount < 3)
        return;
    const bool planar = TAVIK::Kernels::HasFastPath();
    // A converted pixel has four bytes, so wider work pixels keep their remaining bytes.
    const u32 bytes = std::min(c.workPixelBytes, 4u);
    for (u32 line = 0; line < Lines(c); ++line) {
        GatherLine(c, line, c.lineBuffer);
        ConvertLine(c.lineBuffer, c.frameWidth, planar, (flags & kTavikSignedSamples) != 0);
        u8* to = WorkLine(c, line);
        for (u32 x = 0; x < c.frameWidth; ++x)
            std::memcpy(to + std::size_t{x} * c.workPixelBytes, c.lineBuffer + 4 * x, bytes);
    }
}

void tavikOutputKeyRow(MovieDecodeContext* context) {
    const MovieDecodeContext& c = *context;
    if (BothPixelsFourBytes(c) && TAVIK::Kernels::HasFastPath()) {
        for (u32 line = 0; line < Lines(c); ++line) {
            GatherLine(c, line, c.lineBuffer);
            ConvertLine(c.lineBuffer, c.frameWidth, true, false);
            // Copies exactly the frame's width, leaving behind the padding of a partly used last
            // group.
            std::memcpy(OutputLine(c, line), c.lineBuffer, std::size_t{4} * c.frameWidth);
        }
        return;
    }
    // Lines pass through the work image, because the two images may differ in pixel size.
    tavikConvertRow(context, 0);
    const u32 bytes = FallbackChannels(c);
    for (u32 line = 0; line < Lines(c); ++line) {
        const u8* from = WorkLine(c, line);
        u8* to = OutputLine(c, line);
        for (u32 x = 0; x < c.frameWidth; ++x)
            std::memcpy(to + std::size_t{x} * c.outputPixelBytes,
                        from + std::size_t{x} * c.workPixelBytes, bytes);
    }
}

void tavikPredictRow(MovieDecodeContext* context) {
    MovieDecodeContext& c = *context;
    // Each prediction writes a full 64 bytes, so the width must be a multiple of 16: at 20 pixels
    // the second macroblock would write 48 bytes past the line's pixels.
    if (c.frameWidth % 16 == 0 && BothPixelsFourBytes(c) && TAVIK::Kernels::HasFastPath()) {
        const bool sse = TAVIK::Kernels::HasSse();
        for (u32 line = 0; line < Lines(c); ++line) {
            u8* out = OutputLine(c, line);
            for (u32 m = 0; m < Groups(c); ++m)
                PredictMacroBlockLine(c.currentMotion[m], c, sse, out + 64 * m);
            GatherLine(c, line, c.lineBuffer);
            ConvertLine(c.lineBuffer, c.frameWidth, true, true);
            // All four bytes take part, so A is predicted and corrected like the colours.
            for (u32 i = 0; i < 4 * c.frameWidth; ++i)
                out[i] = SaturateAdd(out[i], c.lineBuffer[i]);
        }
        MoveToNextRow(c);
        return;
    }
    // Both steps must come before the loop below, which reads the prediction from the output image
    // and the differences from the work image.
    tavikPredictRowGeneric(context);
    tavikConvertRow(context, kTavikSignedSamples);
    const u32 bytes = FallbackChannels(c);
    for (u32 line = 0; line < Lines(c); ++line) {
        const u8* difference = WorkLine(c, line);
        u8* out = OutputLine(c, line);
        for (u32 x = 0; x < c.frameWidth; ++x)
            for (u32 b = 0; b < bytes; ++b) {
                u8& o = out[std::size_t{x} * c.outputPixelBytes + b];
                o = SaturateAdd(o, difference[std::size_t{x} * c.workPixelBytes + b]);
            }
    }
    // Moves only after the last line, since every line of the row uses the same records.
    MoveToNextRow(c);
}
