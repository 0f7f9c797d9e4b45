/*
 * Builds a Win32 dialog template in memory as one run of 16-bit words, ready for an indirect
 * dialog-box call. The constructor writes the header, and each AddItem call appends one control
 * after it. The order of writes is the binary layout, so a field moved or left out shifts
 * everything behind it. The header's control count starts at zero and is raised in place as
 * controls are added.
 */
#include "environment/dialogs/dialog_template.h"

namespace SSystem {

SDialogTemplate::SDialogTemplate(bool extended, u32 style, u32 exStyle, i16 x, i16 y, i16 cx,
                                 i16 cy, const char16_t* caption, const Font& font)
    : extended_(extended) {
    // The style bit must agree with the font block written at the end, or the reader would take
    // font words for controls or the reverse.
    if (font.face)
        style |= kSetFontStyle;
    else
        style &= ~kSetFontStyle;
    if (extended) {
        Word(1);       // version
        Word(0xFFFF);  // signature
    }
    Styles(style, exStyle);
    // The count sits at word 8 in the extended form (2 + 6 words before it) and at word 4 in the
    // classic one.
    countIndex_ = words_.size();
    Word(0);
    Word(static_cast<u16>(x));
    Word(static_cast<u16>(y));
    Word(static_cast<u16>(cx));
    Word(static_cast<u16>(cy));
    Word(0);  // no menu
    Word(0);  // the standard dialog class
    Text(caption);
    if (font.face) {
        Word(font.pointSize);
        if (extended) {
            Word(font.weight);
            Word(static_cast<u16>(font.italic | (font.characterSet << 8)));
        }
        Text(font.face);
    }
}

void SDialogTemplate::DoubleWord(u32 value) {
    Word(static_cast<u16>(value));
    Word(static_cast<u16>(value >> 16));
}

void SDialogTemplate::Styles(u32 style, u32 exStyle) {
    // The extended form puts a help id and the extended style first.
    if (extended_) {
        DoubleWord(0);
        DoubleWord(exStyle);
        DoubleWord(style);
    } else {
        DoubleWord(style);
        DoubleWord(exStyle);
    }
}

// A null text is written like an empty one: just the terminator.
void SDialogTemplate::Text(const char16_t* text) {
    for (; text && *text; ++text)
        Word(*text);
    Word(0);
}

// Each control entry must start on a 4-byte boundary. Texts of odd length break this, so one zero
// word is added when the word count is odd.
void SDialogTemplate::AlignDoubleWord() {
    if (words_.size() % 2)
        Word(0);
}

void SDialogTemplate::BeginItem(u32 style, u32 exStyle, i16 x, i16 y, i16 cx, i16 cy, u32 id) {
    AlignDoubleWord();
    Styles(style, exStyle);
    Word(static_cast<u16>(x));
    Word(static_cast<u16>(y));
    Word(static_cast<u16>(cx));
    Word(static_cast<u16>(cy));
    if (extended_)
        DoubleWord(id);
    else
        Word(static_cast<u16>(id));
    ++words_[countIndex_];
}

void SDialogTemplate::AddItem(u32 style, u32 exStyle, i16 x, i16 y, i16 cx, i16 cy, u32 id,
                              u16 classOrdinal, const char16_t* text) {
    BeginItem(style, exStyle, x, y, cx, cy, id);
    // 0xFFFF announces that an ordinal follows instead of a class name.
    Word(0xFFFF);
    Word(classOrdinal);
    Text(text);
    Word(0);  // no creation data
}

void SDialogTemplate::AddItem(u32 style, u32 exStyle, i16 x, i16 y, i16 cx, i16 cy, u32 id,
                              const char16_t* className, const char16_t* text) {
    BeginItem(style, exStyle, x, y, cx, cy, id);
    Text(className);
    Text(text);
    Word(0);
}

}  // namespace SSystem
