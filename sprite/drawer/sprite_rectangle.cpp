// The rectangle sprite and its drawer, which fills a coloured rectangle.
#include <cmath>

#include "raster/paint/paint_context_interface.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/drawer/sprite_drawer.h"

// The sprite keeps its size and colour twice: in rectStyle, which is saved and duplicated, and in
// its drawer, which paints and answers hit tests. The setters write both under the sprite lock and
// invalidate the area in the parent. Loading and duplicating go through SetRectStyle as well, so
// the two stay equal.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteRectangle, ZerovaGL::ZGLSprite);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteRectangle::ZGLRectDrawer, ZerovaGL::ZGLSpriteDrawer);

namespace ZerovaGL {

namespace {

constexpr u32 kPaintFixedPosition = 0x40;

// Each 8-bit channel times m / 256, remainders dropped.
u32 ScaleChannels(u32 argb, u32 m) {
    // Two channels are scaled per multiplication, each with 16 bits of room, which suffices for m
    // up to 256. With m = 128, 0x80FF4020 becomes 0x407F2010.
    const u32 redBlue = ((argb & 0x00FF00FFu) * m >> 8) & 0x00FF00FFu;
    const u32 alphaGreen = ((argb >> 8) & 0x00FF00FFu) * m & 0xFF00FF00u;
    return redBlue | alphaGreen;
}

}  // namespace

void ZGLSpriteRectangle::ZGLRectDrawer::Draw(ZGLPaintContextInterface* context,
                                             const ZGLPaintParameter* p, ZGLImageObject* image) {
    if (!context || !p)
        return;
    // The image goes first, so the rectangle is painted over it.
    if (image)
        NBX_IGNORE_STATUS(context->DrawImage(p, image, nullptr),
                          "a picture the context cannot draw is left out of the frame");
    i32 x = p->ptPaint.x;
    i32 y = p->ptPaint.y;
    // With this flag the coordinates carry 16 fraction bits: 98304, which is 1.5, becomes 1.
    if (p->nFlags & kPaintFixedPosition) {
        x >>= 16;
        y >>= 16;
    }
    u32 colour = argb;
    bool pushed = false;
    if (p->pAffine) {
        // With a transformation, the transparency is handed over along with it and the colour
        // stays as it is; otherwise it is worked into the colour.
        pushed = context->PushTransformation() == NBX_SUCCESS;
        if (pushed)
            NBX_IGNORE_STATUS(
                context->AddTransformation(p->pAffine, static_cast<u32>(p->nTransparency)),
                "a pushed state always takes a transformation");
    } else {
        // As unsigned, a negative transparency becomes huge and draws nothing, just like 256 or
        // more. A value of 64 scales by 192, taking an alpha of 255 to 191.
        const u32 t = static_cast<u32>(p->nTransparency);
        if (t >= 256)
            return;
        if (t != 0)
            colour = ScaleChannels(colour, 256 - t);
    }
    if (colour != 0)
        NBX_IGNORE_STATUS(
            context->FillRectangle(x, y, width, height, colour, 0.0, static_cast<i32>(p->nFlags)),
            "a rectangle outside the target fills nothing");
    // Popped only when the push succeeded, and even when colour 0 skipped the fill, to keep the
    // context's stack balanced.
    if (pushed)
        NBX_IGNORE_STATUS(context->PopTransformation(), "the state pushed above is there");
}

bool ZGLSpriteRectangle::ZGLRectDrawer::GetDrawRect(Rect* out, ZGLImageObject*) {
    *out = {0, 0, width, height};
    return true;
}

bool ZGLSpriteRectangle::ZGLRectDrawer::HitTest(ZGLImageObject*, double x, double y) {
    // The whole rectangle shares one alpha, so below 0x80 no point can hit, the same limit as for
    // images.
    if ((argb >> 24) < 0x80)
        return false;
    const double tx = std::trunc(x);
    const double ty = std::trunc(y);
    return tx >= 0 && tx < width && ty >= 0 && ty < height;
}

// A drawer of another class is replaced. A new one starts with zero size and colour, so the caller
// has to fill it.
ZGLSpriteRectangle::ZGLRectDrawer* ZGLSpriteRectangle::EnsureRectDrawer() {
    if (auto* existing = SSystem::DynamicCast<ZGLRectDrawer>(drawer.get()))
        return existing;
    auto* made = new ZGLRectDrawer;
    SetDrawer(made);
    return made;
}

void ZGLSpriteRectangle::SetRectStyle(const RectStyle& style) {
    SpriteLock lock;
    // Invalidated before and after the change, because the old and new rectangles may differ.
    InvalidateInParent();
    rectStyle = style;
    if (ZGLRectDrawer* d = EnsureRectDrawer()) {
        d->width = style.width;
        d->height = style.height;
        d->argb = style.argb;
    }
    InvalidateInParent();
}

void ZGLSpriteRectangle::SetRectangleSize(i32 width, i32 height) {
    SpriteLock lock;
    InvalidateInParent();
    rectStyle.width = width;
    rectStyle.height = height;
    if (ZGLRectDrawer* d = EnsureRectDrawer()) {
        d->width = width;
        d->height = height;
    }
    InvalidateInParent();
}

void ZGLSpriteRectangle::SetRectangleColor(u32 argb) {
    SpriteLock lock;
    rectStyle.argb = argb;
    if (ZGLRectDrawer* d = EnsureRectDrawer())
        d->argb = argb;
    // Once is enough here, as a colour change does not move or resize the area.
    InvalidateInParent();
}

ZGLObject* ZGLSpriteRectangle::Duplicate() {
    auto* copy = new ZGLSpriteRectangle;
    if (copy) {
        copy->CopyFrom(*this);
        copy->SetRectStyle(rectStyle);
    }
    return copy;
}

int ZGLSpriteRectangle::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    if (const int result = ZGLSprite::WriteObject(stream); result != 0)
        return result;
    // These three values follow the base sprite's data, and ReadObject must take them in the same
    // order.
    sprite_stream::Writer w(stream);
    w.I32(rectStyle.width);
    w.I32(rectStyle.height);
    w.U32(rectStyle.argb);
    return w.Result();
}

int ZGLSpriteRectangle::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    if (const int result = ZGLSprite::ReadObject(stream); result != 0)
        return result;
    sprite_stream::Reader r(stream);
    RectStyle style;
    style.width = r.I32();
    style.height = r.I32();
    style.argb = r.U32();
    // The values are read into a local, so a failed read leaves the current style alone, although
    // the base part has already been loaded.
    if (!r.Ok())
        return 1;
    SetRectStyle(style);
    return 0;
}

}  // namespace ZerovaGL
