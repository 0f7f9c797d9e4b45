// Fill executors and their span kernels: solid, blended and toned spans of
// the span list in the edge table, and the outline of the filled shape.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "base/system/processor.h"
#include "pixel/image_buffer.h"
#include "raster/e3d_device.h"

namespace {

// The premultiplied fill colour of the blend kernel, in the working area.
u32* BlendColour(E3DImageDevice* d) {
    // Four words, one for each byte of the colour from the lowest up, with word 3 the scaled
    // alpha. e3dPrepareFill writes them and the blend routines read them later, so the working
    // area must stay untouched between preparing and executing.
    return reinterpret_cast<u32*>(d->workArea);
}

u8* RowAt(E3DImageDevice* d, i32 line) {
    // The line counts from the top of the target, which works because e3dPrepareFill describes the
    // whole image. There is no range check; callers clip first.
    return d->targetView.pixels + i64{line} * d->targetView.pitch;
}

// A span held to the clip columns; false when nothing is left.
bool ClipSpan(const E3DImageDevice* d, i32& left, i32& right) {
    // Both ends are inclusive and are changed in the caller's variables.
    left = std::max(left, d->left);
    right = std::min(right, d->right);
    return left <= right;
}

void Paint(E3DImageDevice* d, i32 left, i32 right, i32 line) {
    // The span kernels do no clipping of their own, so spans have to pass through here before they
    // reach PaintSpan.
    if (line < d->top || line > d->bottom || !ClipSpan(d, left, right))
        return;
    d->entries.PaintSpan(left, right, d, line);
}

bool HasRows(const E3DImageDevice* d) {
    return d->edgeTable != nullptr && d->edgeTable->firstRow != kE3DEmptySpanList &&
           d->edgeTable->lastRow >= d->edgeTable->firstRow;
}

void SolidBits(u8* row, i32 left, i32 right, bool set) {
    for (i32 x = left; x <= right; ++x) {
        // The leftmost pixel is the highest bit: x = 10 is byte 1 with mask 0x20.
        const u8 bit = static_cast<u8>(0x80u >> (x & 7));
        if (set)
            row[x >> 3] = static_cast<u8>(row[x >> 3] | bit);
        else
            row[x >> 3] = static_cast<u8>(row[x >> 3] & ~bit);
    }
}

// One piece of the outline of a row, as a closed column range.
struct Piece {
    i32 from;
    i32 to;
};

// The pixels between the previous row's edge and this row's, without the
// previous row's pixel.
Piece EdgePiece(i32 previous, i32 current) {
    // From 10 to 7 this gives 7 to 9, and from 10 to 13 it gives 11 to 13. The previous row has
    // painted 10 already, so the outline stays joined diagonally.
    if (current < previous)
        return {current, previous - 1};
    if (current > previous)
        return {previous + 1, current};
    // A vertical edge still needs its own pixel in this row, or the outline would have a gap.
    return {current, current};
}

}  // namespace

i32 e3dExecuteNothing(E3DImageDevice*) {
    return 0;
}

i32 e3dPrepareFill(E3DImageDevice* d) {
    // Set before anything can fail, so both pointers are callable after an error and then paint
    // nothing.
    d->entries.ExecutePaint = e3dExecuteNothing;
    d->entries.ExecutePaintSecondary = e3dExecuteNothing;
    if (d->target == nullptr)
        return 1;
    const Rect whole{0, 0, d->target->width, d->target->height};
    const i32 described = e3dDescribeRect(&d->targetView, d->target, &whole);
    if (described != 0)
        return described;
    const u32 depth = d->targetView.depth;
    // The blend works on whole colour bytes. At other depths the flag is removed, and the fill
    // continues as a tone or solid one.
    if (depth != 24 && depth != 32)
        d->paintMode &= ~u32{kE3DDrawAlphaBlend};
    const u32 features = vksGetEnabledProcessorType();
    const u32 c = d->colourParameter;
    if ((d->paintMode & kE3DDrawAlphaBlend) != 0) {
        const i32 signedOpacity = static_cast<i32>(d->opacity);
        // The weight falls as opacity rises: 0 gives 256, the full colour, and 256 gives 0. Values
        // outside this range are held to its ends.
        const u32 w = signedOpacity < 0 ? 256 : (d->opacity >= 257 ? 0 : 256 - d->opacity);
        u32* colour = BlendColour(d);
        // The channels are scaled by the weight but not by the alpha, so the colour passed in must
        // be premultiplied already.
        for (int k = 0; k < 4; ++k)
            colour[k] = (w * ((c >> (8 * k)) & 0xFF)) >> 8;
        const u32 a = colour[3];
        // The backdrop keeps (256 - a) / 256 of its value. With opacity 128 and alpha 255, a is
        // 127 and a backdrop of 200 becomes 200 * 129 >> 8 = 100. For a = 255 the table is zero
        // throughout, so the colour replaces the backdrop.
        for (u32 i = 0; i < 256; ++i)
            d->toneTables[0][i] = static_cast<u8>((i * (256 - a)) >> 8);
        // Needed beside the MMX executor too: that one writes its rows itself, but the outline
        // still goes through PaintSpan.
        d->entries.PaintSpan = e3dPaintSpanBlend;
        d->entries.ExecutePaint =
            depth == 32 && (features & NBX_CPU_MMX) != 0 ? e3dFillSpansBlendMMX : e3dFillSpans;
    } else if ((d->paintMode & kE3DFillTone) != 0) {
        for (int k = 0; k < 3; ++k) {
            const i32 channel = static_cast<i32>((c >> (8 * k)) & 0xFF);
            // Adding the top bit stretches 0..255 to 0..256: 127 stays 127, while 255 becomes 256.
            e3dMakeToneTable(d->toneTables[k], channel + (channel >> 7), 1);
        }
        d->entries.PaintSpan = e3dPaintSpanTone;
        d->entries.ExecutePaint = e3dFillSpans;
    } else {
        d->entries.PaintSpan =
            depth == 32 && (features & NBX_CPU_SSE) != 0 ? e3dPaintSpanSolidSSE : e3dPaintSpanSolid;
        d->entries.ExecutePaint = e3dFillSpans;
    }
    d->entries.ExecutePaintSecondary = e3dFillOutline;
    return 0;
}

i32 e3dFillSpans(E3DImageDevice* d) {
    if (!HasRows(d))
        return 0;
    const E3DSpanList* list = d->edgeTable;
    const E3DSpan* rows = list->Rows();
    for (i32 r = list->firstRow; r <= list->lastRow; ++r) {
        // The spans are stored from index 0, so a row number is taken relative to firstRow. Rows
        // outside the clip or with left beyond right are dropped in Paint.
        const E3DSpan& s = rows[r - list->firstRow];
        Paint(d, s.left, s.right, r);
    }
    return 0;
}

i32 e3dFillOutline(E3DImageDevice* d) {
    if (!HasRows(d))
        return 0;
    const E3DSpanList* list = d->edgeTable;
    const E3DSpan* rows = list->Rows();
    // The first row is painted over its full width, which closes the top; for a list of one row it
    // is the whole outline.
    Paint(d, rows[0].left, rows[0].right, list->firstRow);
    for (i32 r = list->firstRow + 1; r <= list->lastRow; ++r) {
        const E3DSpan& previous = rows[r - 1 - list->firstRow];
        const E3DSpan& s = rows[r - list->firstRow];
        if (r == list->lastRow) {
            // The last row closes the bottom and also reaches out to the edges above it. After a
            // row of 10 to 50, a last row of 15 to 40 is painted from 11 to 49.
            const i32 from = previous.left < s.left ? previous.left + 1 : s.left;
            const i32 to = previous.right > s.right ? previous.right - 1 : s.right;
            Paint(d, from, to, r);
            break;
        }
        const Piece left = EdgePiece(previous.left, s.left);
        const Piece right = EdgePiece(previous.right, s.right);
        if (right.from >= left.to) {
            Paint(d, left.from, left.to, r);
            Paint(d, right.from, right.to, r);
        } else {
            Paint(d, std::min(left.from, right.from), std::max(left.to, right.to), r);
        }
    }
    return 0;
}

void e3dPaintSpanSolid(i32 left, i32 right, E3DImageDevice* d, i32 line) {
    u8* row = RowAt(d, line);
    // The low bytes of the value are stored without conversion, so it must already be in the
    // target's pixel format.
    const u32 c = d->colourParameter;
    switch (d->targetView.depth) {
        case 32:
            for (i32 x = left; x <= right; ++x)
                std::memcpy(row + 4 * i64{x}, &c, 4);
            break;
        case 24:
            for (i32 x = left; x <= right; ++x)
                std::memcpy(row + 3 * i64{x}, &c, 3);
            break;
        case 16:
            for (i32 x = left; x <= right; ++x)
                std::memcpy(row + 2 * i64{x}, &c, 2);
            break;
        case 8:
            // An empty span has to be stopped here, since a negative length turned into size_t
            // would be enormous; the loops of the other depths end by themselves.
            if (right >= left)
                std::memset(row + left, static_cast<int>(c & 0xFF),
                            static_cast<size_t>(right - left + 1));
            break;
        case 1:
            SolidBits(row, left, right, (c & 1) != 0);
            break;
        default:
            break;
    }
}

// 32-bit targets with SSE: 16-byte stores of four colour words.
void e3dPaintSpanSolidSSE(i32 left, i32 right, E3DImageDevice* d, i32 line) {
    if (right < left)
        return;
    u8* p = RowAt(d, line) + 4 * i64{left};
    i64 n = i64{right} - left + 1;
    const __m128i four = _mm_set1_epi32(static_cast<int>(d->colourParameter));
    // A span of 23 pixels takes one round of 16, one store of 4 and three single pixels, so
    // nothing beyond its right end is written. The stores are unaligned because a span may begin
    // at any pixel.
    for (; n >= 16; n -= 16, p += 64) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), four);
    }
    for (; n >= 4; n -= 4, p += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), four);
    const u32 c = d->colourParameter;
    for (; n > 0; --n, p += 4)
        std::memcpy(p, &c, 4);
}

void e3dPaintSpanBlend(i32 left, i32 right, E3DImageDevice* d, i32 line) {
    const u32 step = d->targetView.depth / 8;
    if (step != 3 && step != 4)
        return;
    u8* row = RowAt(d, line);
    const u32* colour = BlendColour(d);
    const u8* T = d->toneTables[0];
    const bool alpha = step == 4 && (d->targetView.format & formatFlagAlpha) != 0;
    for (i32 x = left; x <= right; ++x) {
        u8* p = row + i64{x} * step;
        // The sum is limited because a channel may be larger than the alpha that scaled the
        // backdrop.
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<u8>(std::min<u32>(255, T[p[k]] + colour[k]));
        // Scaling the missing coverage makes alpha grow toward 255. With a = 127, alpha 100
        // becomes 255 - T[155] = 255 - 78 = 177, and 255 stays 255.
        if (alpha)
            p[3] = static_cast<u8>(255 - T[255 - p[3]]);
    }
}

void e3dPaintSpanTone(i32 left, i32 right, E3DImageDevice* d, i32 line) {
    const u32 step = d->targetView.depth / 8;
    // Other depths have no separate colour bytes to look up, so a toned fill leaves them
    // unchanged.
    if (step != 3 && step != 4)
        return;
    u8* row = RowAt(d, line);
    for (i32 x = left; x <= right; ++x) {
        u8* p = row + i64{x} * step;
        for (int k = 0; k < 3; ++k)
            p[k] = d->toneTables[k][p[k]];
    }
}

// The blend executor of 32-bit targets, four pixels a step: the backdrop
// scaled by (256 - a) / 256 in 16-bit lanes, then the colour added with
// saturation; the alpha lane of an alpha target becomes 255 - T[255 - a].
// One multiply serves both: on alpha targets the alpha byte is inverted
// before and after the scaling (the colour adds nothing to it), elsewhere
// its lane is scaled by 256 / 256 and so stays.
i32 e3dFillSpansBlendMMX(E3DImageDevice* d) {
    if (!HasRows(d))
        return 0;
    const u32* colour = BlendColour(d);
    const u32 a = colour[3];
    const bool alpha = (d->targetView.format & formatFlagAlpha) != 0;
    const u32 packed = colour[0] | colour[1] << 8 | colour[2] << 16;
    const __m128i add = _mm_set1_epi32(static_cast<int>(packed));
    // The scale lies between 1 and 256, so the largest product, 255 * 256 = 65280, fits an
    // unsigned 16-bit lane. This is why the low half of the product and a logical shift are
    // enough.
    const short scale = static_cast<short>(256 - a);
    const short alphaScale = alpha ? scale : short{256};
    // The arguments run from the highest lane down, so the first of each four belongs to the alpha
    // byte.
    const __m128i keep =
        _mm_set_epi16(alphaScale, scale, scale, scale, alphaScale, scale, scale, scale);
    const __m128i zero = _mm_setzero_si128();
    const __m128i invert = _mm_set1_epi32(alpha ? static_cast<int>(0xFF000000u) : 0);
    const E3DSpanList* list = d->edgeTable;
    const E3DSpan* rows = list->Rows();
    for (i32 r = list->firstRow; r <= list->lastRow; ++r) {
        i32 left = rows[r - list->firstRow].left;
        i32 right = rows[r - list->firstRow].right;
        // This executor does not go through Paint and therefore repeats its row and column
        // clipping.
        if (r < d->top || r > d->bottom || !ClipSpan(d, left, right))
            continue;
        u8* p = RowAt(d, r) + 4 * i64{left};
        i64 n = i64{right} - left + 1;
        // The arithmetic matches table 0 and the limited sum of e3dPaintSpanBlend, so the fill and
        // an outline painted by that kernel agree.
        auto blend = [&](__m128i v) {
            const __m128i u = _mm_xor_si128(v, invert);
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(u, zero), keep), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(u, zero), keep), 8);
            return _mm_xor_si128(_mm_adds_epu8(_mm_packus_epi16(lo, hi), add), invert);
        };
        for (; n >= 4; n -= 4, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), blend(v));
        }
        // The last one to three pixels pass through a buffer, because a full 16-byte load and
        // store would touch pixels to the right of the span.
        if (n > 0) {
            u8 tail[16] = {};
            std::memcpy(tail, p, static_cast<std::size_t>(n) * 4);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(tail), blend(v));
            std::memcpy(p, tail, static_cast<std::size_t>(n) * 4);
        }
    }
    return 0;
}
