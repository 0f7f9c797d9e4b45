// Composing the nine-part frame.
#include "sprite/widgets/sprite_frame.h"

#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/widgets/image_composer.h"

// Tiles nine skin pieces into one owned picture and shows it as the sprite's image. The layout
// holds plain image pointers, while a parallel array of references tracks the same images; each
// composition refreshes the pointers from the references. Changing the layout or the size runs
// RecomposeFrame, which builds everything anew. The shown image must be detached before the
// composed picture is replaced or destroyed.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteFrame, ZerovaGL::ZGLSprite);

namespace ZerovaGL {

// The order must match the Piece enumeration, because ReadFrameLayout uses one index for both.
const char16_t* const ZGLSpriteFrame::FrameLayout::kAttributes[pieceCount] = {
    u"upper_left", u"upper",      u"upper_right", u"left",        u"pane",
    u"right",      u"under_left", u"under",       u"under_right",
};

ZGLSpriteFrame::~ZGLSpriteFrame() {
    // Leave the parent under the lock before the picture it paints goes.
    SpriteDestructionLock lock;
    if (ZGLSprite* owner = GetParent())
        static_cast<void>(owner->DetachChild(this));
    SetImage(nullptr, nullptr);
    composed.reset();
}

void ZGLSpriteFrame::SetFrameLayout(const FrameLayout& value) {
    SpriteLock lock;
    layout = value;
    // The references must be renewed with the layout, since RecomposeFrame overwrites the layout's
    // image pointers from them.
    for (int i = 0; i < FrameLayout::pieceCount; ++i)
        references[i] = layout.pieces[i].GetImage();
    RecomposeFrame();
}

void ZGLSpriteFrame::SetFrameSize(i32 width, i32 height) {
    SpriteLock lock;
    requestedWidth = width;
    requestedHeight = height;
    RecomposeFrame();
}

void ZGLSpriteFrame::RecomposeFrame() {
    SpriteLock lock;
    // Detached first, because the picture on show is destroyed when composed is assigned below.
    SetImage(nullptr, nullptr);
    using L = FrameLayout;
    for (int i = 0; i < L::pieceCount; ++i)
        layout.pieces[i].image = references[i].Get();
    const ZGLImageClip* p = layout.pieces;
    // 64-bit sums: the sizes come from descriptions.
    const i64 left = p[L::left].width, right = p[L::right].width;
    const i64 up = p[L::upper].height, down = p[L::under].height;
    const i64 pw = p[L::pane].width, ph = p[L::pane].height;
    const i64 w = requestedWidth, h = requestedHeight;
    std::unique_ptr<ZGLImage> made;
    inner = {};
    // Corners that do not fit give no picture at all. With borders of 8, a 16 by 16 pane and a
    // requested 100 by 50, there are 5 columns and 2 rows, so the picture measures 96 by 48 and
    // the inner rectangle is {8, 8, 80, 32}.
    if (w >= left + right && h >= up + down) {
        // A pane without width gives no columns, which avoids dividing by zero; the left and right
        // pieces then meet.
        const i64 columns = pw > 0 ? (w - left - right) / pw : 0;
        const i64 rows = ph > 0 ? (h - up - down) / ph : 0;
        const i64 width = left + columns * pw + right;
        const i64 height = up + rows * ph + down;
        // Checked in 64 bits before the casts to i32 below, so an oversized frame ends up without
        // a picture instead of a truncated size.
        if (width <= ImageComposer::kMaxExtent && height <= ImageComposer::kMaxExtent) {
            ImageComposer composer(static_cast<i32>(width), static_cast<i32>(height));
            const auto at = [](i64 v) { return static_cast<i32>(v); };
            const i64 endX = left + columns * pw;
            auto row = [&](L::Piece first, L::Piece middle, L::Piece last, i64 y) {
                composer.Draw(p[first], 0, at(y));
                for (i64 k = 0; k < columns; ++k)
                    composer.Draw(p[middle], at(left + k * pw), at(y));
                composer.Draw(p[last], at(endX), at(y));
            };
            row(L::upperLeft, L::upper, L::upperRight, 0);
            for (i64 r = 0; r < rows; ++r)
                row(L::left, L::pane, L::right, up + r * ph);
            row(L::underLeft, L::under, L::underRight, up + rows * ph);
            made = composer.Finish();
            if (made)
                inner = {at(left), at(up), at(columns * pw), at(rows * ph)};
        }
    }
    composed = std::move(made);
    if (composed)
        SetImage(composed.get(), nullptr);
}

ZGLObject* ZGLSpriteFrame::Duplicate() {
    auto* copy = new ZGLSpriteFrame;
    if (!copy)
        return nullptr;
    SpriteLock lock;
    copy->CopyFrom(*this);
    // The copy must not show the source's composed picture, which belongs to the source and goes
    // with it.
    copy->SetImage(nullptr, nullptr);
    // Set before SetFrameLayout, which composes the copy's own picture from them.
    copy->requestedWidth = requestedWidth;
    copy->requestedHeight = requestedHeight;
    FrameLayout current = layout;
    for (int i = 0; i < FrameLayout::pieceCount; ++i)
        current.pieces[i].image = references[i].Get();
    copy->SetFrameLayout(current);
    return copy;
}

void ZGLSpriteFrame::ReadFrameLayout(ZGLSkinManager* skin, FrameLayout* out,
                                     const SSystem::SXMLDocument* element) {
    if (!out || !element)
        return;
    const SSystem::SXMLDocument* image = element->GetChildByTag(u"image");
    if (!image)
        return;
    // Once the image element exists, each of the nine pieces is written: a missing attribute is
    // parsed as an empty text, and without a skin the piece becomes a default clip.
    for (int i = 0; i < FrameLayout::pieceCount; ++i) {
        const SSystem::SString* text = image->GetAttribute(FrameLayout::kAttributes[i]);
        if (skin)
            static_cast<void>(skin->ParseImageClip(&out->pieces[i], text ? text->GetText() : u""));
        else
            out->pieces[i] = ZGLImageClip();
    }
}

}  // namespace ZerovaGL
