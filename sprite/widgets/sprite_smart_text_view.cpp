// The smart text view: its life, style, paragraphs, layout, copy and
// stored form.
#include "sprite/widgets/sprite_smart_text_view.h"

#include <algorithm>
#include <utility>

#include "graphics/object/saving_mapper.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/imager/sprite_imager.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/text/sprite_text.h"
#include "sprite/widgets/widget_values.h"

// Splits a marked-up text into paragraphs and gives a message sprite only to those that the scroll
// position brings into view. A change of text or style rebuilds the list with unknown heights,
// then a layout pass walks it from the top, measuring, placing and dropping sprites. Each such
// sprite is owned by its paragraph and also stands in the child list, so copying and storing lift
// it out while they work. The style's prohibition pointer refers to the view's own string and is
// set again whenever either is replaced.
NBX_IMPLEMENT_CLASS_OF_TWO_BASES(ZerovaGL::ZGLSpriteSmartTextView, ZerovaGL::ZGLSprite,
                                 ZerovaGL::ZGLSpriteScrollListener);

namespace ZerovaGL {

using SSystem::SString;
using SSystem::SXMLDocument;

namespace {

// The count word of a string that is not there.
constexpr u32 kNoText = 0xFFFFFFFF;
// The stored style: the text style, the ruby font and the link colours.
constexpr u32 kStoredStyleSize = 212;

void WriteOptional(sprite_stream::Writer& w, const SString& text) {
    if (text.IsNull())
        w.U32(kNoText);
    else
        w.String(text);
}

}  // namespace

// ---- life ----

ZGLSpriteSmartTextView::ZGLSpriteSmartTextView() {
    // The built-in prohibition list, held as the view's own text.
    if (const char16_t* list = style.textStyle.context.strProhibition)
        prohibition = SString(list);
    PointAtOwnTexts();
}

ZGLSpriteSmartTextView::~ZGLSpriteSmartTextView() {
    // Leave the parent under the lock before the paragraphs it paints go.
    SpriteDestructionLock lock;
    if (ZGLSprite* owner = GetParent())
        static_cast<void>(owner->DetachChild(this));
    ReleaseBuffer();
    // This has to run in the destructor's body, while the sprite base and its child list still
    // exist for DropMessage to detach from.
    DeleteParagraphs();
}

// The style holds only a raw pointer. Assigning `prohibition` may move its characters, and copying
// a whole style brings in another owner's pointer, so this must follow either step.
void ZGLSpriteSmartTextView::PointAtOwnTexts() {
    style.textStyle.context.strProhibition = prohibition.IsNull() ? nullptr : prohibition.GetText();
}

// ---- view ----

int ZGLSpriteSmartTextView::SetViewSize(i32 width, i32 height, bool buffered) {
    SpriteLock lock;
    ReleaseBuffer();
    viewWidth = viewHeight = 0;
    if (buffered) {
        const int error = CreateBuffer(width, height, 0, 32, 0, false, false);
        if (error != 0) {
            ReleaseBuffer();
            return error;
        }
    }
    viewWidth = width;
    viewHeight = height;
    LayoutParagraphs();
    return 0;
}

void ZGLSpriteSmartTextView::ClearViewSize() {
    SpriteLock lock;
    ReleaseBuffer();
    viewWidth = viewHeight = 0;
    LayoutParagraphs();
}

bool ZGLSpriteSmartTextView::GetRectangle(ZGLRect* out) {
    SpriteLock lock;
    ZGLRect joined;
    bool any = ZGLSprite::GetRectangle(&joined);
    // The corners are inclusive: a view of 200 by 100 is {0, 0, 199, 99}.
    if (viewWidth > 0 && viewHeight > 0)
        zglJoinInParent(*this, {0, 0, viewWidth - 1, viewHeight - 1}, &joined, &any);
    if (any && out)
        *out = joined;
    return any;
}

// ---- style, skin and text ----

void ZGLSpriteSmartTextView::SetMessageStyle(const ZGLSpriteMessage::MessageStyle& value) {
    SpriteLock lock;
    style.textStyle = value.textStyle;
    style.rubyFont = value.rubyFont;
    std::copy(value.linkDecorations, value.linkDecorations + 3, style.linkDecorations);
    if (style.rubyFont.strFace.IsEmpty())
        style.rubyFont.strFace = style.textStyle.font.strFace;
    // Widened to 64 bits so that doubling cannot overflow; the division truncates, so a text size
    // of 24 gives 48 / 5 = 9.
    if (style.rubyFont.nSize == 0)
        style.rubyFont.nSize = static_cast<i32>(2 * i64{style.textStyle.font.nSize} / 5);
    const char16_t* list = value.textStyle.context.strProhibition;
    prohibition = list ? SString(list) : SString();
    PointAtOwnTexts();
    RebuildParagraphs();
    LayoutParagraphs();
}

void ZGLSpriteSmartTextView::AttachSkin(ZGLSkinManager* value) {
    skin = value;
}

ZGLSkinManager* ZGLSpriteSmartTextView::GetAttachedSkin() const {
    return skin.Get();
}

SString ZGLSpriteSmartTextView::GetText() {
    SpriteLock lock;
    return text;
}

void ZGLSpriteSmartTextView::SetText(const SString& value) {
    SpriteLock lock;
    text = value;
    RebuildParagraphs();
    LayoutParagraphs();
}

void ZGLSpriteSmartTextView::SetTextFont(const SString& face, i32) {
    SpriteLock lock;
    SString resolved = face;
    ZGLSpriteText::ResolveFaceList(resolved);
    style.textStyle.font.strFace = resolved;
    style.rubyFont.strFace = resolved;
    RebuildParagraphs();
    LayoutParagraphs();
}

// ---- paragraphs ----

const ZGLSpriteSmartTextView::Paragraph* ZGLSpriteSmartTextView::GetParagraph(u32 index) const {
    return index < paragraphs.size() ? paragraphs[index].get() : nullptr;
}

void ZGLSpriteSmartTextView::DropMessage(Paragraph& paragraph) {
    if (!paragraph.message)
        return;
    // The sprite leaves the child list before it is deleted. `top` and `height` stay, so a
    // paragraph scrolled away still counts in the layout and the content height.
    static_cast<void>(DetachChild(paragraph.message.get()));
    paragraph.message.reset();
}

void ZGLSpriteSmartTextView::DeleteParagraphs() {
    SpriteLock lock;
    for (const std::unique_ptr<Paragraph>& p : paragraphs)
        DropMessage(*p);
    paragraphs.clear();
}

// Splits at the top level only: a line feed inside an element starts no new paragraph. The text
// ab, line feed, cd, br element, ef gives three paragraphs, each keeping the line feed or br that
// ends it. A text without nodes, or the end of a text after a closing line feed, gives one empty
// paragraph.
void ZGLSpriteSmartTextView::RebuildParagraphs() {
    SpriteLock lock;
    DeleteParagraphs();
    SXMLDocument parsed;
    ZGLSpriteMessage::ParseMarkup(&parsed, text);
    auto current = std::make_unique<Paragraph>();
    auto begin = [&] {
        paragraphs.push_back(std::move(current));
        current = std::make_unique<Paragraph>();
    };
    auto addText = [&](const char16_t* from, int count) {
        auto* piece = new SXMLDocument;
        if (!piece)
            return;
        piece->SetKind(SXMLDocument::typeText);
        piece->SetText(SString(from, count));
        static_cast<void>(current->document.AddChild(piece));
    };
    for (u32 i = 0; i < parsed.GetChildCount(); ++i) {
        const SXMLDocument* node = parsed.GetChildAt(i);
        const int kind = node->GetKind();
        if (kind == SXMLDocument::typeText || kind == SXMLDocument::typeCData) {
            const char16_t* t = node->GetText().GetText();
            const int length = static_cast<int>(node->GetText().GetLength());
            int start = 0;
            for (int k = 0; k < length; ++k) {
                if (t[k] != u'\n')
                    continue;
                addText(t + start, k + 1 - start);
                begin();
                start = k + 1;
            }
            if (start < length)
                addText(t + start, length - start);
            continue;
        }
        if (auto* copy = new SXMLDocument(*node))
            static_cast<void>(current->document.AddChild(copy));
        if (kind == SXMLDocument::typeElement && node->GetTag() == SString(u"br"))
            begin();
    }
    paragraphs.push_back(std::move(current));
    Invalidate(nullptr);
}

i64 ZGLSpriteSmartTextView::LinePitch() const {
    const i32 pitch = style.textStyle.context.pitchLine;
    return pitch < 1 ? style.textStyle.font.nSize : pitch;
}

void ZGLSpriteSmartTextView::MakeMessage(Paragraph& p) {
    std::unique_ptr<ZGLSpriteMessage> message(new ZGLSpriteMessage);
    if (!message)
        return;
    message->SetTextStyle(style.textStyle);
    message->SetRubyFontStyle(style.rubyFont);
    message->SetLinkDecorations(style.linkDecorations);
    message->AttachSkin(skin.Get());
    static_cast<void>(message->AddMessageDocument(&p.document));
    message->FlushMessage();
    const ZGLLetteringContext::Point pen = message->GetNextMessagePoint();
    // With the left edge at 0 and a pitch of 24, a pen at (30, 48) gives a height of 72, and a pen
    // back at (0, 48) gives 48.
    i64 height = pen.y;
    // A last line that holds letters ends below the pen.
    if (pen.x > style.textStyle.context.rectWritable.left)
        height += LinePitch();
    // Held at 0 or above, since a negative height marks a paragraph not yet laid out.
    p.height = static_cast<i32>(std::clamp<i64>(height, 0, INT32_MAX));
    AddChild(message.get());
    p.message = std::move(message);
    Invalidate(nullptr);
}

// Walks down with `y` as the bottom of the paragraph before. With scrollY 100, a view height of 50
// and heights of 60, the first paragraph ends at 60 and is dropped, the second is placed at -40,
// the third at 20. The third ends 80 below the scroll position, past the view's edge, so those
// after it are dropped or stay unmeasured.
void ZGLSpriteSmartTextView::LayoutParagraphs() {
    SpriteLock lock;
    const i64 sx = scrollX;
    const i64 sy = scrollY;
    i64 y = 0;
    bool below = false;
    for (const std::unique_ptr<Paragraph>& item : paragraphs) {
        Paragraph& p = *item;
        if (below) {
            DropMessage(p);
            continue;
        }
        // An unmeasured paragraph is laid out even if it turns out to lie above the view, because
        // its height decides where the next one starts. A measured one is made again only when its
        // bottom is past the scroll position.
        if (!p.message && (p.height < 0 || i64{p.top} + p.height - sy >= 1)) {
            p.top = zglClampToI32(y);
            MakeMessage(p);
        }
        const i64 bottom = i64{p.top} + std::max(p.height, 0);
        y = bottom;
        if (bottom - sy < 1)
            DropMessage(p);
        else if (p.message)
            p.message->SetPosition(static_cast<double>(-sx), static_cast<double>(p.top - sy));
        if (bottom - sy >= viewHeight)
            below = true;
    }
    Invalidate(nullptr);
    UpdateScrollBar();
}

// Counts from the end until the last measured paragraph, which works because layout measures from
// the top without gaps. With a pitch of 20, two unmeasured paragraphs after one at top 100 with
// height 40 give 20 + 20 + 140 = 180.
i32 ZGLSpriteSmartTextView::GetContentHeight() {
    SpriteLock lock;
    i64 height = 0;
    for (std::size_t i = paragraphs.size(); i-- > 0;) {
        const Paragraph& p = *paragraphs[i];
        if (p.height < 0) {
            height += LinePitch();
            continue;
        }
        height += i64{p.top} + p.height;
        break;
    }
    return zglClampToI32(height);
}

// ---- copy and stored form ----

template <class Work>
void ZGLSpriteSmartTextView::WithoutParagraphChildren(Work work) {
    std::vector<ZGLSprite*> shown;
    for (const std::unique_ptr<Paragraph>& p : paragraphs) {
        if (p->message)
            shown.push_back(p->message.get());
    }
    std::vector<std::pair<std::size_t, Entry>> held;
    for (std::size_t i = 0; i < children.size();) {
        ZGLSprite* child = zglSpriteEntryObject<ZGLSprite>(children[i]);
        if (child && std::find(shown.begin(), shown.end(), child) != shown.end()) {
            // Adding held.size() gives the index before any removal. In A, M1, B, M2 the two
            // message sprites are held with 1 and 3, although M2 is found at 2.
            held.emplace_back(i + held.size(), std::move(children[i]));
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    work();
    // Put back in ascending order, so each index is right again by the time it is used; the
    // minimum covers a child list that `work` made shorter.
    for (auto& [at, entry] : held) {
        const std::size_t to = std::min(at, children.size());
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(to), std::move(entry));
    }
}

ZGLObject* ZGLSpriteSmartTextView::Duplicate() {
    SpriteLock lock;
    auto* copy = new ZGLSpriteSmartTextView;
    if (!copy)
        return nullptr;
    // The copy makes message sprites of its own from the text, so those of this view must not be
    // copied as plain children.
    WithoutParagraphChildren([&] { copy->CopyFrom(*this); });
    copy->prohibition = prohibition;
    copy->style = style;
    copy->PointAtOwnTexts();
    copy->skin = skin.Get();
    copy->ReleaseBuffer();
    if (viewWidth != 0 || viewHeight != 0)
        static_cast<void>(copy->SetViewSize(viewWidth, viewHeight, IsBuffered()));
    // Set last, as it rebuilds and lays out with the style, skin and size given above.
    copy->SetText(text);
    return static_cast<ZGLSprite*>(copy);
}

int ZGLSpriteSmartTextView::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    int own = 0;
    WithoutParagraphChildren([&] { own = ZGLSprite::WriteObject(stream); });
    if (own != 0)
        return own;
    sprite_stream::Writer w(stream);
    WriteOptional(w, style.textStyle.font.strFace);
    WriteOptional(w, style.rubyFont.strFace);
    WriteOptional(w, prohibition);
    u8 block[ZGLSpriteMessage::MessageStyle::kStoredSize];
    style.Store(block);
    w.Bytes(block, kStoredStyleSize);
    // The skin reference goes to the stream past the writer, so the writer's state is checked
    // before it and a failure is handed back to it. ReadObject takes the fields in this same
    // order.
    if (w.Ok() && ZGLObjectSavingMapper::WriteThreadReference(stream, skin.Get()) != 0)
        w.Fail();
    w.U32(IsBuffered() ? 1 : 0);
    w.I32(viewWidth);
    w.I32(viewHeight);
    w.I32(scrollX);
    w.I32(scrollY);
    w.String(text);
    return w.Result();
}

int ZGLSpriteSmartTextView::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    DeleteParagraphs();
    const int own = ZGLSprite::ReadObject(stream);
    if (own != 0)
        return own;
    sprite_stream::Reader r(stream);
    SString face, rubyFace, list;
    r.String(face);
    r.String(rubyFace);
    r.String(list);
    // The view action is not stored: it keeps its defaults.
    u8 block[ZGLSpriteMessage::MessageStyle::kStoredSize];
    // Filled with a default style first, so the bytes past kStoredStyleSize hold defaults when the
    // whole block is loaded.
    ZGLSpriteMessage::MessageStyle().Store(block);
    r.Bytes(block, kStoredStyleSize);
    if (!r.Ok())
        return 1;
    ZGLObject* attached = ZGLObjectSavingMapper::ReadThreadReference(stream);
    const u32 buffered = r.U32() & 1;
    const i32 width = r.I32();
    const i32 height = r.I32();
    const i32 x = r.I32();
    const i32 y = r.I32();
    SString stored;
    r.String(stored);
    if (!r.Ok())
        return 1;
    const bool sized = width != 0 && height != 0;
    // A buffer is made only of a size that a stored buffer may have.
    if (sized && buffered &&
        (width < 0 || height < 0 || static_cast<u32>(width) > Buffer::kMaxStoredSize ||
         static_cast<u32>(height) > Buffer::kMaxStoredSize ||
         u64{static_cast<u32>(width)} * static_cast<u32>(height) > Buffer::kMaxStoredPixels))
        return 1;
    style.Load(block);
    style.textStyle.font.strFace = face;
    style.rubyFont.strFace = rubyFace;
    prohibition = list;
    PointAtOwnTexts();
    skin = SSystem::DynamicCast<ZGLSkinManager>(attached);
    scrollX = x;
    scrollY = y;
    text = stored;
    int result = 0;
    if (!sized)
        ClearViewSize();
    else if (SetViewSize(width, height, buffered != 0) != 0)
        result = 1;
    // The list was empty during the layout above. The text is rebuilt even when the buffer could
    // not be made; the result is then 1 and the view has no size.
    RebuildParagraphs();
    LayoutParagraphs();
    return result;
}

}  // namespace ZerovaGL
