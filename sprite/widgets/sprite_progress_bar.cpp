// The progress bar: composing its strips, revealing the bar and its value.
#include "sprite/widgets/sprite_progress_bar.h"

#include <algorithm>

#include "raster/paint/paint_context_interface.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/widgets/image_composer.h"
#include "sprite/widgets/widget_values.h"

// Builds a frame strip and a bar strip from three pieces each, shows the frame as the sprite's
// image and paints a part of the bar over it. Layout or length changes rebuild both strips,
// whereas position and range changes only ask for a repaint. PaintImage takes the visible part
// from GetRevealedPart each time, so the bar strip itself does not depend on the value. As the
// sprite shows the frame strip by pointer, that image is detached before the strips are replaced.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteProgressBar, ZerovaGL::ZGLSprite);

namespace ZerovaGL {

namespace {

// The extent of a piece along the bar and across it.
i64 Along(const ZGLImageClip& clip, bool vertical) {
    // Lets the code below handle both orientations with one set of formulas: for a 20 by 100 clip,
    // the vertical extent along the bar is 100.
    return vertical ? clip.height : clip.width;
}
i64 Across(const ZGLImageClip& clip, bool vertical) {
    return vertical ? clip.width : clip.height;
}

// Middle pieces that fit in `lg` between the caps `a` and `b`; -1 when the
// caps alone do not fit.
i64 TileCount(i64 lg, i64 a, i64 b, i64 middle) {
    if (lg < a + b)
        return -1;
    // Rounds down, so the strip never exceeds the length: 100 with caps of 10 and a middle of 30
    // gives 2 tiles and a strip of 80. A middle without extent gives 0 and avoids the division.
    return middle > 0 ? (lg - a - b) / middle : 0;
}

}  // namespace

// Places the first cap, count middle pieces and the last cap one after another. A negative count,
// which TileCount returns when the caps do not fit, yields no picture, and so does an extent above
// the composer's limit.
std::unique_ptr<ZGLImage> zglComposeStrip(const ZGLImageClip (&pieces)[3], i64 count,
                                          bool vertical) {
    if (count < 0)
        return nullptr;
    const i64 a = Along(pieces[0], vertical);
    const i64 m = Along(pieces[1], vertical);
    const i64 b = Along(pieces[2], vertical);
    const i64 along = a + count * m + b;
    // The middle piece alone decides the thickness of the strip, even when the caps are thicker.
    const i64 across = Across(pieces[1], vertical);
    if (along > ImageComposer::kMaxExtent || across > ImageComposer::kMaxExtent)
        return nullptr;
    const i32 w = static_cast<i32>(vertical ? across : along);
    const i32 h = static_cast<i32>(vertical ? along : across);
    ImageComposer composer(w, h);
    auto place = [&](const ZGLImageClip& piece, i64 offset) {
        const i32 at = static_cast<i32>(offset);
        composer.Draw(piece, vertical ? 0 : at, vertical ? at : 0);
    };
    place(pieces[0], 0);
    for (i64 k = 0; k < count; ++k)
        place(pieces[1], a + k * m);
    place(pieces[2], a + count * m);
    return composer.Finish();
}

ZGLSpriteProgressBar::~ZGLSpriteProgressBar() {
    // Leave the parent under the lock before the pictures it paints go.
    SpriteDestructionLock lock;
    if (ZGLSprite* owner = GetParent())
        static_cast<void>(owner->DetachChild(this));
    // The frame strip is still the sprite's image at this point, so it is detached before being
    // freed.
    SetImage(nullptr, nullptr);
    frameImage.reset();
    barImage.reset();
}

void ZGLSpriteProgressBar::SetBarLayout(const BarLayout& value) {
    SpriteLock lock;
    layout = value;
    // Slots 0 to 2 hold the frame's images and 3 to 5 the bar's. RebuildBarImages and Duplicate
    // rely on this split.
    for (int i = 0; i < 3; ++i) {
        references[i] = layout.framePieces[i].GetImage();
        references[3 + i] = layout.barPieces[i].GetImage();
    }
    RebuildBarImages();
}

void ZGLSpriteProgressBar::SetBarLength(i32 width, i32 height) {
    SpriteLock lock;
    length[0] = width;
    length[1] = height;
    RebuildBarImages();
}

void ZGLSpriteProgressBar::RebuildBarImages() {
    SpriteLock lock;
    // Asked for once with the old pictures and again at the end with the new ones, so that both
    // areas are repainted when the size changes.
    InvalidateInParent();
    SetImage(nullptr, nullptr);
    // The image pointers in the layout are plain, so they are renewed from the references before
    // the pieces are drawn.
    for (int i = 0; i < 3; ++i) {
        layout.framePieces[i].image = references[i].Get();
        layout.barPieces[i].image = references[3 + i].Get();
    }
    const bool vertical = layout.orientation == orientationVertical;
    const i64 lg = vertical ? length[1] : length[0];
    const ZGLImageClip(&f)[3] = layout.framePieces;
    const ZGLImageClip(&b)[3] = layout.barPieces;
    const i64 fa = Along(f[0], vertical), fb = Along(f[2], vertical);
    frameImage = zglComposeStrip(f, TileCount(lg, fa, fb, Along(f[1], vertical)), vertical);
    barImage = zglComposeStrip(b, TileCount(lg, fa, fb, Along(b[1], vertical)), vertical);
    // Only the frame becomes the sprite's image; PaintImage draws the bar separately because just
    // a part of it may show.
    if (frameImage)
        SetImage(frameImage.get(), nullptr);
    InvalidateInParent();
}

// Works out the rectangle of the bar strip to draw, in the strip's own coordinates. False means
// that there is nothing to draw, either because the position is below 1 or because no strip could
// be composed.
bool ZGLSpriteProgressBar::GetRevealedPart(Rect* out) {
    SpriteLock lock;
    if (position < 1 || !barImage)
        return false;
    const ZGLImageObject::Size size = barImage->GetImageSize();
    *out = {0, 0, size.width, size.height};
    // Comes before the division by range. A position beyond the range is possible, since
    // SetScrollRange leaves the position alone, and then the whole bar shows.
    if (range <= 0 || position >= range)
        return true;
    const bool vertical = layout.orientation == orientationVertical;
    const i64 a = Along(layout.barPieces[0], vertical);
    const i64 b = Along(layout.barPieces[2], vertical);
    const i64 whole = vertical ? size.height : size.width;
    // The bar grows from its leading cap, a vertical one from the bottom.
    const i64 cap = vertical ? b : a;
    // The starting cap is shown in full and only the stretch between the caps scales. For a strip
    // of 100 with caps of 10, position 50 of 200 gives 10 + 80 * 50 / 200 = 30.
    const i64 shown = std::clamp<i64>(cap + zglMulDiv(whole - a - b, position, range), 0, whole);
    if (vertical) {
        // A vertical bar keeps its lower end: with 30 of 100 shown, the part starts at y = 70.
        out->y = static_cast<i32>(whole - shown);
        out->h = static_cast<i32>(shown);
    } else {
        out->w = static_cast<i32>(shown);
    }
    return out->w > 0 && out->h > 0;
}

void ZGLSpriteProgressBar::PaintImage(ZGLPaintContextInterface* context, const ZGLPaintParameter* p,
                                      ZGLImageObject* picture) {
    if (!context || !p)
        return;
    SpriteLock lock;
    if (picture)
        NBX_IGNORE_STATUS(context->DrawImage(p, picture, nullptr),
                          "a picture the context cannot draw is left out of the frame");
    Rect part;
    // The part is determined before the push, so leaving here never requires a pop.
    if (!GetRevealedPart(&part) || context->PushTransformation() != NBX_SUCCESS)
        return;
    ZGLPaintParameter bar;
    bar.nFlags = p->nFlags;
    // Adding the part's own offset keeps the visible piece where it would lie in the whole bar, so
    // a vertical bar stays anchored at the bottom.
    i32 x = layout.barX + part.x, y = layout.barY + part.y;
    if (p->pAffine) {
        ZGLAffine moved = *p->pAffine;
        // The paint point goes into the matrix, and the bar is then drawn at its layout offset
        // inside the transformed space. This way the offset is rotated and scaled along with the
        // frame.
        moved.a13 += static_cast<float>(p->ptPaint.x);
        moved.a23 += static_cast<float>(p->ptPaint.y);
        // The transparency travels with the transformation, so it is not set on the bar's own
        // parameter in this branch.
        NBX_IGNORE_STATUS(context->AddTransformation(&moved, static_cast<u32>(p->nTransparency)),
                          "a pushed state always takes a transformation");
    } else {
        bar.nTransparency = p->nTransparency;
        x += p->ptPaint.x;
        y += p->ptPaint.y;
    }
    bar.ptPaint = {x, y};
    NBX_IGNORE_STATUS(context->DrawImage(&bar, barImage.get(), &part),
                      "a bar the context cannot draw is left out");
    NBX_IGNORE_STATUS(context->PopTransformation(), "the state pushed above is there");
}

bool ZGLSpriteProgressBar::GetRectangle(ZGLRect* out) {
    SpriteLock lock;
    ZGLRect joined;
    bool any = ZGLSprite::GetRectangle(&joined);
    // The whole strip counts, not just the revealed part, so the rectangle does not change with
    // the position.
    if (barImage) {
        const ZGLImageObject::Size size = barImage->GetImageSize();
        // Right and bottom edges are inclusive, hence the minus one: a strip 100 wide at x = 5
        // covers 5 to 104.
        zglJoinInParent(
            *this,
            {layout.barX, layout.barY, layout.barX + size.width - 1, layout.barY + size.height - 1},
            &joined, &any);
    }
    // Without a base rectangle or a bar strip, the caller's rectangle stays untouched.
    if (any)
        *out = joined;
    return any;
}

i32 ZGLSpriteProgressBar::GetScrollPos(i32) {
    return position;
}

void ZGLSpriteProgressBar::SetScrollPos(i32 value, i32) {
    SpriteLock lock;
    const i32 held = zglHeldScrollPosition(value, range);
    // Compared after the value has been held to the range, so repeated requests with the same
    // outcome cause no repaint.
    if (held == position)
        return;
    position = held;
    InvalidateInParent();
}

i32 ZGLSpriteProgressBar::GetScrollRange(i32) {
    return range;
}

void ZGLSpriteProgressBar::SetScrollRange(i32 value, i32) {
    SpriteLock lock;
    range = value;
    InvalidateInParent();
}

int ZGLSpriteProgressBar::InvokeCommand(SSystem::SXMLDocument* command) {
    SpriteLock lock;
    // The helper gets the addresses of both fields, so a recognised element changes them directly
    // and only the repaint remains. Other elements go to the base class.
    if (zglReadBarElement(command, &position, &range)) {
        InvalidateInParent();
        return 0;
    }
    return ZGLSprite::InvokeCommand(command);
}

ZGLObject* ZGLSpriteProgressBar::Duplicate() {
    auto* copy = new ZGLSpriteProgressBar;
    if (!copy)
        return nullptr;
    SpriteLock lock;
    copy->CopyFrom(*this);
    // The source's frame strip belongs to the source, so the copy drops it and composes its own in
    // SetBarLayout.
    copy->SetImage(nullptr, nullptr);
    // The length has to be in place before SetBarLayout, which builds the strips from it.
    copy->length[0] = length[0];
    copy->length[1] = length[1];
    copy->range = range;
    copy->position = position;
    // The layout is copied with its image pointers taken from the references, so the copy does not
    // start from plain pointers that may be out of date.
    BarLayout current = layout;
    for (int i = 0; i < 3; ++i) {
        current.framePieces[i].image = references[i].Get();
        current.barPieces[i].image = references[3 + i].Get();
    }
    copy->SetBarLayout(current);
    return copy;
}

void ZGLSpriteProgressBar::ReadBarLayout(ZGLSkinManager* skin, BarLayout* out,
                                         const SSystem::SXMLDocument* element) {
    if (!out || !element)
        return;
    if (const SSystem::SXMLDocument* arrange = element->GetChildByTag(u"arrange")) {
        if (const SSystem::SString* type = arrange->GetAttribute(u"type")) {
            if (type->CompareWide(u"horz") == 0)
                out->orientation = orientationHorizontal;
            else if (type->CompareWide(u"vert") == 0)
                out->orientation = orientationVertical;
        }
        // A missing offset keeps the value already in the layout, as does an unknown type for the
        // orientation.
        out->barX = static_cast<i32>(arrange->GetAttributeNumber(u"bar_x", out->barX));
        out->barY = static_cast<i32>(arrange->GetAttributeNumber(u"bar_y", out->barY));
    }
    const char16_t* const names[3] = {u"left", u"way", u"right"};
    // A missing element leaves its three pieces as they were. When it is present, all three are
    // written, even those without an attribute.
    auto readPieces = [&](const char16_t* tag, ZGLImageClip(&pieces)[3]) {
        const SSystem::SXMLDocument* e = element->GetChildByTag(tag);
        if (!e)
            return;
        for (int i = 0; i < 3; ++i) {
            const SSystem::SString* text = e->GetAttribute(names[i]);
            if (skin)
                static_cast<void>(skin->ParseImageClip(&pieces[i], text ? text->GetText() : u""));
            else
                pieces[i] = ZGLImageClip();
        }
    };
    readPieces(u"frame", out->framePieces);
    readPieces(u"bar", out->barPieces);
}

}  // namespace ZerovaGL
