// The message sprite: its style and running state, adding and clearing
// markup, and its stored form.
#include "sprite/message/sprite_message.h"

#include <algorithm>

#include "graphics/object/saving_mapper.h"
#include "runtime/parse/string_parser.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_stream.h"

// The sprite keeps its message twice: as source markup in `document` and as the letters made from
// it. Adding text copies the nodes into `document` and then lays them out, so reading the text
// back, changing the font and storing all work from the markup. The style is the starting point,
// while context, decoration and runningFont are the running state that layout changes.
// ClearMessage empties both forms and sets the clock to zero. The prohibition list is a bare
// pointer inside the style and context, so it is pointed at the sprite's own string whenever these
// are set, copied or loaded.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteMessage, ZerovaGL::ZGLSprite);

namespace ZerovaGL {

using SSystem::SString;
using SSystem::SXMLDocument;

// ---- the message style's stored form ----

void ZGLSpriteMessage::MessageStyle::Store(u8 (&out)[kStoredSize]) const {
    // The layout is fixed and must match Load. The link decorations take 28 bytes each from 128
    // and end at 212, where the seven four-byte view action fields begin and run to 240. The ruby
    // face name is not in the block; WriteObject writes it as a string.
    u8 text[ZGLSpriteText::TextStyle::kStoredSize];
    textStyle.Store(text);
    std::copy(text, text + sizeof text, out);
    nbxStoreLE32(out + 116, rubyFont.nStyles);
    nbxStoreLE32(out + 120, static_cast<u32>(rubyFont.nSize));
    // Written as zero to fill the block, like the word at 240; Load reads neither.
    nbxStoreLE32(out + 124, 0);
    for (int s = 0; s < 3; ++s)
        zglStoreLetteringDecoration(linkDecorations[s], out + 128 + 28 * s);
    u8* v = out + 212;
    nbxStoreLE32(v, static_cast<u32>(viewAction.msecPerChar));
    nbxStoreLE32(v + 4, static_cast<u32>(viewAction.msecFade));
    nbxStoreLEF32(v + 8, viewAction.vMove.x);
    nbxStoreLEF32(v + 12, viewAction.vMove.y);
    nbxStoreLEF32(v + 16, viewAction.vZoom.x);
    nbxStoreLEF32(v + 20, viewAction.vZoom.y);
    nbxStoreLEF32(v + 24, viewAction.zRotation);
    nbxStoreLE32(out + 240, 0);
}

void ZGLSpriteMessage::MessageStyle::Load(const u8 (&in)[kStoredSize]) {
    u8 text[ZGLSpriteText::TextStyle::kStoredSize];
    std::copy(in, in + sizeof text, text);
    textStyle.Load(text);
    rubyFont.nStyles = nbxLoadLE32(in + 116);
    rubyFont.nSize = static_cast<i32>(nbxLoadLE32(in + 120));
    for (int s = 0; s < 3; ++s)
        zglLoadLetteringDecoration(&linkDecorations[s], in + 128 + 28 * s);
    const u8* v = in + 212;
    viewAction.msecPerChar = static_cast<i32>(nbxLoadLE32(v));
    viewAction.msecFade = static_cast<i32>(nbxLoadLE32(v + 4));
    viewAction.vMove = {nbxLoadLEF32(v + 8), nbxLoadLEF32(v + 12)};
    viewAction.vZoom = {nbxLoadLEF32(v + 16), nbxLoadLEF32(v + 20)};
    viewAction.zRotation = nbxLoadLEF32(v + 24);
}

// ---- life ----

ZGLSpriteMessage::ZGLSpriteMessage() {
    context = ZGLLetteringContext();
    runningFont.nSize = 0;
}

ZGLSpriteMessage::~ZGLSpriteMessage() {
    SpriteDestructionLock lock;
    // The pointer leads into a letter's link, so it is let go before the letters are destroyed.
    hovered = nullptr;
    letters.clear();
}

const ZGLSpriteMessage::MessageLetter* ZGLSpriteMessage::GetMessageLetter(int index) const {
    // An index out of range gives null. The letter returned still belongs to the sprite and lives
    // only until the letters are cleared.
    if (index < 0 || static_cast<std::size_t>(index) >= letters.size())
        return nullptr;
    return letters[static_cast<std::size_t>(index)].get();
}

// ---- running state ----

ZGLSpriteMessage::SavedState ZGLSpriteMessage::SaveState() const {
    return {context, decoration, runningFont};
}

void ZGLSpriteMessage::RestoreState(const SavedState& saved) {
    // Fields are copied one by one because the pen, ptCursor, must not go back: text after an
    // element continues where the element ended.
    ZGLLetteringContext& c = context;
    const ZGLLetteringContext& s = saved.context;
    c.rectWritable = s.rectWritable;
    c.typeAlignment = s.typeAlignment;
    c.flagVertical = s.flagVertical;
    c.pitchChar = s.pitchChar;
    c.offsetChar = s.offsetChar;
    c.scalePitch = s.scalePitch;
    c.pitchLine = s.pitchLine;
    c.widthIndent = s.widthIndent;
    c.minHyphening = s.minHyphening;
    c.maxProhibition = s.maxProhibition;
    decoration = saved.decoration;
    runningFont = saved.font;
    RecreateFont();
}

void ZGLSpriteMessage::RecreateFont() {
    // The font is derived from runningFont, so whoever changes runningFont calls this afterwards.
    // It stays null if there is no face name or the font can't be made.
    font.reset();
    if (runningFont.strFace.IsEmpty())
        return;
    auto made = std::make_unique<ZGLFont>();
    if (made->CreateFont(&runningFont) == NBX_SUCCESS)
        font = std::move(made);
}

void ZGLSpriteMessage::ResetRunningState() {
    // This sets the pen back as well, since it is part of the context. The running decoration is
    // left as it is.
    context = style.textStyle.context;
    runningFont = style.textStyle.font;
    RecreateFont();
}

void ZGLSpriteMessage::SetTextStyle(const ZGLSpriteText::TextStyle& value) {
    SpriteLock lock;
    style.textStyle = value;
    // The caller's list is copied and the pointer redirected to the copy, so the style doesn't
    // depend on the caller's buffer. This has to come before the context is copied from the style
    // below.
    if (value.context.strProhibition) {
        prohibition = SString(value.context.strProhibition);
        style.textStyle.context.strProhibition = prohibition.GetText();
    }
    context = style.textStyle.context;
    decoration = style.textStyle.decoration;
    runningFont = style.textStyle.font;
    // Ruby defaults to two fifths of the text size, rounded down: 20 gives 8 and 24 gives 9. It
    // replaces an earlier ruby font, so SetRubyFontStyle must be called after this.
    style.rubyFont = {style.textStyle.font.nStyles,
                      static_cast<i32>(2 * static_cast<u32>(style.textStyle.font.nSize) / 5),
                      style.textStyle.font.strFace};
    RecreateFont();
}

void ZGLSpriteMessage::SetRubyFontStyle(const ZGLFontStyle& value) {
    SpriteLock lock;
    style.rubyFont = value;
}

void ZGLSpriteMessage::SetLinkDecorations(const ZGLLetteringDecoration (&value)[3]) {
    SpriteLock lock;
    std::copy(value, value + 3, style.linkDecorations);
}

void ZGLSpriteMessage::SetViewActionStyle(const ViewActionStyle& value) {
    SpriteLock lock;
    // Painting reads these values directly, so a change also affects letters already laid out.
    style.viewAction = value;
}

void ZGLSpriteMessage::AttachSkin(ZGLSkinManager* value) {
    skin = value;
}

void ZGLSpriteMessage::ReadMessageStyle(MessageStyle* out, const SXMLDocument* e) {
    if (!e)
        return;
    ZGLSpriteText::ReadTextStyle(&out->textStyle, e);
    const ZGLFontStyle& f = out->textStyle.font;
    // The ruby font is derived from the text font first, so that a "ruby" child only has to name
    // what differs.
    out->rubyFont = {f.nStyles, static_cast<i32>(2 * static_cast<u32>(f.nSize) / 5), f.strFace};
    ZGLSpriteText::ReadFontStyle(&out->rubyFont, e->GetChildByTag(u"ruby"));
    if (const SXMLDocument* link = e->GetChildByTag(u"link")) {
        const char16_t* states[3] = {u"normal", u"focus", u"pushing"};
        for (int s = 0; s < 3; ++s) {
            const SXMLDocument* state = link->GetChildByTag(states[s]);
            if (!state)
                continue;
            // The colour children of a text style: "text", "shadow", "border".
            ZGLSpriteText::TextStyle holder;
            // The holder starts with the present decoration and only its decoration is taken back,
            // so colours the element doesn't name are kept.
            holder.decoration = out->linkDecorations[s];
            ZGLSpriteText::ReadTextStyle(&holder, state);
            out->linkDecorations[s] = holder.decoration;
        }
    }
}

// ---- the message ----

void ZGLSpriteMessage::ClearMessage() {
    SpriteLock lock;
    // Must come before the extent is reset, while the rectangle still covers the letters to be
    // wiped.
    InvalidateInParent();
    hovered = nullptr;
    letters.clear();
    extentFlag = false;
    extent = ZGLRect();
    endTime = nextStartTime = currentTime = 0;
    ResetRunningState();
    document.RemoveContents();
}

int ZGLSpriteMessage::AddMessageDocument(const SXMLDocument* node) {
    if (!node)
        return 0;
    SpriteLock lock;
    // The children of a document node are added one by one, so `document` stays a flat list
    // however often text is added. The nodes are copied, and the caller keeps its own. They are
    // stored before layout and stay stored even if the area turns out to be full.
    if (node->GetKind() == SXMLDocument::typeDocument) {
        for (u32 i = 0; i < node->GetChildCount(); ++i)
            (void)document.AddChild(new SXMLDocument(*node->GetChildAt(i)));
    } else {
        (void)document.AddChild(new SXMLDocument(*node));
    }
    return Process(node, 0);
}

void ZGLSpriteMessage::ParseMarkup(SXMLDocument* out, const SString& text) {
    SSystem::SStringParser parser;
    parser.AttachString(text);
    SSystem::STagSortArray<SString> entities;
    // Syntax errors leave the nodes read so far, as a damaged text shows.
    (void)out->ReadContents(parser, entities, out);
}

int ZGLSpriteMessage::AddMessageXML(const SString& text) {
    SXMLDocument parsed;
    ParseMarkup(&parsed, text);
    return AddMessageDocument(&parsed);
}

int ZGLSpriteMessage::AddMessageText(const SString& text) {
    SXMLDocument node;
    // A text node isn't parsed, so markup characters in the text are shown as they are.
    node.SetKind(SXMLDocument::typeText);
    node.SetText(text);
    return AddMessageDocument(&node);
}

SString ZGLSpriteMessage::GetText() {
    SpriteLock lock;
    SString out;
    (void)document.ToString(out);
    return out;
}

void ZGLSpriteMessage::SetText(const SString& text) {
    // Held across both steps, so another holder of the lock never meets the message cleared but
    // not yet refilled.
    SpriteLock lock;
    ClearMessage();
    (void)AddMessageXML(text);
}

void ZGLSpriteMessage::SetTextFont(const SString& face, i32 size) {
    SpriteLock lock;
    SString resolved = face;
    ZGLSpriteText::ResolveFaceList(resolved);
    style.textStyle.font.strFace = resolved;
    style.rubyFont.strFace = resolved;
    runningFont.strFace = resolved;
    // A size of zero keeps the current sizes. The ruby size isn't changed by this method in either
    // case.
    if (size != 0) {
        style.textStyle.font.nSize = size;
        runningFont.nSize = size;
    }
    RecreateFont();
    // Lay the whole message out again from a copy of what was added.
    SXMLDocument added(document);
    // This empties `document`, so the copy has to exist before it.
    ClearMessage();
    (void)AddMessageDocument(&added);
    // The text was there before, so it is shown complete and doesn't fade in again.
    currentTime = endTime;
}

bool ZGLSpriteMessage::GetCircumscribedRect(ZGLRect* out) {
    SpriteLock lock;
    bool any = false;
    ZGLRect all;
    for (const auto& l : letters) {
        ZGLImageObject* image = l->image.get();
        // Link letters keep their pictures in the link and have none of their own, so they don't
        // count here.
        if (!image)
            continue;
        const ZGLImageObject::Size size = image->GetImageSize();
        if (size.width <= 0 || size.height <= 0)
            continue;
        // Edges are inclusive, hence the minus one. Letters that haven't appeared yet count too.
        const ZGLRect r = {l->x + l->offsetX, l->y + l->offsetY, l->x + l->offsetX + size.width - 1,
                           l->y + l->offsetY + size.height - 1};
        if (!any)
            all = r;
        else
            all.Union(r);
        any = true;
    }
    // Without a measurable letter `out` is left untouched and the result is false.
    if (any && out)
        *out = all;
    return any;
}

// ---- copies and the stored form ----

void ZGLSpriteMessage::CopyFrom(ZGLSpriteMessage& source) {
    ZGLSprite::CopyFrom(source);
    // Letters are appended, so the target should be empty, as it is in Duplicate. `hovered` is not
    // copied, because it points into the source's letters.
    for (const auto& from : source.letters) {
        auto l = std::make_unique<MessageLetter>();
        l->x = from->x;
        l->y = from->y;
        l->offsetX = from->offsetX;
        l->offsetY = from->offsetY;
        l->advanceX = from->advanceX;
        l->advanceY = from->advanceY;
        l->start = from->start;
        if (from->image)
            l->image.reset(from->image->NewReference(nullptr, -1, 0));
        if (from->link) {
            l->link = std::make_unique<MessageLink>();
            l->link->state = from->link->state;
            l->link->rectangles = from->link->rectangles;
            l->link->href = from->link->href;
            for (int s = 0; s < 3; ++s)
                if (from->link->images[s])
                    l->link->images[s].reset(from->link->images[s]->NewReference(nullptr, -1, 0));
        }
        letters.push_back(std::move(l));
    }
    extentFlag = source.extentFlag;
    extent = source.extent;
    endTime = source.endTime;
    nextStartTime = source.nextStartTime;
    currentTime = source.currentTime;
    speedRatio = source.speedRatio;
    prohibition = source.prohibition;
    style = source.style;
    // If the source points at its own string, the copy must point at its own as well, or the
    // pointer would dangle once the source is gone. A pointer to anything else is kept.
    if (source.style.textStyle.context.strProhibition == source.prohibition.GetText())
        style.textStyle.context.strProhibition = prohibition.GetText();
    skin = source.skin.Get();
    context = source.context;
    if (source.context.strProhibition == source.prohibition.GetText())
        context.strProhibition = prohibition.GetText();
    decoration = source.decoration;
    runningFont = source.runningFont;
    RecreateFont();
    document.RemoveContents();
    for (u32 i = 0; i < source.document.GetChildCount(); ++i)
        (void)document.AddChild(new SXMLDocument(*source.document.GetChildAt(i)));
}

ZGLObject* ZGLSpriteMessage::Duplicate() {
    SpriteLock lock;
    auto* copy = new ZGLSpriteMessage;
    if (copy)
        copy->CopyFrom(*this);
    return copy;
}

int ZGLSpriteMessage::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    const int own = ZGLSprite::WriteObject(stream);
    if (own != 0)
        return own;
    // The order from here on must match ReadObject field by field, since nothing in the stream
    // marks one field from the next.
    sprite_stream::Writer w(stream);
    w.U32(endTime);
    w.U32(nextStartTime);
    w.U32(currentTime);
    w.U32(static_cast<u32>(speedRatio));
    w.String(style.textStyle.font.strFace);
    w.String(style.rubyFont.strFace);
    w.String(prohibition);
    u8 block[MessageStyle::kStoredSize];
    style.Store(block);
    w.Bytes(block, sizeof block);
    // The skin reference goes to the stream past the writer, so it is tried only while the writer
    // is still good, and a failure is passed on to it for the final result.
    if (w.Ok() && ZGLObjectSavingMapper::WriteThreadReference(stream, skin.Get()) != 0)
        w.Fail();
    u8 running[72];
    zglStoreLetteringContext(context, running);
    w.Bytes(running, sizeof running);
    u8 colours[28];
    zglStoreLetteringDecoration(decoration, colours);
    w.Bytes(colours, sizeof colours);
    SString markup;
    if (document.ToString(markup) != 0)
        w.Fail();
    w.String(markup);
    return w.Result();
}

int ZGLSpriteMessage::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    // Done before any reading, so a failed read leaves an empty message and not the old one.
    ClearMessage();
    const int own = ZGLSprite::ReadObject(stream);
    if (own != 0)
        return own;
    sprite_stream::Reader r(stream);
    // Values in a braced list are read from left to right, so the four times come in the order
    // they were written.
    const u32 times[4] = {r.U32(), r.U32(), r.U32(), r.U32()};
    SString face, rubyFace, list;
    r.String(face);
    r.String(rubyFace);
    r.String(list);
    u8 block[MessageStyle::kStoredSize];
    r.Bytes(block, sizeof block);
    // Checked here because the reference is read from the stream directly and needs it to stand at
    // the right place.
    if (!r.Ok())
        return 1;
    ZGLObject* attached = ZGLObjectSavingMapper::ReadThreadReference(stream);
    u8 running[72];
    r.Bytes(running, sizeof running);
    u8 colours[28];
    r.Bytes(colours, sizeof colours);
    SString markup;
    r.String(markup);
    // Up to here the message's own values sit in locals, so a short stream leaves the style and
    // skin unchanged.
    if (!r.Ok())
        return 1;
    style.Load(block);
    // The names travel apart from the style block and are put in after it is loaded.
    style.textStyle.font.strFace = face;
    style.rubyFont.strFace = rubyFace;
    prohibition = list;
    style.textStyle.context.strProhibition = prohibition.GetText();
    skin = SSystem::DynamicCast<ZGLSkinManager>(attached);
    // The letters aren't stored, so they are laid out again from the markup. For that the font and
    // context must first come from the loaded style.
    ResetRunningState();
    zglLoadLetteringDecoration(&decoration, colours);
    (void)AddMessageXML(markup);
    // Laying out the markup has moved the times and the pen, so the stored values are put in last.
    // This way the message resumes where it was in its fade.
    endTime = times[0];
    nextStartTime = times[1];
    currentTime = times[2];
    speedRatio = static_cast<i32>(times[3]);
    zglLoadLetteringContext(&context, running);
    // An address can't be taken over from a stream, so the context is pointed at the list just
    // read.
    context.strProhibition = prohibition.GetText();
    return 0;
}

}  // namespace ZerovaGL
