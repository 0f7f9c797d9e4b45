// The drawer base: the plain image drawing, its rectangle and its hit test.
#include "sprite/drawer/sprite_drawer.h"

#include <cmath>

#include "graphics/object/image_object.h"
#include "raster/paint/paint_context_interface.h"

// The base drawer paints the image unchanged, and its drawing rectangle and hit test are both
// worked out from the image's own description. It keeps no state of its own, so one drawer gives
// the same answers for any image passed to it.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteDrawer, ZerovaGL::ZGLObject);

namespace ZerovaGL {

namespace {

constexpr u32 kFormatFlagAlpha = 0x4000000;
constexpr u32 kFormatFlagClipping = 0x2000000;

}  // namespace

ZGLObject* ZGLSpriteDrawer::Duplicate() {
    return new ZGLSpriteDrawer;
}

void ZGLSpriteDrawer::Draw(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
                           ZGLImageObject* image) {
    if (image && context)
        NBX_IGNORE_STATUS(context->DrawImage(param, image, nullptr),
                          "a picture the context cannot draw is left out of the frame");
}

bool ZGLSpriteDrawer::GetDrawRect(Rect* out, ZGLImageObject* image) {
    ZGLImageBufferInfo info;
    // On failure out keeps its former contents, so callers must check the result before using it.
    if (!image || image->GetImageInfo(&info) != NBX_SUCCESS)
        return false;
    *out = {0, 0, info.width, info.height};
    return true;
}

bool ZGLSpriteDrawer::HitTest(ZGLImageObject* image, double x, double y) {
    // Truncation maps -0.5 to pixel 0, while -1.0 is outside. Written as a negated comparison, the
    // test below also rejects NaN.
    const double tx = std::trunc(x);
    const double ty = std::trunc(y);
    ZGLImageBufferInfo info;
    if (!(tx >= 0) || !(ty >= 0) || !image || image->GetImageInfo(&info) != NBX_SUCCESS)
        return false;
    if (tx >= info.width || ty >= info.height)
        return false;
    const bool alpha = info.depth == 32 && (info.format & kFormatFlagAlpha);
    const bool keyed = info.depth == 8 && (info.format & kFormatFlagClipping);
    if (!alpha && !keyed)
        return true;
    const Rect pixel = {static_cast<i32>(tx), static_cast<i32>(ty), 1, 1};
    ZGLImageBufferInfo locked;
    // Only the one pixel is locked, so p points straight at it and needs no row offset.
    const u8* p = image->LockBuffer(&locked, ZGLImageObject::lockRead, &pixel);
    // If the pixel cannot be read, the point still counts as a hit, as it lies inside the image.
    if (!p)
        return true;
    // An alpha of 0x80 hits and 0x7F misses; a keyed picture misses only on its key index. The
    // pixel must be read before the unlock.
    const bool hit = alpha ? p[3] >= 0x80 : p[0] != static_cast<u8>(info.colorClip);
    NBX_IGNORE_STATUS(image->UnlockBuffer(ZGLImageObject::lockRead), "a read lock ends");
    return hit;
}

}  // namespace ZerovaGL
