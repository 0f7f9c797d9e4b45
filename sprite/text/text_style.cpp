// The text style: its stored form, its XML readers and face lists.
#include <algorithm>
#include <vector>

#include "base/byte_order.h"
#include "graphics/font/font.h"
#include "runtime/xml/xml_document.h"
#include "sprite/text/sprite_text.h"

namespace ZerovaGL {

using SSystem::SString;
using SSystem::SXMLDocument;

// Layout of the 72 bytes: six words at 0, two 16-bit values at 24 and 26, then eleven words from
// 28 to 71. zglLoadLetteringContext reads by fixed offsets, so the order of both arrays must not
// change.
void zglStoreLetteringContext(const ZGLLetteringContext& c, u8* out) {
    const i32 words[] = {c.ptCursor.x,       c.ptCursor.y,         c.rectWritable.left,
                         c.rectWritable.top, c.rectWritable.right, c.rectWritable.bottom};
    for (int i = 0; i < 6; ++i)
        nbxStoreLE32(out + 4 * i, static_cast<u32>(words[i]));
    nbxStoreLE16(out + 24, c.typeAlignment);
    nbxStoreLE16(out + 26, c.flagVertical);
    // Word i lands at 28 + 4 * i: minHyphening, the ninth, is at 60, and the closing 0 at 68
    // stands in the place of the prohibition pointer.
    const u32 rest[] = {static_cast<u32>(c.pitchChar),
                        static_cast<u32>(c.offsetChar),
                        static_cast<u32>(c.scalePitch),
                        static_cast<u32>(c.spaceAfterWide),
                        static_cast<u32>(c.spaceAfterNarrow),
                        static_cast<u32>(c.pitchTab),
                        static_cast<u32>(c.pitchLine),
                        static_cast<u32>(c.widthIndent),
                        c.minHyphening,
                        c.maxProhibition,
                        0};
    for (int i = 0; i < 11; ++i)
        nbxStoreLE32(out + 28 + 4 * i, rest[i]);
}

// The word at 68 is not read, so a caller must see to it that strProhibition is valid.
void zglLoadLetteringContext(ZGLLetteringContext* c, const u8* in) {
    // Loads an unsigned word and casts it back, the reverse of the cast made when storing, so
    // negative values survive.
    auto s32 = [in](int at) { return static_cast<i32>(nbxLoadLE32(in + at)); };
    c->ptCursor = {s32(0), s32(4)};
    c->rectWritable = {s32(8), s32(12), s32(16), s32(20)};
    c->typeAlignment = nbxLoadLE16(in + 24);
    c->flagVertical = nbxLoadLE16(in + 26);
    c->pitchChar = s32(28);
    c->offsetChar = s32(32);
    c->scalePitch = s32(36);
    c->spaceAfterWide = s32(40);
    c->spaceAfterNarrow = s32(44);
    c->pitchTab = s32(48);
    c->pitchLine = s32(52);
    c->widthIndent = s32(56);
    c->minHyphening = nbxLoadLE32(in + 60);
    c->maxProhibition = nbxLoadLE32(in + 64);
}

// Seven words, 28 bytes, in the order in which zglLoadLetteringDecoration reads them.
void zglStoreLetteringDecoration(const ZGLLetteringDecoration& d, u8* out) {
    const u32 words[] = {d.nFlags,
                         d.rgbaBody,
                         static_cast<u32>(d.widthBorder),
                         d.rgbaBorder,
                         d.rgbaShadow,
                         static_cast<u32>(d.ptShadow.x),
                         static_cast<u32>(d.ptShadow.y)};
    for (int i = 0; i < 7; ++i)
        nbxStoreLE32(out + 4 * i, words[i]);
}

void zglLoadLetteringDecoration(ZGLLetteringDecoration* d, const u8* in) {
    d->nFlags = nbxLoadLE32(in);
    d->rgbaBody = nbxLoadLE32(in + 4);
    d->widthBorder = static_cast<i32>(nbxLoadLE32(in + 8));
    d->rgbaBorder = nbxLoadLE32(in + 12);
    d->rgbaShadow = nbxLoadLE32(in + 16);
    d->ptShadow = {static_cast<i32>(nbxLoadLE32(in + 20)), static_cast<i32>(nbxLoadLE32(in + 24))};
}

// Four words of its own come first, then the context at 16 and the decoration at 16 + 72 = 88,
// which ends at 88 + 28 = 116, the stored size.
void ZGLSpriteText::TextStyle::Store(u8 (&out)[kStoredSize]) const {
    nbxStoreLE32(out, boxAlign);
    nbxStoreLE32(out + 4, font.nStyles);
    nbxStoreLE32(out + 8, static_cast<u32>(font.nSize));
    // The place of the face pointer; Load skips it.
    nbxStoreLE32(out + 12, 0);
    zglStoreLetteringContext(context, out + 16);
    zglStoreLetteringDecoration(decoration, out + 88);
}

void ZGLSpriteText::TextStyle::Load(const u8 (&in)[kStoredSize]) {
    boxAlign = nbxLoadLE32(in);
    font.nStyles = nbxLoadLE32(in + 4);
    font.nSize = static_cast<i32>(nbxLoadLE32(in + 8));
    zglLoadLetteringContext(&context, in + 16);
    zglLoadLetteringDecoration(&decoration, in + 88);
}

namespace {

// Hands the current value over as the default for a missing attribute; a number beyond 32 bits is
// narrowed by the cast.
i32 Number(const SXMLDocument* e, const char16_t* name, i64 current) {
    return static_cast<i32>(e->GetAttributeNumber(name, current));
}

// A missing attribute keeps the current state, while one that is present with a text other than
// "true" counts as false.
bool IsTrue(const SXMLDocument* e, const char16_t* name, bool current) {
    const SString* value = e->GetAttribute(name);
    return value ? value->CompareWide(u"true") == 0 : current;
}

void ReadArrange(ZGLSpriteText::TextStyle* style, const SXMLDocument* e) {
    ZGLLetteringContext& c = style->context;
    if (const SString* words = e->GetAttribute(u"box_align")) {
        // Once the attribute is present it replaces the old alignment completely, so naming no
        // horizontal or vertical word means left or top.
        style->boxAlign = 0;
        // Words are combined, so "center bottom" gives 2 | 0x10 = 0x12. Unknown words are ignored.
        for (const SString& word : zglBlankSeparatedWords(*words)) {
            static constexpr struct {
                const char16_t* name;
                u32 flag;
            } kWords[] = {{u"right", ZGLSpriteText::alignBoxRight},
                          {u"center", ZGLSpriteText::alignBoxCenter},
                          {u"bottom", ZGLSpriteText::alignBoxBottom},
                          {u"vcenter", ZGLSpriteText::alignBoxVCenter}};
            for (const auto& w : kWords)
                if (word.CompareWide(w.name) == 0)
                    style->boxAlign |= w.flag;
        }
    }
    if (const SString* align = e->GetAttribute(u"align")) {
        static constexpr struct {
            const char16_t* name;
            u16 type;
            u16 vertical;
        } kAligns[] = {{u"left", 0, 0},
                       {u"right", 1, 0},
                       {u"center", 2, 0},
                       {u"accordance", 3, 0},
                       {u"top", 0, 1}};
        // An unknown word matches no row and leaves both fields alone. "top" is the only row that
        // turns vertical on; the other four turn it off.
        for (const auto& a : kAligns) {
            if (align->CompareWide(a.name) == 0) {
                c.typeAlignment = a.type;
                c.flagVertical = a.vertical;
            }
        }
    }
    c.pitchLine = Number(e, u"line_height", c.pitchLine);
    c.widthIndent = Number(e, u"indent", c.widthIndent);
    c.pitchChar = Number(e, u"pitch", c.pitchChar);
    c.pitchTab = Number(e, u"tab_pitch", c.pitchTab);
    // Left and top must be read before width and height, which are turned into right and bottom
    // edges from them.
    c.rectWritable.left = Number(e, u"left", c.rectWritable.left);
    c.rectWritable.top = Number(e, u"top", c.rectWritable.top);
    // Sums wrap like the 32-bit fields they fill.
    const i64 width =
        e->GetAttributeNumber(u"width", i64{c.rectWritable.right} - c.rectWritable.left + 1);
    // The default width reaches from the new left to the old right edge, so giving only left keeps
    // the right edge: left 30 and right 109 make 80, and 30 + 80 - 1 is 109 again. A given width
    // of 50 puts it at 79.
    c.rectWritable.right = static_cast<i32>(static_cast<u32>(c.rectWritable.left + width - 1));
    const i64 height =
        e->GetAttributeNumber(u"height", i64{c.rectWritable.bottom} - c.rectWritable.top + 1);
    c.rectWritable.bottom = static_cast<i32>(static_cast<u32>(c.rectWritable.top + height - 1));
}

}  // namespace

// Runs of blanks count as one separator: " right  bottom " gives "right" and "bottom", and a text
// of blanks alone gives no words.
std::vector<SString> zglBlankSeparatedWords(const SString& text) {
    std::vector<SString> words;
    const char16_t* p = text.GetText();
    while (*p) {
        while (*p && *p <= 0x20)
            ++p;
        const char16_t* start = p;
        // The closing 0 is below 0x20 too, so this loop also stops at the end of the text.
        while (*p > 0x20)
            ++p;
        // After trailing blanks nothing is left between `start` and `p`, and no empty word is
        // added.
        if (p > start)
            words.emplace_back(start, static_cast<int>(p - start));
    }
    return words;
}

// Transparency runs from 0 (opaque) to 256 (nothing left). Opaque black read with color 0xFF8000
// and transparency 64 keeps 192 of 256: red 255 becomes 191, green 128 becomes 96 and alpha 191,
// so the result is 0xBFBF6000. A null element leaves the colour as it is.
void ZGLSpriteText::ReadColor(u32* argb, const SXMLDocument* e) {
    if (!e)
        return;
    const u32 v = *argb;
    const u32 alpha = v >> 24;
    const u32 rgb = static_cast<u32>(e->GetAttributeNumber(u"color", v & 0xFFFFFF)) & 0xFFFFFF;
    // The default is derived from the current alpha: 255 gives 0, 191 gives 64 and 0 gives 256.
    // The clamp keeps `keep` within 0 to 256, so no channel can spill into the next.
    const i64 t =
        std::clamp<i64>(e->GetAttributeNumber(u"transparency", (255 - alpha) * 256 / 255), 0, 256);
    const u32 keep = static_cast<u32>(256 - t);
    const u32 colour = (alpha << 24) | rgb;
    u32 result = 0;
    for (int shift = 0; shift < 24; shift += 8)
        result |= ((((colour >> shift) & 0xFF) * keep) >> 8) << shift;
    // Scales 0..256 to 0..255, so that full opacity fits into the top byte. The loop above covers
    // the three colour bytes only.
    result |= (keep * 255 / 256) << 24;
    *argb = result;
}

void ZGLSpriteText::ReadFontStyle(ZGLFontStyle* font, const SXMLDocument* e) {
    if (!e)
        return;
    if (const SString* face = e->GetAttribute(u"face"))
        font->strFace = *face;
    // Runs without a "face" attribute too, so a list already in the style is reduced to one face
    // as well.
    ResolveFaceList(font->strFace);
    font->nSize = Number(e, u"size", font->nSize);
    const bool bold = IsTrue(e, u"bold", (font->nStyles & styleBold) != 0);
    const bool italic = IsTrue(e, u"italic", (font->nStyles & styleItalic) != 0);
    // Both bits are cleared and set anew from the values read above; other style bits stay.
    font->nStyles &= ~(styleBold | styleItalic);
    font->nStyles |= (bold ? styleBold : 0) | (italic ? styleItalic : 0);
}

// Parts are independent of each other, and values that are absent keep what the style had, so
// descriptions can be read one over another.
void ZGLSpriteText::ReadTextStyle(TextStyle* style, const SXMLDocument* e) {
    if (!e)
        return;
    if (const SXMLDocument* arrange = e->GetChildByTag(u"arrange"))
        ReadArrange(style, arrange);
    // ReadFontStyle and ReadColor test for null themselves, so these children need no test here.
    ReadFontStyle(&style->font, e->GetChildByTag(u"font"));
    ZGLLetteringDecoration& d = style->decoration;
    ReadColor(&d.rgbaBody, e->GetChildByTag(u"text"));
    if (const SXMLDocument* shadow = e->GetChildByTag(u"shadow")) {
        ReadColor(&d.rgbaShadow, shadow);
        d.ptShadow.x = Number(shadow, u"x", d.ptShadow.x);
        d.ptShadow.y = Number(shadow, u"y", d.ptShadow.y);
        // The flag follows the resulting alpha: a transparency of 256 leaves alpha 0 and turns the
        // shadow off, even if the style had one before.
        if (d.rgbaShadow >> 24)
            d.nFlags |= ZGLLetteringDecoration::flagShadow;
        else
            d.nFlags &= ~ZGLLetteringDecoration::flagShadow;
    }
    if (const SXMLDocument* border = e->GetChildByTag(u"border")) {
        ReadColor(&d.rgbaBorder, border);
        const bool shown = (d.rgbaBorder >> 24) != 0;
        if (shown)
            d.nFlags |= ZGLLetteringDecoration::flagBorder;
        else
            d.nFlags &= ~ZGLLetteringDecoration::flagBorder;
        // The description has no width: a visible border is 1 pixel wide whatever the style had,
        // an invisible one 0.
        d.widthBorder = shown ? 1 : 0;
    }
}

void ZGLSpriteText::ResolveFaceList(SString& face) {
    // A single face is accepted without looking at the installed fonts, which spares the
    // enumeration.
    if (face.FindChar(u';') < 0)
        return;
    // The parts are copied out as strings, because `p` points into `face`, which is overwritten at
    // the end.
    std::vector<SString> candidates;
    const char16_t* p = face.GetText();
    while (true) {
        const char16_t* end = p;
        while (*end && *end != u';')
            ++end;
        const char16_t* a = p;
        const char16_t* b = end;
        // Trims blanks on both sides of the part; the part between two separators may vanish
        // entirely and is then dropped. " A ; ; B" gives "A" and "B".
        while (a < b && *a <= 0x20)
            ++a;
        while (b > a && b[-1] <= 0x20)
            --b;
        if (b > a)
            candidates.emplace_back(a, static_cast<int>(b - a));
        // Tested after the part is added, so the last one, which has no ';' behind it, is not
        // lost.
        if (!*end)
            break;
        p = end + 1;
    }
    // Nothing but separators and blanks: `face` keeps its text, and back() below is not called on
    // an empty list.
    if (candidates.empty())
        return;
    SSystem::SObjectArray<SString> installed;
    ZGLFont::EnumerateFonts(installed);
    // The candidates form the outer loop, so the order of the list decides and not the order in
    // which fonts are enumerated.
    for (const SString& candidate : candidates) {
        for (u32 i = 0; i < installed.GetLength(); ++i) {
            if (installed.GetAt(i) && installed.GetAt(i)->IsEqual(candidate)) {
                face = candidate;
                return;
            }
        }
    }
    face = candidates.back();
}

}  // namespace ZerovaGL
