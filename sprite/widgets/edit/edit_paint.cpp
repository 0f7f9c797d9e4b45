// The edit sprite's display: back colours, line pictures and the fading
// caret, its blinking, and where the input method shows its composition.
#include <algorithm>

#include "graphics/window/core/window_listeners.h"
#include "raster/paint/paint_context_interface.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/edit/sprite_edit.h"

namespace ZerovaGL {

namespace {

// The caret colour at a blink phase: full at 0, gone at half the period,
// full again toward its end.
u32 CaretColour(u32 argb, u32 phase, u32 interval) {
    // An interval of 0 skips the division and leaves the fade at 0, so a caret that does not blink
    // has its full colour.
    u64 fade = 0;
    if (interval != 0) {
        // The fade runs from 0 to 512 over one period and is folded back at 256. With an interval
        // of 1000, phase 250 gives 128, phase 500 gives 256 (gone) and phase 750 gives 384, folded
        // to 128. The inner limit of 512 keeps the unsigned subtraction from wrapping when the
        // phase lies beyond the interval.
        fade = u64{phase} * 512 / interval;
        if (fade > 256)
            fade = 512 - std::min<u64>(fade, 512);
    }
    // Ranges over 0 to 256 rather than 255, so that the shift by 8 gives back each channel
    // unchanged at full strength. All four bytes are scaled, alpha included: at 128 a channel of
    // 0xFF becomes 127.
    const u64 keep = 256 - fade;
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= static_cast<u32>((((argb >> shift) & 0xFF) * keep) >> 8) << shift;
    return out;
}

}  // namespace

// Paints in layers: the back colours of all lines, then their pictures, the caret, and last the
// child sprites. Lines are walked twice so that the back colour of one line cannot cover letters
// of another that reach into it.
void ZGLSpriteEdit::PaintChildren(ZGLPaintContextInterface* context, int eye) {
    if (!context)
        return;
    SpriteLock lock;
    Rect port;
    if (context->GetViewPort(&port) != NBX_SUCCESS)
        port = {};
    for (const auto& owned : records) {
        const LineRecord& r = *owned;
        const i32 x = r.x - view.scrollX, y = r.y - view.scrollY;
        if (r.lineBackColor != 0)
            NBX_IGNORE_STATUS(context->FillRectangle(x, y, port.w, r.height, r.lineBackColor, 0, 0),
                              "a fill the target cannot take is left out");
        // The colours may be fewer than the boxes: a measured relayout empties them, and then
        // nothing is filled here.
        const std::size_t n = std::min(r.boxes.size(), r.charBackColors.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (r.charBackColors[i] == 0)
                continue;
            const LetterBox& b = r.boxes[i];
            NBX_IGNORE_STATUS(context->FillRectangle(x + b.x, y + b.y, b.width, b.height,
                                                     r.charBackColors[i], 0, 0),
                              "a fill the target cannot take is left out");
        }
    }
    for (const auto& owned : records) {
        const LineRecord& r = *owned;
        if (!r.image)
            continue;
        const ZGLImageObject::Size size = r.image->GetImageSize();
        if (size.width == 0 || size.height == 0)
            continue;
        ZGLPaintParameter p;
        p.ptPaint = {r.x + r.imageOffsetX - view.scrollX, r.y + r.imageOffsetY - view.scrollY};
        NBX_IGNORE_STATUS(context->DrawImage(&p, r.image.get(), nullptr),
                          "a line the target cannot take is left out");
    }
    Rect caretRect;
    if ((uiFlags & uiFocused) && GetCaretRect(&caretRect)) {
        const u32 colour = CaretColour(style.rgbaCaret, blinkPhase, style.nCaretInterval);
        NBX_IGNORE_STATUS(context->FillRectangle(caretRect.x, caretRect.y, caretRect.w, caretRect.h,
                                                 colour, 0, 0),
                          "a caret the target cannot take is left out");
    }
    ZGLSprite::PaintChildren(context, eye);
}

void ZGLSpriteEdit::OnTimer(u32 elapsed) {
    ZGLSprite::OnTimer(elapsed);
    SpriteLock lock;
    Rect r;
    if (style.nCaretInterval == 0 || !GetCaretRect(&r))
        return;
    // The sum is taken in 64 bits so that a long elapsed time cannot wrap; 900 + 250 with an
    // interval of 1000 gives phase 150. The modulo relies on the test for 0 above.
    blinkPhase = static_cast<u32>((u64{blinkPhase} + elapsed) % style.nCaretInterval);
    if (r.w > 0 && r.h > 0) {
        // Right and bottom are inclusive: a caret at x 10 with width 2 covers 10 to 11.
        const ZGLRect area = {r.x, r.y, r.x + r.w - 1, r.y + r.h - 1};
        Invalidate(&area);
    }
}

bool ZGLSpriteEdit::OnStartComposition(ZGLIMECompositionLayout* form) {
    if (!form)
        return false;
    SpriteLock lock;
    i32 w = 0, h = 0;
    GetImageSize(&w, &h);
    ZGLLetteringContext::Point start;
    GetCaretPoint(&start, caret);
    const ZGLFontStyle& font = Has(styleImeFont)
                                   ? style.fsImeFont
                                   : static_cast<const ZGLFontStyle&>(style.textStyle.font);
    form->flags = ZGLIMECompositionLayout::kPositionSet | ZGLIMECompositionLayout::kAreaSet |
                  ZGLIMECompositionLayout::kFontSet;
    form->fontStyle = font.nStyles;
    form->fontHeight = font.nSize;
    form->fontFace = font.strFace.GetText();
    Point point = {static_cast<double>(start.x), static_cast<double>(start.y)};
    // The caret's place is in the sprite's own coordinates and is wanted in the parent's; if it
    // cannot be mapped, the unmapped place is given.
    if (MapPointToParent(&point)) {
        form->positionX = static_cast<i32>(point.x);
        form->positionY = static_cast<i32>(point.y);
    } else {
        form->positionX = start.x;
        form->positionY = start.y;
    }
    // Corners are inclusive, hence the - 1 here and the + 1 when the size is taken below: a width
    // of 200 is the span 0 to 199 and comes out as 200 if the mapping does not scale.
    ZGLRect area = {0, 0, w - 1, h - 1};
    if (!MapRectToParent(&area))
        area = {0, 0, w - 1, h - 1};
    form->areaX = area.left;
    form->areaY = area.top;
    form->areaWidth = area.right - area.left + 1;
    form->areaHeight = area.bottom - area.top + 1;
    return true;
}

bool ZGLSpriteEdit::OnEndComposition() {
    return true;
}

}  // namespace ZerovaGL
