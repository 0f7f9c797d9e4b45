// The line-number column's digits: rendering them from the number font,
// drawing the numbers of the lines in view, and painting them over the
// edit.
#include <algorithm>

#include "graphics/codec/image_filters.h"
#include "graphics/font/font.h"
#include "pixel/image_buffer.h"
#include "raster/paint/paint_context_interface.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/edit/sprite_edit_column.h"
#include "sprite/widgets/widget_values.h"

namespace ZerovaGL {

// Draws line numbers from digits rendered in advance. Setting a font renders the ten digits in
// white, records the widest advance and makes a scratch image large enough for each of them, then
// marks the numbers dirty and updates the layout. The next buffer update of a dirty column clears
// the number image and draws the numbers of the lines in view, tinting digits through the scratch
// image where another colour is wanted. Painting only puts the finished image over the children.
void ZGLSpriteEditColumn::SetNumberFont(const NumberFont& font) {
    SpriteLock lock;
    numberFont = font;
    ZGLFont made;
    const ZGLFontStyle style = {font.nStyles, font.nSize, font.strFace};
    const bool created = made.CreateFont(&style) == NBX_SUCCESS;
    digitPitch = 0;
    i32 widest = 0, tallest = 0;
    for (int d = 0; d < 10; ++d) {
        Digit& digit = digits[d];
        digit.metrics = ZGLGlyphMetrics();
        digit.image = std::make_unique<ZGLImage>();
        // When the font could not be made, each of the ten digits still passes through this
        // branch, which clears out what an earlier font left.
        if (!created || !digit.image ||
            made.DrawGlyphImage(digit.image.get(), &digit.metrics, u'0' + d, 0xFFFFFFFF) !=
                NBX_SUCCESS) {
            // A digit that cannot be rendered is drawn as nothing.
            digit.metrics = ZGLGlyphMetrics();
            digit.image.reset();
            continue;
        }
        digitPitch = std::max(digitPitch, digit.metrics.advance);
        const ZGLImageObject::Size size = digit.image->GetImageSize();
        widest = std::max(widest, size.width);
        tallest = std::max(tallest, size.height);
    }
    scratch = std::make_unique<ZGLImage>();
    // Without a scratch image DrawNumber leaves out tinted digits, while those in kRenderedColor
    // are still drawn.
    if (scratch && scratch->CreateImage(widest, tallest, formatARGB, 32, 0, 1, 0) != NBX_SUCCESS)
        scratch.reset();
    MarkNumbersDirty();
    UpdateLayout();
}

void ZGLSpriteEditColumn::DrawNumbers() {
    SpriteLock lock;
    // Cleared before the drawing, so a mark set by the colour listener during the loop survives
    // and leads to another redraw.
    dirty = false;
    if (!numberImage)
        return;
    {
        // The inner scope gives up the write lock before DrawNumber blends into the same image.
        // Clearing comes before the test for an edit, so a column without one turns blank.
        ZGLLockedImageBuffer pixels(numberImage.get(), ZGLImageObject::lockWrite);
        const u32 transparent = 0;
        if (ZGLImageBuffer* buffer = pixels.Get())
            static_cast<void>(zglFillImageBuffer(buffer, &transparent, nullptr));
    }
    ZGLSpriteEdit* e = edit.Get();
    if (!e)
        return;
    Listener* colors = colorListener.Get();
    const u32 length = e->GetTextLength();
    for (u32 line = e->GetFirstLine();; ++line) {
        const u32 start = e->GetLineStart(line);
        // A last, empty line has no number; neither has a line not laid out.
        Rect cell;
        if (start >= length || !e->GetCharRect(&cell, start))
            break;
        const u32 color =
            colors ? colors->GetLineNumberColor(this, e, start, numberImage.get(), cell.y)
                   : kRenderedColor;
        // Line index 0 shows as 1; widening first keeps the addition from wrapping.
        DrawNumber(numberImage.get(), numberFont.nLeftMargin, cell.y, u64{line} + 1,
                   numberAreaWidth, color);
    }
}

void ZGLSpriteEditColumn::DrawNumber(ZGLImageObject* image, i32 x, i32 y, u64 number, i32 areaWidth,
                                     u32 color) {
    if (!image)
        return;
    SpriteLock lock;
    int order[kMaxDigits];
    int count = 0;
    i64 total = 0;
    i32 tallest = 0;
    // Collects digits from the lowest up, so 120 is stored as 0, 2, 1 and drawn by walking
    // backwards. The test at the end lets the number 0 still yield one digit.
    do {
        const int d = static_cast<int>(number % 10);
        order[count++] = d;
        total += digits[d].metrics.advance;
        if (digits[d].image)
            tallest = std::max(tallest, digits[d].image->GetImageHeight());
        number /= 10;
    } while (number != 0 && count < kMaxDigits);
    ZGLSpriteEdit* e = edit.Get();
    const i64 pitch = e ? e->GetLinePitch() : 0;
    // Centres the tallest digit in the line pitch: pitch 20 and height 13 start it 3 below y.
    const i64 top = i64{y} + ((pitch - tallest) >> 1);
    // Aligns to the right edge: x 4, width 40 and a total of 24 start the pen at 20 and end it at
    // 44.
    i64 pen = i64{x} + areaWidth - total;
    u8 tables[4][256];
    if (color != kRenderedColor) {
        // Each channel of the white digits scaled by that channel of the
        // colour / 256.
        const int shifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha
        for (int c = 0; c < 4; ++c)
            zglMakeBrightnessToneTable(tables[c],
                                       static_cast<int>((color >> shifts[c]) & 0xFF) - 256);
    }
    for (int k = count; k-- > 0;) {
        const Digit& digit = digits[order[k]];
        const i32 left = zglClampToI32(pen + digit.metrics.originX);
        const i32 down = zglClampToI32(top + digit.metrics.top);
        // Moved on before the skips that follow, so a digit that cannot be tinted still takes up
        // its width.
        pen += digit.metrics.advance;
        if (!digit.image)
            continue;
        if (color == kRenderedColor) {
            static_cast<void>(image->BlendImage(digit.image.get(), left, down, nullptr));
            continue;
        }
        if (!scratch)
            continue;
        const ZGLImageObject::Size size = digit.image->GetImageSize();
        const Rect part = {0, 0, size.width, size.height};
        {
            // The filter works in place, so it runs on a copy and the stored digit stays white for
            // the next colour. The scope ends both locks before the blend, and part keeps out
            // remains of larger digits in the scratch image.
            ZGLLockedImageBuffer to(scratch.get(), ZGLImageObject::lockReadWrite);
            ZGLLockedImageBuffer from(digit.image.get(), ZGLImageObject::lockRead);
            if (!to.Get() || !from.Get() ||
                zglCopyImageBuffer(to.Get(), from.Get(), 0, 0, nullptr) != NBX_SUCCESS ||
                zglApplyToneImageFilter(to.Get(), &part, tables[0], tables[1], tables[2],
                                        tables[3]) != NBX_SUCCESS)
                continue;
        }
        static_cast<void>(image->BlendImage(scratch.get(), left, down, &part));
    }
}

void ZGLSpriteEditColumn::UpdateChildrenBuffer(int eye) {
    ZGLSprite::UpdateChildrenBuffer(eye);
    if (dirty)
        DrawNumbers();
}

void ZGLSpriteEditColumn::PaintChildren(ZGLPaintContextInterface* context, int eye) {
    ZGLSprite::PaintChildren(context, eye);
    if (!numberImage || !context)
        return;
    const ZGLPaintParameter at;
    static_cast<void>(context->DrawImage(&at, numberImage.get(), nullptr));
}

}  // namespace ZerovaGL
