// Reference fonts of a bitmap-font loader and the bilinear glyph scaler.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "graphics/font/bitmap_font.h"
#include "graphics/font/font.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLBitmapFontLoader::ZGLReferenceFont, ZerovaGL::ZGLFontObject);

namespace ZerovaGL {

using ReferenceFont = ZGLBitmapFontLoader::ZGLReferenceFont;

ZGLFontObject* ReferenceFont::NewFont(const ZGLFontStyle* newStyle) {
    ZGLFontObject* made;
    // Without a loader there is no bitmap set to share, so an ordinary ZGLFont looks the face up
    // afresh.
    if (ZGLBitmapFontLoader* owner = loader.Get())
        made = new ZGLReferenceFont(owner);
    else
        made = new ZGLFont();
    if (made)
        (void)made->CreateFont(newStyle);
    return made;
}

NBXError ReferenceFont::CreateFont(const ZGLFontStyle* newStyle) {
    if (!newStyle)
        return NBX_FAILURE;
    style = *newStyle;
    ZGLBitmapFontLoader* owner = loader.Get();
    if (!owner)
        return NBX_FAILURE;
    // Only the set is chosen here. The scaling follows in each DrawGlyph, from the ratio of
    // style.nSize to the set's nominal size.
    selectedSet = owner->FindClosestSet(style.nSize);
    return selectedSet >= 0 ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError ReferenceFont::DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) {
    ZGLBitmapFontLoader* owner = loader.Get();
    const ZGLBitmapFontLoader::GlyphSet* set = owner ? owner->GetSet(selectedSet) : nullptr;
    if (!set || !out)
        return NBX_FAILURE;
    const i64 nominal = set->nominalSize;
    const i64 size = style.nSize;
    // The nominal size itself, or no size at all: drawn as it is stored.
    if (size == nominal || size <= 0)
        return owner->ReadGlyph(selectedSet, dst, dstSize, out, code);

    ZGLGlyphMetrics glyph;
    // Reads the stored metrics alone; the bitmap is fetched further down, once the caller turns
    // out to want pixels.
    const NBXError error = owner->ReadGlyph(selectedSet, nullptr, 0, &glyph, code);
    if (error != NBX_SUCCESS)
        return error;
    // Both ratios are fixed point with 8 fraction bits: s goes from stored to drawn size, r back
    // again. Nominal 16 drawn at 24 gives s = 384 (1.5) and r = 170 (about 0.66).
    const i64 s = size * 256 / nominal;
    const i64 r = nominal * 256 / size;
    // Adding 128 rounds to the nearest pixel: an advance of 9 at s = 384 gives (3456 + 128) >> 8 =
    // 14. The clamp keeps the narrowing to i32 in range.
    auto scaled = [&](i64 v) {
        return static_cast<i32>(std::clamp<i64>((s * v + 128) >> 8, std::numeric_limits<i32>::min(),
                                                std::numeric_limits<i32>::max()));
    };
    *out = glyph;
    out->ascent = scaled(glyph.ascent);
    out->descent = scaled(glyph.descent);
    out->leading = scaled(glyph.leading);
    out->advance = scaled(glyph.advance);
    out->lineHeight = scaled(glyph.lineHeight);
    // The box is widened to whole pixels, left and top edges rounded down, right and bottom up, so
    // no partly covered pixel is cut off. At s = 384, originX 1 and width 5 span 1.5 to 9, which
    // gives originX 1 and width 9 - 1 = 8.
    const i64 ex = s * glyph.originX, ey = s * glyph.top;
    const i64 width = ((s * (i64{glyph.originX} + glyph.width) + 255) >> 8) - (ex >> 8);
    const i64 height = ((s * (i64{glyph.top} + glyph.height) + 255) >> 8) - (ey >> 8);
    // A scale that makes a glyph larger than any glyph is refused.
    if (width > ZGLBitmapFontLoader::kMaxGlyphSide || height > ZGLBitmapFontLoader::kMaxGlyphSide)
        return NBX_FAILURE;
    out->originX = static_cast<i32>(ex >> 8);
    out->top = static_cast<i32>(ey >> 8);
    out->width = static_cast<i32>(std::max<i64>(width, 0));
    out->height = static_cast<i32>(std::max<i64>(height, 0));
    if (!dst)
        return NBX_SUCCESS;
    if (dstSize < u64(out->width) * u64(out->height))
        return NBX_FAILURE;

    const u64 sourceBytes = u64(glyph.width) * u64(glyph.height);
    ZGLGlyphMetrics again;
    // The buffer must have its length before ReadGlyph fills it. If either step fails, the glyph
    // is drawn blank with its scaled metrics and still counts as a success. The second metrics go
    // to a throwaway, so glyph keeps the first ones.
    if (!scaling.SetLength(static_cast<u32>(std::max<u64>(sourceBytes, 1))) ||
        owner->ReadGlyph(selectedSet, scaling.GetData(), static_cast<u32>(sourceBytes), &again,
                         code) != NBX_SUCCESS) {
        std::memset(dst, 0, dstSize);
        return NBX_SUCCESS;
    }
    const float step = static_cast<float>(r) / 256.0f;
    // The start offsets make up for rounding the edges down. With ex = 384 the lost fraction is
    // 128 / 256, so sampling starts half a drawn pixel, times step, before the stored bitmap.
    zglScaleGlyphBilinear(dst, out->width, out->height, scaling.GetData(), glyph.width,
                          glyph.height, -static_cast<float>(ex & 0xFF) / 256.0f * step,
                          -static_cast<float>(ey & 0xFF) / 256.0f * step, step, step);
    return NBX_SUCCESS;
}

void zglScaleGlyphBilinear(u8* dst, i32 dstWidth, i32 dstHeight, const u8* src, i32 srcWidth,
                           i32 srcHeight, float x0, float y0, float stepX, float stepY) {
    // Positions are fixed point with 16 fraction bits. The part above them is the source index,
    // and the top 8 fraction bits are the blending weight: 0x18000 means column 1 with weight 128,
    // halfway to column 2.
    const i64 startX = std::llround(static_cast<double>(x0) * 65536.0);
    const i64 startY = std::llround(static_cast<double>(y0) * 65536.0);
    const i64 dx = std::llround(static_cast<double>(stepX) * 65536.0);
    const i64 dy = std::llround(static_cast<double>(stepY) * 65536.0);
    // Anything outside the source counts as zero coverage, so glyph edges fade out instead of
    // repeating the border pixel.
    auto sample = [&](const u8* row, i64 column) -> u32 {
        return row && column >= 0 && column < srcWidth ? row[column] : 0;
    };
    for (i32 i = 0; i < dstHeight; ++i) {
        const i64 sy = startY + i * dy;
        const u32 fy = static_cast<u32>((sy >> 8) & 0xFF);
        const i64 row = sy >> 16;
        const u8* upper = nullptr;
        const u8* lower = nullptr;
        // Up to one row above the source, only the first row contributes. At sy = -16384 the
        // weight fy is 192, so it counts three quarters; further up the line is blank.
        if (sy < 0) {
            if (sy >= -65536 && srcHeight > 0)
                lower = src;
        } else if (row < i64{srcHeight} - 1) {
            upper = src + row * srcWidth;
            lower = upper + srcWidth;
        } else if (row < srcHeight) {
            // The last row has no neighbour below and fades towards zero. Beyond it both pointers
            // stay null and the line comes out empty.
            upper = src + row * srcWidth;
        }
        u8* out = dst + i64{i} * dstWidth;
        for (i32 j = 0; j < dstWidth; ++j) {
            const i64 sx = startX + j * dx;
            const u32 fx = static_cast<u32>((sx >> 8) & 0xFF);
            const i64 c = sx >> 16;
            // Blends along each row first, then between the rows. Each pair of weights adds up to
            // 256, so the result never exceeds 255: samples 100 and 200 with fx = 64 give (64 *
            // 200 + 192 * 100) >> 8 = 125.
            const u32 hu = (fx * sample(upper, c + 1) + (256 - fx) * sample(upper, c)) >> 8;
            const u32 hl = (fx * sample(lower, c + 1) + (256 - fx) * sample(lower, c)) >> 8;
            out[j] = static_cast<u8>(((256 - fy) * hu + fy * hl) >> 8);
        }
    }
}

}  // namespace ZerovaGL
