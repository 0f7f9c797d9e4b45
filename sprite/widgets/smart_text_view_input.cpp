// The smart text view's scrolling: positions, the scroll bar link, drag and
// wheel.
#include <algorithm>
#include <cmath>

#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/sprite_smart_text_view.h"
#include "sprite/widgets/widget_values.h"

namespace ZerovaGL {

namespace {

// A pointer's move in whole pixels; moves that are not numbers, or beyond
// any content, are held to a range the 64-bit sums take.
i64 WholePixels(double delta) {
    // Clamping would pass a NaN through, and converting one to an integer is undefined, so it
    // counts as no move. An infinite delta is dropped as well, not held to the limit.
    if (!std::isfinite(delta))
        return 0;
    return static_cast<i64>(std::rint(std::clamp(delta, -4e9, 4e9)));
}

}  // namespace

i32 ZGLSpriteSmartTextView::GetScrollPos(i32 direction) {
    SpriteLock lock;
    return direction == scrollHorz ? scrollX : scrollY;
}

void ZGLSpriteSmartTextView::SetScrollPos(i32 position, i32 direction) {
    SpriteLock lock;
    // The position is stored as given; ScrollBy is the path that limits it to the content.
    if (direction == scrollHorz)
        scrollX = position;
    else
        scrollY = position;
    LayoutParagraphs();
}

i32 ZGLSpriteSmartTextView::GetScrollRange(i32 direction) {
    return direction == scrollHorz ? 0 : GetContentHeight();
}

void ZGLSpriteSmartTextView::AttachScrollBar(ZGLSprite* bar, i32 direction) {
    if (direction != scrollDefault && direction != scrollVert)
        return;
    SpriteLock lock;
    scrollBar = bar;
    UpdateScrollBar();
}

void ZGLSpriteSmartTextView::DetachScrollBar(ZGLSprite* bar, i32 direction) {
    if (direction != scrollDefault && direction != scrollVert)
        return;
    SpriteLock lock;
    // A request naming a bar other than the attached one leaves the link alone.
    if (bar && scrollBar.Get() == bar)
        scrollBar.Detach();
}

ZGLSprite* ZGLSpriteSmartTextView::GetAttachedScrollBar() const {
    return scrollBar.Get();
}

void ZGLSpriteSmartTextView::UpdateScrollBar() {
    SpriteLock lock;
    ZGLSprite* bar = scrollBar.Get();
    if (!bar)
        return;
    // Content shorter than the view leaves nothing to scroll.
    const i32 range = zglClampToI32(std::max<i64>(0, i64{GetContentHeight()} - viewHeight));
    // Content 500 high in a view of 200 gives a range of 300. The range is set before the
    // position, so that a bar which limits its position does so against the new range. Values that
    // already match are not set again.
    if (bar->GetScrollRange(0) != range)
        bar->SetScrollRange(range, 0);
    if (bar->GetScrollPos(0) != scrollY)
        bar->SetScrollPos(scrollY, 0);
}

bool ZGLSpriteSmartTextView::OnScroll(ZGLSpriteScrollBar* bar, i64) {
    if (!bar)
        return false;
    SpriteLock lock;
    // The bar is the source of this position, so it is not written back to it.
    scrollY = bar->GetScrollPos(0);
    LayoutParagraphs();
    // False leaves the report unconsumed, so the bar's NotifyScroll still sends the command to its
    // parent.
    return false;
}

void ZGLSpriteSmartTextView::ScrollBy(i64 delta) {
    SpriteLock lock;
    i64 position = i64{scrollY} + delta;
    // The lower limit is applied last on purpose: content 100 high in a view of 200 gives an upper
    // limit of -100, which is then raised to 0.
    position = std::min(position, i64{GetContentHeight()} - viewHeight);
    position = std::max<i64>(position, 0);
    scrollY = zglClampToI32(position);
    LayoutParagraphs();
    UpdateScrollBar();
}

// ---- mouse ----

bool ZGLSpriteSmartTextView::OnLButtonDown(double x, double y, u64, u64) {
    SpriteLock lock;
    if (uiFlags & uiFocusable)
        static_cast<void>(SetKeyFocus());
    lastX = x;
    lastY = y;
    dragging = true;
    static_cast<void>(SetMouseCapture());
    return true;
}

bool ZGLSpriteSmartTextView::OnMouseMove(double x, double y, u64 flags, u64 extra) {
    SpriteLock lock;
    if (dragging) {
        const i64 d = WholePixels(y - lastY);
        // The last point stays put until a whole pixel has been covered, so slow moves add up: two
        // moves of 0.3 make 0.6, which rounds to 1.
        if (d != 0) {
            // The sign is turned so the content follows the pointer: dragging down by 10 lowers
            // the scroll position by 10.
            ScrollBy(-d);
            lastX = x;
            lastY = y;
        }
    }
    return ZGLSprite::OnMouseMove(x, y, flags, extra);
}

bool ZGLSpriteSmartTextView::OnLButtonUp(double, double, u64, u64) {
    SpriteLock lock;
    if (dragging) {
        dragging = false;
        static_cast<void>(ReleaseMouseCapture());
    }
    return true;
}

bool ZGLSpriteSmartTextView::OnMouseLeave(u64 flags, u64 extra) {
    SpriteLock lock;
    if (dragging) {
        dragging = false;
        static_cast<void>(ReleaseMouseCapture());
    }
    return ZGLSprite::OnMouseLeave(flags, extra);
}

void ZGLSpriteSmartTextView::OnMouseCaptureReleased() {
    ZGLSprite::OnMouseCaptureReleased();
    // A drag ends with the capture, however it is lost.
    dragging = false;
}

bool ZGLSpriteSmartTextView::OnMouseWheel(i32 delta, double, double, u64, u64) {
    SpriteLock lock;
    const i32 pitch = style.textStyle.context.pitchLine;
    // A style without a line pitch scrolls by its font size. A delta of 256 is one such step, so
    // 128 with a pitch of 20 moves by 10.
    const i64 step = pitch != 0 ? pitch : style.textStyle.font.nSize;
    ScrollBy(i64{delta} * step / 256);
    return true;
}

}  // namespace ZerovaGL
