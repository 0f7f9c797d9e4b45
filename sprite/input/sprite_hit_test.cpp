// Hit tests of the sprite tree: which sprite lies under a point, and which
// child a pointer event goes to (the capturing child, or the child under
// the point, with a leave event for the child the pointer was over before).
#include <cmath>

#include "graphics/object/image_object.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/drawer/sprite_drawer.h"

namespace ZerovaGL {

namespace {

// Children that hit tests and events pass over.
bool IsPassedOver(ZGLSprite* child) {
    // A negative nTransparency turns into a huge u32, so -1 also counts as 256 or more. Passing
    // over a child leaves its whole subtree out of the search.
    return !child->IsVisible() || static_cast<u32>(child->GetParameter().nTransparency) >= 256 ||
           (child->GetUIFlags() & ZGLSprite::uiHitTransparency);
}

}  // namespace

bool ZGLSprite::IsPixelOpaque(ZGLImageObject* image, bool grey, double x, double y) {
    // Truncation puts -0.5 on pixel 0, while -1 falls outside. The negated comparisons below also
    // turn NaN away before the casts to i32.
    const double tx = std::trunc(x);
    const double ty = std::trunc(y);
    ZGLImageBufferInfo info;
    if (!(tx >= 0) || !(ty >= 0) || !image || image->GetImageInfo(&info) != NBX_SUCCESS)
        return false;
    if (tx >= info.width || ty >= info.height)
        return false;
    // The test is chosen before the lock, so an image that fits none of the three cases is opaque
    // everywhere inside its bounds and is never locked.
    enum { kAlpha, kKeyed, kGrey } test;
    if (info.depth == 32 && (info.format & formatFlagAlpha)) {
        test = kAlpha;
    } else if (info.depth == 8 && (info.format & formatFlagClipping)) {
        test = kKeyed;
    } else if (info.depth == 8 && info.format == formatGray && grey) {
        test = kGrey;
    } else {
        return true;
    }
    const Rect pixel = {static_cast<i32>(tx), static_cast<i32>(ty), 1, 1};
    ZGLImageBufferInfo locked;
    // The lock covers a single pixel, whose bytes the tests read from p[0] on. A failed lock
    // counts as a hit.
    const u8* p = image->LockBuffer(&locked, ZGLImageObject::lockRead, &pixel);
    if (!p)
        return true;
    bool hit = true;
    switch (test) {
        case kAlpha:
            // An alpha of 7 is a miss and 8 is a hit, so very faint edges do not catch the
            // pointer.
            hit = p[3] >= 8;
            break;
        case kKeyed:
            hit = p[0] != static_cast<u8>(info.colorClip);
            break;
        case kGrey:
            hit = p[0] >= 128;
            break;
    }
    NBX_IGNORE_STATUS(image->UnlockBuffer(ZGLImageObject::lockRead), "a read lock ends");
    return hit;
}

bool ZGLSprite::IsHitSprite(double x, double y) {
    if ((uiFlags & uiHitTransparency) || !visible || static_cast<u32>(param.nTransparency) >= 256)
        return false;
    // The area is half open: x = 10 with w = 5 takes 10 up to, but not including, 15. Adding in
    // double keeps the sum from wrapping as an integer.
    if (clickable.x <= x && x < static_cast<double>(clickable.x) + clickable.w &&
        clickable.y <= y && y < static_cast<double>(clickable.y) + clickable.h)
        return true;
    // The drawer can add a hit but not refuse one: after its false the picture and the children
    // are still asked.
    if (drawer && drawer->HitTest(image.Get(), x, y))
        return true;
    // A sprite without a picture skips the size limit below, so its children can be hit wherever
    // they lie.
    if (ZGLImageObject* picture = image.Get()) {
        if (IsPixelOpaque(picture, false, x, y))
            return true;
        // Children beyond the picture cannot be hit through it.
        ZGLImageBufferInfo info;
        const bool known = picture->GetImageInfo(&info) == NBX_SUCCESS;
        const double width = known ? info.width : 0;
        const double height = known ? info.height : 0;
        if (!(x >= 0) || !(y >= 0) || x > width || y > height)
            return false;
    }
    Point inner = {x, y};
    return GetHitSpriteAt(&inner) != nullptr;
}

ZGLSprite* ZGLSprite::GetHitSpriteAt(Point* point) {
    // The first hit wins, so a lower index lies in front. IsHitSprite comes back here for the
    // child's own children, which makes the search recursive. The caller's point is rewritten only
    // on a hit.
    for (size_t i = 0; i < children.size(); ++i) {
        ZGLSprite* child = ChildOf(children[i]);
        if (!child || IsPassedOver(child))
            continue;
        Point mapped = *point;
        if (child->MapPointFromParent(&mapped) && child->IsHitSprite(mapped.x, mapped.y)) {
            *point = mapped;
            return child;
        }
        // A group's end hides what lies behind it.
        if (child->uiFlags & uiModalEnd)
            break;
    }
    return nullptr;
}

// Has no true of its own: the question goes to the hit child in that child's coordinates, and is
// false where no child is hit.
bool ZGLSprite::IsScrollControlAt(double x, double y) {
    Point inner = {x, y};
    ZGLSprite* child = GetHitSpriteAt(&inner);
    return child && child->IsScrollControlAt(inner.x, inner.y);
}

bool ZGLSprite::GetFocusPosition(Point* out) {
    ZGLRect rect;
    if (!(uiFlags & uiFocusable) || !GetRectangle(&rect))
        return false;
    out->x = (static_cast<double>(rect.left) + rect.right) / 2;
    out->y = (static_cast<double>(rect.top) + rect.bottom) / 2;
    return true;
}

ZGLSprite* ZGLSprite::GetMouseTarget(Point* out, double x, double y, u64 flags, u64 extra) {
    Point point = {x, y};
    // A capturing child gets the event even when the point lies outside it, and the pointer's
    // entry stays as it was, so no leave is sent meanwhile.
    ZGLSprite* target = GetMouseCapture();
    if (target) {
        if (!target->MapPointFromParent(&point))
            return nullptr;
    } else {
        target = GetHitSpriteAt(&point);
        const size_t pointer = flags & 0xFF;
        if (pointer >= pointerChildren.size())
            pointerChildren.resize(pointer + 1);
        // Taken after the resize, which may move the entries. It must not be used once the leave
        // handler has run, since a nested call may resize again.
        Entry& entry = pointerChildren[pointer];
        ZGLSprite* before = ChildOf(entry);
        if (before != target) {
            // The entry changes first: a leave handler that asks for the
            // target again sees the new state.
            entry = target ? zglNewSpriteEntry(target, false) : nullptr;
            if (before)
                static_cast<void>(before->OnMouseLeave(flags, extra));
        }
    }
    // A disabled child is still recorded as the one under the pointer and still covers what lies
    // behind it; the event just goes nowhere.
    if (!target || (target->uiFlags & uiDisabled))
        return nullptr;
    *out = point;
    return target;
}

}  // namespace ZerovaGL
