// The pixel routines of the software rasteriser: the untextured and texture
// stages, the format, colour and opacity stages, and the three writers.
// Each works on the span arrays of one thread's context.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "base/system/processor.h"
#include "render3d/software/pixel_stages.h"

namespace ZerovaGL {
namespace {

// Rounds to nearest (ties to even). Values out of the 32-bit range and
// NaN give INT32_MIN, never undefined behaviour.
i32 RoundToInt(float v) {
    return _mm_cvtss_si32(_mm_set_ss(v));
}

// A pixel whose perspective denominator is zero (or not a number) lies on
// the eye's line of sight through the plane and is not drawn.
bool Unreachable(float denominator) {
    // The negated comparison also catches NaN, for which every ordered comparison is false.
    return !(std::fabs(denominator) > 0);
}

u32 Channel(u32 word, int shift) {
    return (word >> shift) & 0xFF;
}

const u32* TexelRow(const S3DSoftwareTexture& t, i32 row) {
    // The pitch counts bytes, so the offset is added before the cast to words; ptrdiff_t keeps the
    // product from overflowing 32 bits on large images.
    return reinterpret_cast<const u32*>(t.pixels + std::ptrdiff_t{row} * t.pitch);
}

// Needs size >= 1, which S3DSoftwareTextureLock::Lock checks. The INT32_MIN that RoundToInt gives
// for NaN lands on index 0.
i32 ClampIndex(i32 value, i32 size) {
    if (value < 0)
        return 0;
    return value > size - 1 ? size - 1 : value;
}

// fx and fy are 0..255 in units of 1/256. Each product is truncated on its own, so a sum never
// passes 255 and cannot carry into the next channel, but it may fall short: two texels of 255 at
// fx = 128 give 127 + 127 = 254. At a fraction of 0 the first texel comes through exactly.
u32 BlendTexel(u32 t00, u32 t01, u32 t10, u32 t11, u32 fx, u32 fy) {
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const u32 top =
            ((Channel(t00, shift) * (256 - fx)) >> 8) + ((Channel(t01, shift) * fx) >> 8);
        const u32 bottom =
            ((Channel(t10, shift) * (256 - fx)) >> 8) + ((Channel(t11, shift) * fx) >> 8);
        out |= (((top * (256 - fy)) >> 8) + ((bottom * fy) >> 8)) << shift;
    }
    return out;
}

enum class Sampling { kClamped, kWrapped, kBilinear };

// Samples one row in perspective. The numerators s and tt and the denominator d are linear along
// the row, so they advance by addition, and only the quotients are worked out per pixel. The steps
// sit in the loop header so that the continue for an unreachable pixel still advances them.
template <Sampling kSampling>
void TextureStage(const S3DSoftwareTriangleSetup& r, S3DSoftwareSpanContext& c) {
    const S3DSoftwareTexture& t = r.pipeline.textureDescription;
    const float k = r.planeConstant;
    const float* cu = r.columnVector;
    const float* cv = r.rowVector;
    float s = c.rayX * cu[0] + c.rayY * cu[1] + c.rayZ * cu[2];
    float tt = c.rayX * cv[0] + c.rayY * cv[1] + c.rayZ * cv[2];
    float d = c.denominator;
    const float ds = k * cu[0];
    const float dt = k * cv[0];
    const float dd = r.normal[0];
    const float fk = r.focalLength * k;
    u32* out = c.colourSpan.data();
    float* depth = c.depthSpan.data();
    // Used by the tiled modes. The AND repeats the texture evenly only when the size is a power of
    // two: with width 256, column -1 becomes 255 and 256 becomes 0. For other sizes the index
    // still stays inside the image.
    const i32 wMask = t.width - 1;
    const i32 hMask = t.height - 1;
    for (u32 i = 0; i < c.spanLength; ++i, s += ds, tt += dt, d += dd) {
        if (Unreachable(d)) {
            c.hasUnreachable = true;
            // The NaN depth is the mark DropUnreachable looks for. A colour of 0 is not enough, as
            // the alpha fill stages would turn it into opaque black.
            depth[i] = std::nanf("");
            out[i] = 0;
            continue;
        }
        const float column = s / d + r.columnOffset;
        const float row = tt / d + r.rowOffset;
        depth[i] = fk / d;
        if constexpr (kSampling == Sampling::kClamped) {
            const i32 x = ClampIndex(RoundToInt(column), t.width);
            const i32 y = ClampIndex(RoundToInt(row), t.height);
            out[i] = TexelRow(t, y)[x];
        } else if constexpr (kSampling == Sampling::kWrapped) {
            out[i] = TexelRow(t, RoundToInt(row) & hMask)[RoundToInt(column) & wMask];
        } else {
            // Positions in 1/256 texel: column 3.75 gives 960, so c0 = 3 with fraction 192. The
            // shift rounds down for negative values too: -0.25 gives -64, so c0 is the last column
            // and column 0 gets the weight 192.
            const i32 cs = RoundToInt(column * 256.0f);
            const i32 rs = RoundToInt(row * 256.0f);
            const i32 c0 = (cs >> 8) & wMask;
            const i32 c1 = (c0 + 1) & wMask;
            const i32 r0 = (rs >> 8) & hMask;
            const i32 r1 = (r0 + 1) & hMask;
            const u32* row0 = TexelRow(t, r0);
            const u32* row1 = TexelRow(t, r1);
            out[i] = BlendTexel(row0[c0], row0[c1], row1[c0], row1[c1], static_cast<u32>(cs) & 0xFF,
                                static_cast<u32>(rs) & 0xFF);
        }
    }
}

// The colours must be interpolated before the loop, which reads colourTransformSpan. The result
// has the premultiplied form that BlendOver expects.
void UntexturedStage(const S3DSoftwareTriangleSetup& r, S3DSoftwareSpanContext& c) {
    S3DSpanColourInterpolate(c);
    const float fk = r.focalLength * r.planeConstant;
    const float nx = r.normal[0];
    u32* out = c.colourSpan.data();
    float* depth = c.depthSpan.data();
    const S3DColor* colours = c.colourTransformSpan.data();
    for (u32 i = 0; i < c.spanLength; ++i) {
        // Computed from the pixel index, not accumulated, so rounding errors do not build up along
        // the row.
        const float d = c.denominator + static_cast<float>(i) * nx;
        if (Unreachable(d)) {
            c.hasUnreachable = true;
            depth[i] = std::nanf("");
            out[i] = 0;
            continue;
        }
        depth[i] = fk / d;
        // The multiply colour carries the background's share, the add
        // colour the surface's colour.
        const u32 m = colours[i].rgbMul;
        // Averages the three multiply channels with green counted twice, then inverts. A multiply
        // colour of 0x404040 gives (64 + 128 + 64) >> 2 = 64 and alpha 191, so the writer keeps
        // 65/256 of the background.
        const u32 alpha = 255 - ((Channel(m, 0) + 2 * Channel(m, 8) + Channel(m, 16)) >> 2);
        out[i] = (alpha << 24) | (colours[i].rgbAdd & 0xFFFFFF);
    }
}

// Alpha and green stay in place: 0xFF112233 becomes 0xFF332211.
u32 SwapRedBlue(u32 p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16);
}

// Must run before the colour stage, which scales the add colour by the texel's alpha; a leftover
// alpha of 0 would lose it.
void FillAlphaStage(S3DSoftwareSpanContext& c) {
    for (u32 i = 0; i < c.spanLength; ++i)
        c.colourSpan[i] |= 0xFF000000u;
}

void FillAlphaSwapStage(S3DSoftwareSpanContext& c) {
    for (u32 i = 0; i < c.spanLength; ++i)
        c.colourSpan[i] = SwapRedBlue(c.colourSpan[i]) | 0xFF000000u;
}

void SwapStage(S3DSoftwareSpanContext& c) {
    for (u32 i = 0; i < c.spanLength; ++i)
        c.colourSpan[i] = SwapRedBlue(c.colourSpan[i]);
}

// Expects texels already in the byte order of S3DColor and with valid alpha, which is why RunChain
// puts the format stage first.
void ColourStage(S3DSoftwareSpanContext& c) {
    S3DSpanColourInterpolate(c);
    S3DColorTransformPixels(c.colourSpan.data(), c.colourTransformSpan.data(), c.spanLength);
}

// Every channel of every pixel times `b` >> 8, four pixels at a time.
void ApplyOpacity(u32* pixels, u32 n, u32 b) {
    u32 i = 0;
    // The vector path gives the same values as the loop below. A product of at most 255 * 255 =
    // 65025 fits an unsigned 16-bit lane, so the low half from mullo is the whole product, and the
    // shift must be the logical one.
    if (n >= 4 && (vksGetEnabledProcessorType() & NBX_CPU_SSE2)) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i factor = _mm_set1_epi16(static_cast<short>(b));
        for (; i + 4 <= n; i += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
            const __m128i lo =
                _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), factor), 8);
            const __m128i hi =
                _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), factor), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_packus_epi16(lo, hi));
        }
    }
    // Handles the last pixels of a row, up to three after the vector loop, or the whole row
    // without SSE2. Alpha is scaled along with the colours, which keeps the pixel premultiplied.
    for (; i < n; ++i) {
        const u32 p = pixels[i];
        u32 out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= ((Channel(p, shift) * b) >> 8) << shift;
        pixels[i] = out;
    }
}

// Resets hasUnreachable for the row before a stage can set it. A null texture stage selects the
// untextured path, where the format and colour stages are not run; a null format stage means the
// texels need no conversion.
void RunChain(const S3DSoftwareTriangleSetup& r, S3DSoftwareSpanContext& c) {
    const S3DSoftwarePixelPipeline& p = r.pipeline;
    c.hasUnreachable = false;
    if (!p.texture) {
        UntexturedStage(r, c);
        return;
    }
    p.texture(r, c);
    if (p.format)
        p.format(c);
    if (p.colour)
        p.colour(c);
}

// Pixels that could not be reached stay undrawn whatever the later stages
// made of them.
void DropUnreachable(S3DSoftwareSpanContext& c) {
    // The flag spares ordinary rows the second pass over the depths.
    if (!c.hasUnreachable)
        return;
    for (u32 i = 0; i < c.spanLength; ++i)
        if (std::isnan(c.depthSpan[i]))
            c.colourSpan[i] = 0;
}

void ChainFirstStage(const S3DSoftwareTriangleSetup& r, S3DSoftwareSpanContext& c) {
    RunChain(r, c);
    DropUnreachable(c);
}

void OpacityFirstStage(const S3DSoftwareTriangleSetup& r, S3DSoftwareSpanContext& c) {
    RunChain(r, c);
    ApplyOpacity(c.colourSpan.data(), c.spanLength, r.pipeline.opacity);
    DropUnreachable(c);
}

// Depths compare through their order-preserving integer form.
i32 DepthKey(u32 bits) {
    // For a negative float the magnitude bits are flipped, so that a larger magnitude gives a
    // smaller integer: -1.0 (0xBF800000) becomes 0xC07FFFFF and -2.0 (0xC0000000) becomes
    // 0xBFFFFFFF, which is less. Positive values keep their bits.
    return static_cast<i32>(bits ^ ((bits >> 31) * 0x7FFFFFFFu));
}

// Each 8-bit lane of a 0x00FF00FF-masked word that passed 255 becomes 255.
u32 SaturateLanes(u32 sums) {
    // A lane holding 300 (0x12C) has its carry bit 0x100 set; 0x100 - 1 = 0xFF is ORed in, and the
    // mask leaves 255. Lanes without a carry add nothing. This holds for sums of two bytes, at
    // most 510.
    const u32 carry = sums & 0x01000100u;
    return (sums | (carry - (carry >> 8))) & 0x00FF00FFu;
}

// The premultiplied blend of s over d (zglAlphaBlendPixel), red and blue
// worked together in one word.
u32 BlendOver(u32 d, u32 s) {
    // Ranges from 1 to 256, so a source with alpha 0 leaves the target's colour whole and simply
    // adds its own.
    const u32 keep = 256 - (s >> 24);
    const u32 rb = (((d & 0x00FF00FFu) * keep) >> 8) & 0x00FF00FFu;
    const u32 g = ((((d >> 8) & 0xFF) * keep) >> 8);
    const u32 outRb = SaturateLanes(rb + (s & 0x00FF00FFu));
    const u32 outG = std::min<u32>(g + ((s >> 8) & 0xFF), 255);
    // Coverage is combined through what is left uncovered: two alphas of 128 give 255 - (127 * 128
    // >> 8) = 192. An opaque target stays opaque.
    const u32 alpha = 255 - (((255 - (d >> 24)) * keep) >> 8);
    return outRb | (outG << 8) | (alpha << 24);
}

void StorePixel(u8* target, u32 s) {
    u32 d;
    std::memcpy(&d, target, 4);
    // Alpha 254 counts as opaque too and is stored as 255. The tested path in Writer applies the
    // same rule, and the two must stay in step.
    const u32 out = (s >> 24) >= 0xFE ? (s | 0xFF000000u) : BlendOver(d, s);
    std::memcpy(target, &out, 4);
}

// A source word of 0 means undrawn. A pixel with alpha 0 but some colour is still drawn, as pure
// addition.
template <bool kTest, bool kStore>
void Writer(S3DSoftwareSpanContext& c) {
    u8* target = c.targetPointer;
    u8* depthRow = c.depthPointer;
    if constexpr (kTest) {
        // A target without a depth row is drawn untested, so the loop below may read depthRow
        // freely.
        if (!depthRow)
            return Writer<false, false>(c);
    }
    for (u32 i = 0; i < c.spanLength; ++i) {
        const u32 s = c.colourSpan[i];
        if constexpr (kTest) {
            // The depth test is decided without a branch: overlapping
            // surfaces pass and fail it at random. A pixel that fails gets
            // its own values back.
            u32 stored, depth;
            std::memcpy(&stored, depthRow + std::size_t{i} * 4, 4);
            std::memcpy(&depth, &c.depthSpan[i], 4);
            // Smaller depths win, and equal depths pass, so the later of two coinciding surfaces
            // is drawn. Unreachable pixels carry s == 0, which keeps their NaN depth out of the
            // buffer.
            const bool pass = s != 0 && DepthKey(stored) >= DepthKey(depth);
            u32 d;
            std::memcpy(&d, target + std::size_t{i} * 4, 4);
            const u32 out = (s >> 24) >= 0xFE ? (s | 0xFF000000u) : BlendOver(d, s);
            const u32 pixel = pass ? out : d;
            std::memcpy(target + std::size_t{i} * 4, &pixel, 4);
            if constexpr (kStore) {
                // A translucent pixel that passes stores its depth as well; no_write_zbuffer
                // selects the writer without this step.
                const u32 kept = pass ? depth : stored;
                std::memcpy(depthRow + std::size_t{i} * 4, &kept, 4);
            }
        } else {
            if (s != 0)
                StorePixel(target + std::size_t{i} * 4, s);
        }
    }
}

}  // namespace

// Fills colourTransformSpan with n colours from the start towards the end. The last pixel stops
// one step short of the end colour. An empty span returns early, as n is the divisor.
void S3DSpanColourInterpolate(S3DSoftwareSpanContext& c) {
    const u32 n = c.spanLength;
    if (n == 0)
        return;
    const i32 step = 16384 / static_cast<i32>(n);
    i32 value[6], delta[6];
    const u32 start[2] = {c.startColour.rgbMul, c.startColour.rgbAdd};
    const u32 end[2] = {c.endColour.rgbMul, c.endColour.rgbAdd};
    for (int word = 0; word < 2; ++word)
        for (int ch = 0; ch < 3; ++ch) {
            const i32 a = static_cast<i32>(Channel(start[word], ch * 8));
            const i32 b = static_cast<i32>(Channel(end[word], ch * 8));
            value[word * 3 + ch] = a * 128;
            // Values carry 7 fraction bits and step carries 14. From 0 to 200 over 4 pixels, step
            // is 4096 and delta 200 * 4096 >> 7 = 6400, which gives 0, 50, 100 and 150.
            delta[word * 3 + ch] = ((b - a) * step) >> 7;
        }
    S3DColor* out = c.colourTransformSpan.data();
    for (u32 i = 0; i < n; ++i) {
        u32 words[2] = {0, 0};
        for (int ch = 0; ch < 6; ++ch) {
            // Rounding of the steps may carry a long span a little past
            // its end colour; the channel stays a byte.
            const i32 v = std::clamp(value[ch] >> 7, 0, 255);
            words[ch / 3] |= static_cast<u32>(v) << ((ch % 3) * 8);
            value[ch] += delta[ch];
        }
        out[i] = {words[0], words[1]};
    }
}

// Alpha passes through unchanged.
void S3DColorTransformPixels(u32* pixels, const S3DColor* transformations, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const u32 t = pixels[i];
        const u32 alpha = t >> 24;
        u32 out = t & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const u32 m = Channel(transformations[i].rgbMul, shift);
            const u32 a = Channel(transformations[i].rgbAdd, shift);
            // The + 1 lets a full channel act as exactly 1: m = 128 on a texel of 255 gives 128 *
            // 256 >> 8 = 128. The add colour is weighted by alpha, so a texel of alpha 0 gains
            // nothing from it.
            const u32 v = ((m * (Channel(t, shift) + 1)) >> 8) + ((a * (alpha + 1)) >> 8);
            out |= std::min<u32>(v, 255) << shift;
        }
        pixels[i] = out;
    }
}

// The first stage fills the colour and depth spans that the writer reads. Both pointers must be
// set, as they are after S3DChoosePipeline returns true.
void S3DDrawRow(const S3DSoftwareTriangleSetup& record, S3DSoftwareSpanContext& context) {
    record.pipeline.first(record, context);
    record.pipeline.writer(context);
}

S3DSoftwareFirstStage S3DChainFirstStage() {
    return ChainFirstStage;
}
S3DSoftwareFirstStage S3DOpacityFirstStage() {
    return OpacityFirstStage;
}

// Tiling is tested first, so smoothing has an effect only on tiled textures.
S3DSoftwareTextureStage S3DTextureStageFor(u64 flags) {
    if (!(flags & texture_tiling))
        return TextureStage<Sampling::kClamped>;
    if (!(flags & texture_smoothing))
        return TextureStage<Sampling::kWrapped>;
    return TextureStage<Sampling::kBilinear>;
}

S3DSoftwareSpanStage S3DFormatStageFor(u32 formatFlags) {
    const bool swapped = (formatFlags & formatTypeMask) == formatBGR;
    if (!(formatFlags & formatFlagAlpha))
        return swapped ? FillAlphaSwapStage : FillAlphaStage;
    return swapped ? SwapStage : nullptr;
}

S3DSoftwareSpanStage S3DColourStage() {
    return ColourStage;
}

// no_zbuffer outranks no_write_zbuffer: the first drops test and store, the second only the store.
S3DSoftwareWriter S3DWriterFor(u64 flags, bool hasDepthBuffer) {
    if (!hasDepthBuffer || (flags & no_zbuffer))
        return Writer<false, false>;
    if (flags & no_write_zbuffer)
        return Writer<true, false>;
    return Writer<true, true>;
}

}  // namespace ZerovaGL
