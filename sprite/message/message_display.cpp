// The message sprite over time: its clock, the fade-in of each letter, the
// area it repaints, and its links.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/paint/paint_context_interface.h"
#include "runtime/system/platform_utilities.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/message/sprite_message.h"

namespace ZerovaGL {

// Painting follows one clock: ticks move currentTime towards endTime, and each letter compares its
// start with that clock to stay hidden, play its entrance or rest in place. The reported rectangle
// is widened by the entrance effect, so letters still moving are repainted too. The mouse handlers
// share `hovered` and the state of the link it points to; a click needs a move onto the link, a
// press and a release on it, in that order. Shared fields are used under the sprite lock.
void ZGLSpriteMessage::OnTimer(u32 elapsed) {
    ZGLSprite::OnTimer(elapsed);
    SpriteLock lock;
    if (currentTime >= endTime)
        return;
    // The ratio is in 1/256 steps: with 512, an elapsed time of 40 gives a step of 80. Above
    // 0xFFFF the message is shown complete at once.
    if (speedRatio > 0xFFFF) {
        currentTime = endTime;
    } else {
        const u32 step = elapsed * static_cast<u32>(speedRatio) / 256;
        // The clock stops at the end time, also where the sum would wrap.
        currentTime = step >= endTime - currentTime ? endTime : currentTime + step;
    }
    InvalidateInParent();
}

void ZGLSpriteMessage::FlushMessage() {
    SpriteLock lock;
    // Only the clock moves. Markup added later can raise endTime, and then the clock runs on from
    // here.
    currentTime = endTime;
    InvalidateInParent();
}

bool ZGLSpriteMessage::IsMessagePending() {
    SpriteLock lock;
    return currentTime < endTime;
}

void ZGLSpriteMessage::SetMessageSpeedRatio(i32 ratio) {
    SpriteLock lock;
    speedRatio = ratio;
}

void ZGLSpriteMessage::PaintImage(ZGLPaintContextInterface* paint, const ZGLPaintParameter* param,
                                  ZGLImageObject* image) {
    SpriteLock lock;
    if (image)
        (void)paint->DrawImage(param, image, nullptr);
    (void)paint->PushTransformation();
    // The caller's transformation and transparency are pushed once around the loop, so the letters
    // below are placed in the sprite's own coordinates. A null param means identity and zero
    // transparency.
    const ZGLAffine identity = {1, 0, 0, 1, 0, 0};
    (void)paint->AddTransformation(param && param->pAffine ? param->pAffine : &identity,
                                   param ? static_cast<u32>(param->nTransparency) : 0);
    const ViewActionStyle& v = style.viewAction;
    for (const auto& letter : letters) {
        // This must skip and not end the loop: ruby letters stand after their base letters in the
        // list but share their start, so the list is not in order of time.
        if (letter->start > currentTime)
            continue;
        ZGLImageObject* picture = letter->image.get();
        i32 ox = letter->offsetX, oy = letter->offsetY;
        if (letter->link) {
            // A link's pictures are kept per state and replace the letter's own; a state out of
            // range falls back to the normal picture.
            const u32 state = letter->link->state < 3 ? letter->link->state : 0;
            picture = letter->link->images[state].get();
            ZGLImageBufferInfo info;
            // ProcessLink stores as origin the normal picture's offset minus this picture's
            // offset. With offsets 2 and 5 the origin is -3, and ox goes from 2 to 5.
            if (picture && picture->GetImageInfo(&info) == NBX_SUCCESS) {
                ox -= info.ptOrigin.x;
                oy -= info.ptOrigin.y;
            }
        }
        if (!picture)
            continue;
        const ZGLImageObject::Size size = picture->GetImageSize();
        const double w = size.width, h = size.height;
        const u32 t = currentTime - letter->start;
        ZGLPaintParameter p;
        p.nFlags = 0x100;
        ZGLAffine affine;
        // A fade of zero or less skips the entrance, which also keeps the divisions below from
        // dividing by zero.
        if (v.msecFade > 0 && t < static_cast<u32>(v.msecFade)) {
            const double f = 1.0 - double(t) / double(v.msecFade);
            // Squaring makes the entrance slow down towards its end: halfway, f is 0.5 and u is
            // 0.25, so a vMove.x of 40 has 10 left to go.
            const double u = f * f;
            const double cx = double(letter->x) + ox + w / 2 + v.vMove.x * u;
            const double cy = double(letter->y) + oy + h / 2 + v.vMove.y * u;
            const double sx = (v.vZoom.x - 1.0) * u + 1.0;
            const double sy = (v.vZoom.y - 1.0) * u + 1.0;
            const double a = v.zRotation * u * std::numbers::pi / 180.0;
            // The second axis is the first turned by 90 degrees, which makes the matrix a rotation
            // with a separate scale per axis.
            const double b = a + std::numbers::pi / 2;
            affine.a11 = static_cast<float>(std::cos(a) * sx);
            affine.a21 = static_cast<float>(std::sin(a) * sx);
            affine.a12 = static_cast<float>(std::cos(b) * sy);
            affine.a22 = static_cast<float>(std::sin(b) * sy);
            // The translation puts the picture's centre on (cx, cy), so zoom and rotation turn
            // about the centre and not the top left corner.
            affine.a13 = static_cast<float>(cx - affine.a11 * w / 2 - affine.a12 * h / 2);
            affine.a23 = static_cast<float>(cy - affine.a21 * w / 2 - affine.a22 * h / 2);
            p.pAffine = &affine;
            // Falls from 256 as the letter appears: 50 into a fade of 200 gives 256 - 64 = 192.
            p.nTransparency = static_cast<i32>(256 - t * 256u / static_cast<u32>(v.msecFade));
        } else {
            p.ptPaint = {letter->x + ox, letter->y + oy};
        }
        (void)paint->DrawImage(&p, picture, nullptr);
    }
    (void)paint->PopTransformation();
}

bool ZGLSpriteMessage::GetRectangle(ZGLRect* out) {
    SpriteLock lock;
    ZGLRect local;
    if (extentFlag) {
        const ViewActionStyle& v = style.viewAction;
        const double s = style.textStyle.font.nSize;
        // Margin for letters that start enlarged: a zoom of 1.5 at font size 20 gives 10, and a
        // rotation adds another 20.
        i64 m = static_cast<i64>(std::rint((v.vZoom.x - 1.0) * s));
        if (std::fabs(v.zRotation) > 0.00001)
            m += style.textStyle.font.nSize;
        i64 left = extent.left - m, top = extent.top - m;
        i64 right = i64{extent.right} + m + 1, bottom = i64{extent.bottom} + m + 1;
        // Letters start displaced by vMove and end at their place, so the area grows only on the
        // side they come from.
        if (v.vMove.x < 0)
            left += static_cast<i64>(std::rint(v.vMove.x));
        else
            right += static_cast<i64>(std::rint(v.vMove.x));
        if (v.vMove.y < 0)
            top += static_cast<i64>(std::rint(v.vMove.y));
        else
            bottom += static_cast<i64>(std::rint(v.vMove.y));
        auto clamp = [](i64 x) {
            return static_cast<i32>(std::clamp<i64>(x, INT32_MIN, INT32_MAX));
        };
        local = {clamp(left), clamp(top), clamp(right), clamp(bottom)};
    } else {
        // Empty, at the writable corner; one step in from the 32-bit edge
        // so that the empty right and bottom edges exist.
        const ZGLRect& w = style.textStyle.context.rectWritable;
        const i32 left = std::max(w.left, INT32_MIN + 1);
        const i32 top = std::max(w.top, INT32_MIN + 1);
        local = {left, top, left - 1, top - 1};
    }
    ZGLRect own;
    const bool hasOwn = ZGLSprite::GetRectangle(&own);
    // If the message area can't be mapped to the parent, the base sprite's rectangle alone is the
    // answer.
    if (!MapRectToParent(&local)) {
        if (out)
            *out = own;
        return hasOwn;
    }
    if (hasOwn)
        local.Union(own);
    if (out)
        *out = local;
    return true;
}

ZGLSpriteMessage::MessageLink* ZGLSpriteMessage::FindLink(double x, double y) {
    // Positions are rounded to whole units and the rectangle edges are inclusive. The first match
    // in list order wins. The result points into a letter, so callers hold the lock and must not
    // keep it past a clearing of the letters.
    const i64 px = std::llrint(x), py = std::llrint(y);
    for (const auto& letter : letters) {
        if (!letter->link)
            continue;
        for (const ZGLRect& r : letter->link->rectangles)
            if (px >= r.left && px <= r.right && py >= r.top && py <= r.bottom)
                return letter->link.get();
    }
    return nullptr;
}

bool ZGLSpriteMessage::IsHitSprite(double x, double y) {
    SpriteLock lock;
    return FindLink(x, y) != nullptr || ZGLSprite::IsHitSprite(x, y);
}

void ZGLSpriteMessage::SetHovered(MessageLink* link) {
    // The old link is reset first, so that passing the link already hovered still ends in the
    // focus state.
    if (hovered)
        hovered->state = linkNormal;
    if (link)
        link->state = linkFocus;
    hovered = link;
    Invalidate(nullptr);
}

bool ZGLSpriteMessage::OnMouseMove(double x, double y, u64 flags, u64 extra) {
    {
        // The lock ends with this block, before the base class handler runs.
        SpriteLock lock;
        MessageLink* under = FindLink(x, y);
        if (under != hovered)
            SetHovered(under);
    }
    return ZGLSprite::OnMouseMove(x, y, flags, extra);
}

bool ZGLSpriteMessage::OnMouseLeave(u64 flags, u64 extra) {
    {
        SpriteLock lock;
        // This also drops a press in progress: after leaving and coming back the link is only in
        // focus, so releasing the button is no click.
        if (hovered)
            hovered->state = linkNormal;
        hovered = nullptr;
        Invalidate(nullptr);
    }
    return ZGLSprite::OnMouseLeave(flags, extra);
}

bool ZGLSpriteMessage::OnLButtonDown(double x, double y, u64, u64) {
    SpriteLock lock;
    MessageLink* under = FindLink(x, y);
    // A press counts only on a link that an earlier mouse move has put in focus. Any other press
    // may take the key focus and is reported as not handled.
    if (under && under == hovered && under->state == linkFocus) {
        under->state = linkPushing;
        Invalidate(nullptr);
        return true;
    }
    if (uiFlags & uiFocusable)
        (void)SetKeyFocus();
    return false;
}

bool ZGLSpriteMessage::OnLButtonUp(double x, double y, u64, u64) {
    SpriteLock lock;
    MessageLink* under = FindLink(x, y);
    // Moving off a pressed link resets its state through SetHovered, so a release elsewhere, or
    // after a return, does nothing.
    if (!under || under != hovered || under->state != linkPushing)
        return false;
    OnLinkClicked(under);
    // The handler may have cleared the message (and the link with it).
    if (hovered == under)
        under->state = linkFocus;
    Invalidate(nullptr);
    return true;
}

void ZGLSpriteMessage::OnLinkClicked(MessageLink* link) {
    // A link without an href still changes its look but starts nothing.
    if (link && !link->href.IsEmpty())
        (void)SSystem::ExecuteProgram(link->href.GetText(), nullptr, nullptr, 0, nullptr);
}

}  // namespace ZerovaGL
