// The text sprite: rendering its text, copying and storing it.
#include "sprite/text/sprite_text.h"

#include "graphics/object/image_holder.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_stream.h"

// Goes with NBX_DECLARE_CLASS in the class; it stands outside the namespace, hence the full names.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteText, ZerovaGL::ZGLSprite);

namespace ZerovaGL {

ZGLSpriteText::ZGLSpriteText() {
    uiFlags |= uiHitTransparency;
}

ZGLSpriteText::~ZGLSpriteText() {
    SpriteDestructionLock lock;
    // The sprite must let go of the image before it is deleted, or it would hold a dangling
    // pointer.
    SetImage(nullptr, nullptr);
    delete rendered;
}

// Merging comes before decorating, so shadow and border are made once for the whole text and no
// letter's shadow falls on its neighbour.
ZGLImage* ZGLSpriteText::RenderText(ZGLLetteringContext::Point* originOut, const TextStyle& style,
                                    const char16_t* text) {
    ZGLFont font;
    if (font.CreateFont(&style.font) != NBX_SUCCESS)
        return nullptr;
    // The layout gets a copy, as it takes a context it may change while the caller's style is
    // const.
    ZGLLetteringContext context = style.context;
    // Layout starts at the top-left corner of the writable area, whatever cursor the style holds.
    context.ptCursor = {context.rectWritable.left, context.rectWritable.top};
    ZGLLetterer letterer;
    letterer.LayoutText(&font, &context, text);
    if (letterer.MergeLetters() != 0)
        return nullptr;
    letterer.DecorateLetters(&style.decoration, 0, -1);
    // This picture stays the letterer's, and the letterer ends with this method; that is why the
    // pixels are copied into an image of their own.
    const ZGLLetterer::Letter* merged = letterer.GetLetter(0);
    if (!merged || !merged->image)
        return nullptr;
    auto* image = new ZGLImage;
    if (!image)
        return nullptr;
    if (image->CreateImage(merged->image->width, merged->image->height, merged->image->format,
                           merged->image->depth, 0, 1, 0) != NBX_SUCCESS ||
        image->CopyImageBuffer(merged->image) != NBX_SUCCESS) {
        delete image;
        return nullptr;
    }
    // Written only on success. MergeLetters made x + offsetX the left edge of the pixels, so this
    // is the image's corner.
    if (originOut)
        *originOut = {merged->x + merged->offsetX, merged->y + merged->offsetY};
    return image;
}

// The old image is detached first, then deleted once the new one is ready. Callers already hold
// the lock when they get here, so SpriteLock has to nest.
void ZGLSpriteText::Render() {
    SpriteLock lock;
    SetImage(nullptr, nullptr);
    ZGLImage* image = nullptr;
    // For an empty text nothing is rendered, and `origin` keeps its former value.
    if (!text.IsEmpty())
        image = RenderText(&origin, style, text.GetText());
    delete rendered;
    rendered = image;
    imagePresent = image ? 1 : 0;
    if (!image)
        return;
    SetImage(image, nullptr);
    Parameter p = param;
    // A smaller centre moves the picture right and down, so the negated origin puts it where the
    // layout had it: origin (8, 5) gives centre (-8, -5).
    p.vCenter = {-double(origin.x), -double(origin.y)};
    const i64 w = image->GetImageWidth(), h = image->GetImageHeight();
    const ZGLRect& r = style.context.rectWritable;
    // The room left over in the writable area: left 0, right 199 and an image 120 wide leave 80,
    // so right alignment moves by 80 and centring by 40. It is negative when the text is wider
    // than the area.
    const double spareX = double(i64{r.right} - w - r.left + 1);
    const double spareY = double(i64{r.bottom} - r.top - h + 1);
    // Left is the value 0 and falls to the default, as does a value with both the right and centre
    // bits set.
    switch (style.boxAlign & alignBoxHorzMask) {
        case alignBoxRight:
            p.vCenter.x -= spareX;
            break;
        case alignBoxCenter:
            p.vCenter.x -= spareX * 0.5;
            break;
        default:
            break;
    }
    switch (style.boxAlign & alignBoxVertMask) {
        case alignBoxBottom:
            p.vCenter.y -= spareY;
            break;
        case alignBoxVCenter:
            p.vCenter.y -= spareY * 0.5;
            break;
        default:
            break;
    }
    SetCenterPosition(p.vCenter.x, p.vCenter.y);
    InvalidateInParent();
}

SSystem::SString ZGLSpriteText::GetText() {
    SpriteLock lock;
    return text;
}

void ZGLSpriteText::SetText(const SSystem::SString& value) {
    SpriteLock lock;
    text = value;
    Render();
}

void ZGLSpriteText::SetTextFont(const SSystem::SString& face, i32 size) {
    SpriteLock lock;
    if (size != 0)
        style.font.nSize = size;
    style.font.strFace = face;
    // Only the chosen face is kept in the style; the rest of a list is lost.
    ResolveFaceList(style.font.strFace);
    Render();
}

void ZGLSpriteText::SetTextStyle(const TextStyle& value) {
    SpriteLock lock;
    const char16_t* list = value.context.strProhibition;
    // Copied before the assignment: the list may be this sprite's own.
    SSystem::SString ownList;
    if (list && list != kLetteringProhibition)
        ownList = list;
    style = value;
    // This may free the text `list` points to, so from here on `list` is only compared, not read.
    prohibition = ownList;
    if (list && list != kLetteringProhibition)
        style.context.strProhibition = prohibition.GetText();
    Render();
}

ZGLObject* ZGLSpriteText::Duplicate() {
    SpriteLock lock;
    auto* copy = new ZGLSpriteText;
    if (!copy)
        return nullptr;
    copy->CopyFrom(*this);
    copy->text = text;
    // Comes last because it renders: the text must be in place by then. It also gives the copy a
    // prohibition list of its own instead of a pointer into this sprite.
    copy->SetTextStyle(style);
    return copy;
}

int ZGLSpriteText::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    const int own = ZGLSprite::WriteObject(stream);
    if (own != 0)
        return own;
    sprite_stream::Writer w(stream);
    u8 block[TextStyle::kStoredSize];
    // The block has no texts, so the face follows it separately; a prohibition list of the
    // sprite's own is not stored.
    style.Store(block);
    w.Bytes(block, sizeof block);
    w.String(style.font.strFace);
    w.String(text);
    return w.Result();
}

int ZGLSpriteText::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    const int own = ZGLSprite::ReadObject(stream);
    if (own != 0)
        return own;
    sprite_stream::Reader r(stream);
    u8 block[TextStyle::kStoredSize];
    r.Bytes(block, sizeof block);
    // Everything is read into locals first, so a short stream leaves the style and text as they
    // were, though the base sprite's data has already been read.
    SSystem::SString face, readText;
    r.String(face);
    r.String(readText);
    if (!r.Ok())
        return 1;
    style.Load(block);
    // Load does not touch this pointer, so it is set here to a list that needs no owner.
    style.context.strProhibition = kLetteringProhibition;
    style.font.strFace = face;
    text = readText;
    Render();
    return 0;
}

}  // namespace ZerovaGL
