// The edit style: its stored form, its two description formats and the
// "option" command.
#include <algorithm>

#include "base/byte_order.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/edit/sprite_edit.h"

namespace ZerovaGL {

using SSystem::SString;
using SSystem::SXMLDocument;

namespace {

// Pairs a word of a description or command with the style bit it stands for.
struct FlagWord {
    const char16_t* word;
    u32 value;
};

// The words of the description attribute "flags".
constexpr FlagWord kEditFlagWords[] = {
    {u"single_line", ZGLSpriteEdit::styleSingleLine},
    {u"multi_line", ZGLSpriteEdit::styleMultiLine},
    {u"line_wrap", ZGLSpriteEdit::styleLineWrap},
    {u"accept_return", ZGLSpriteEdit::styleAcceptReturn},
    {u"accept_tab", ZGLSpriteEdit::styleAcceptTab},
    {u"auto_indent", ZGLSpriteEdit::styleAutoIndent},
    {u"multi_line_tab", ZGLSpriteEdit::styleMultiLineTab},
    {u"read_only", ZGLSpriteEdit::styleReadOnly},
    {u"deny_alphabet", ZGLSpriteEdit::styleDenyAlphabet},
    {u"deny_number", ZGLSpriteEdit::styleDenyNumber},
    {u"deny_8bit_char", ZGLSpriteEdit::styleDeny8BitChar},
    {u"deny_mb_char", ZGLSpriteEdit::styleDenyMBChar},
    {u"style_number", ZGLSpriteEdit::styleNumber},
    {u"style_password", ZGLSpriteEdit::stylePassword},
    {u"column_caret", ZGLSpriteEdit::styleColumnCaret},
    {u"underbar_caret", ZGLSpriteEdit::styleUnderbarCaret},
};

// Calls `each` with every blank-separated word of the attribute; nothing
// when it is absent.
template <class Each>
void ForEachWord(const SXMLDocument* e, const char16_t* name, Each each) {
    if (const SString* value = e->GetAttribute(name))
        for (const SString& word : zglBlankSeparatedWords(*value))
            each(word);
}

// The current value is handed over as the fallback, so an attribute that is absent leaves the
// setting as it was. The cast keeps the low 32 bits, so -1 reads as 0xFFFFFFFF.
u32 Number32(const SXMLDocument* e, const char16_t* name, u32 current) {
    return static_cast<u32>(e->GetAttributeNumber(name, current));
}

}  // namespace

ZGLSpriteEdit::EditStyle::EditStyle() {
    decoSelText.rgbaBody = 0xFF000000;
}

// Writes a fixed little-endian layout whose offsets Load repeats, so the two must change together.
// The text style comes first and has to end by byte 116, where the edit's own words begin.
void ZGLSpriteEdit::EditStyle::Store(u8 (&out)[kStoredSize]) const {
    u8 text[ZGLSpriteText::TextStyle::kStoredSize];
    textStyle.Store(text);
    std::copy(std::begin(text), std::end(text), out);
    const u32 words[] = {nEditFlags, static_cast<u32>(widthCaret), nCaretInterval, rgbaCaret,
                         rgbaSelBack};
    // Five words at 116, 120, 124, 128 and 132, in the order of the array; the decoration follows
    // at 136.
    for (int i = 0; i < 5; ++i)
        nbxStoreLE32(out + 116 + 4 * i, words[i]);
    zglStoreLetteringDecoration(decoSelText, out + 136);
    // Of the input method's font only the style bits and the size are stored, not the face; Load
    // leaves the face as it finds it. The last word is written as 0 and Load does not read it.
    nbxStoreLE32(out + 164, fsImeFont.nStyles);
    nbxStoreLE32(out + 168, static_cast<u32>(fsImeFont.nSize));
    nbxStoreLE32(out + 172, 0);
}

void ZGLSpriteEdit::EditStyle::Load(const u8 (&in)[kStoredSize]) {
    u8 text[ZGLSpriteText::TextStyle::kStoredSize];
    std::copy(in, in + sizeof text, text);
    textStyle.Load(text);
    nEditFlags = nbxLoadLE32(in + 116);
    widthCaret = static_cast<i32>(nbxLoadLE32(in + 120));
    nCaretInterval = nbxLoadLE32(in + 124);
    rgbaCaret = nbxLoadLE32(in + 128);
    rgbaSelBack = nbxLoadLE32(in + 132);
    zglLoadLetteringDecoration(&decoSelText, in + 136);
    fsImeFont.nStyles = nbxLoadLE32(in + 164);
    fsImeFont.nSize = static_cast<i32>(nbxLoadLE32(in + 168));
}

// Reads the format whose edit flags are listed as words. Settings are laid over what the style
// already holds, so a missing child element mostly leaves its part unchanged.
void ZGLSpriteEdit::ReadEditText2Style(EditStyle* style, const SXMLDocument* e) {
    if (!style || !e)
        return;
    ZGLSpriteText::ReadTextStyle(&style->textStyle, e);
    // Selected text loses its decoration flags and border whether or not "sel_text" is there; that
    // element only gives the colour.
    style->decoSelText.nFlags = 0;
    style->decoSelText.widthBorder = 0;
    if (const SXMLDocument* sel = e->GetChildByTag(u"sel_text"))
        ZGLSpriteText::ReadColor(&style->decoSelText.rgbaBody, sel);
    if (const SXMLDocument* edit = e->GetChildByTag(u"edit")) {
        // Gathered from 0, so an "edit" element replaces the earlier flags altogether, even if it
        // names none. Words not in the table are passed over.
        u32 flags = 0;
        ForEachWord(edit, u"flags", [&flags](const SString& word) {
            for (const FlagWord& f : kEditFlagWords)
                if (word.CompareWide(f.word) == 0)
                    flags |= f.value;
        });
        style->nEditFlags = flags;
        // Width and interval fall back to fixed defaults when absent, while the two colours below
        // keep their current values.
        style->widthCaret = static_cast<i32>(edit->GetAttributeInteger(u"caret_width", 1));
        style->nCaretInterval =
            static_cast<u32>(edit->GetAttributeInteger(u"caret_interval", 1000));
        style->rgbaCaret = Number32(edit, u"caret_color", style->rgbaCaret);
        style->rgbaSelBack = Number32(edit, u"sel_back_color", style->rgbaSelBack);
    }
    if (const SXMLDocument* ime = e->GetChildByTag(u"ime_font")) {
        // Has to follow the "edit" element, whose flags are assigned whole and would wipe this bit
        // out.
        style->nEditFlags |= styleImeFont;
        ZGLSpriteText::ReadFontStyle(&style->fsImeFont, ime);
    }
}

// Reads the format that has no flag words: the flags start from a fixed set and the elements
// adjust it. Colours read here are made opaque by setting the top byte, so 0x00FF0000 becomes
// 0xFFFF0000.
void ZGLSpriteEdit::ReadEditTextStyle(EditStyle* style, const SXMLDocument* e) {
    if (!style || !e)
        return;
    style->nEditFlags = styleMultiLine | styleAcceptReturn | styleAcceptTab;
    if (const SXMLDocument* arrange = e->GetChildByTag(u"arrange")) {
        if (const SString* type = arrange->GetAttribute(u"type")) {
            if (type->CompareWide(u"single") == 0)
                style->nEditFlags &= ~styleMultiLine;
        }
    }
    ZGLFontStyle& font = style->textStyle.font;
    if (const SXMLDocument* f = e->GetChildByTag(u"font")) {
        // Gives the font a size before its element is read, for a style that has none yet.
        if (font.nSize == 0)
            font.nSize = 16;
        ZGLSpriteText::ReadFontStyle(&font, f);
    }
    if (const SXMLDocument* c = e->GetChildByTag(u"caret")) {
        // A width that is absent, 0 or negative keeps the current caret width.
        const i64 width = c->GetAttributeNumber(u"width", 0);
        if (width > 0)
            style->widthCaret = static_cast<i32>(width);
        static_cast<void>(c->GetAttributeNumber(u"height", 0));  // read and not used
        // Without the attribute the interval becomes 0, which stops the blinking: OnTimer returns
        // early and the caret is painted at full strength.
        style->nCaretInterval = Number32(c, u"interval", 0);
        style->rgbaCaret = Number32(c, u"color", style->rgbaCaret) | 0xFF000000;
    }
    ZGLLetteringContext& context = style->textStyle.context;
    context.rectWritable = {0, 0, 0x7FFF, 0x7FFF};
    // Selected text gets the caret's colour as its back colour, so this must come after the
    // "caret" element is read.
    style->rgbaSelBack = style->rgbaCaret;
    style->decoSelText.nFlags = 0;
    style->decoSelText.widthBorder = 0;
    if (const SXMLDocument* edit = e->GetChildByTag(u"edit")) {
        // The bottom edge counts as the last row of the line, hence the + 1: the default of 15
        // gives a line pitch of 16.
        context.pitchLine = static_cast<i32>(edit->GetAttributeNumber(u"bottom", 15) + 1);
        ZGLLetteringDecoration& body = style->textStyle.decoration;
        body.rgbaBody = Number32(edit, u"color", body.rgbaBody) | 0xFF000000;
        style->decoSelText.rgbaBody =
            Number32(edit, u"sel_color", style->decoSelText.rgbaBody) | 0xFF000000;
    }
    if (const SXMLDocument* ime = e->GetChildByTag(u"ime_font")) {
        if (style->fsImeFont.nSize == 0)
            style->fsImeFont.nSize = 16;
        ZGLSpriteText::ReadFontStyle(&style->fsImeFont, ime);
        style->nEditFlags |= styleImeFont;
    }
}

// Applies an "option" element to the live style and lays the text out anew. The command then goes
// on to the base class in every case, and its result is the one returned.
int ZGLSpriteEdit::InvokeCommand(SXMLDocument* command) {
    if (command && command->GetKind() == SXMLDocument::typeElement &&
        command->GetTag().CompareWide(u"option") == 0) {
        SpriteLock lock;
        u32& flags = style.nEditFlags;
        // Denying works on two kinds of bits: "return" and "tab" clear an accept bit, the other
        // words set a deny bit.
        ForEachWord(command, u"deny", [&flags](const SString& word) {
            if (word.CompareWide(u"return") == 0)
                flags &= ~styleAcceptReturn;
            else if (word.CompareWide(u"tab") == 0)
                flags &= ~styleAcceptTab;
            else if (word.CompareWide(u"alphabet") == 0)
                flags |= styleDenyAlphabet;
            else if (word.CompareWide(u"number") == 0)
                flags |= styleDenyNumber;
            else if (word.CompareWide(u"8bit_char") == 0)
                flags |= styleDeny8BitChar;
            else if (word.CompareWide(u"mbchar") == 0)
                flags |= styleDenyMBChar;
        });
        // Runs after the denials, so "tab" named in both attributes ends up accepted.
        ForEachWord(command, u"accept", [&flags](const SString& word) {
            if (word.CompareWide(u"return") == 0)
                flags |= styleAcceptReturn;
            else if (word.CompareWide(u"tab") == 0)
                flags |= styleAcceptTab;
        });
        const FlagWord switches[] = {{u"wordwrap", styleLineWrap},
                                     {u"auto_indent", styleAutoIndent},
                                     {u"line_tab_indent", styleMultiLineTab}};
        for (const FlagWord& s : switches) {
            // A marker outside every integer tells "absent or not a number".
            constexpr i64 kAbsent = INT64_MIN;
            // Three outcomes: an absent attribute leaves the bit alone, 0 clears it, and another
            // number sets it.
            const i64 value = command->GetAttributeInteger(s.word, kAbsent);
            if (value == kAbsent)
                continue;
            if (value != 0)
                flags |= s.value;
            else
                flags &= ~s.value;
        }
        ZGLLetteringContext& context = style.textStyle.context;
        context.pitchTab =
            static_cast<i32>(command->GetAttributeNumber(u"tab", i64{context.pitchTab}));
        // Wrapping and tab pitch decide where letters stand, so the old layout is dropped before
        // the lines are laid out and the whole sprite is repainted.
        ClearLayout();
        LayoutLines();
        Invalidate(nullptr);
    }
    return ZGLSprite::InvokeCommand(command);
}

}  // namespace ZerovaGL
