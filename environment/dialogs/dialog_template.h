// Dialog templates built in memory, in the classic and the extended form
// that the system's indirect dialog-box calls take. Sizes and positions are
// dialog units; texts are UTF-16.
#pragma once

#include <vector>

#include "base/types.h"

namespace SSystem {

class SDialogTemplate {
public:
    // Ordinals of the system's predefined control classes.
    static constexpr u16 kButtonClass = 0x80;
    static constexpr u16 kEditClass = 0x81;
    static constexpr u16 kStaticClass = 0x82;
    // The style bit that says a font follows the caption.
    static constexpr u32 kSetFontStyle = 0x40;

    struct Font {
        u16 pointSize;
        const char16_t* face;
        // Extended form only.
        u16 weight = 400;
        u8 italic = 0;
        u8 characterSet = 1;
    };

    // A font face sets kSetFontStyle itself; a null font face writes none.
    SDialogTemplate(bool extended, u32 style, u32 exStyle, i16 x, i16 y, i16 cx, i16 cy,
                    const char16_t* caption, const Font& font);

    // A control of a predefined class (by ordinal) or of a named class.
    void AddItem(u32 style, u32 exStyle, i16 x, i16 y, i16 cx, i16 cy, u32 id, u16 classOrdinal,
                 const char16_t* text);
    void AddItem(u32 style, u32 exStyle, i16 x, i16 y, i16 cx, i16 cy, u32 id,
                 const char16_t* className, const char16_t* text);

    bool IsExtended() const { return extended_; }
    // The template's bytes; the block starts on a 4-byte boundary.
    const void* Data() const { return words_.data(); }
    std::size_t Size() const { return words_.size() * 2; }

private:
    void Word(u16 value) { words_.push_back(value); }
    void DoubleWord(u32 value);
    void Styles(u32 style, u32 exStyle);
    void Text(const char16_t* text);
    void AlignDoubleWord();
    void BeginItem(u32 style, u32 exStyle, i16 x, i16 y, i16 cx, i16 cy, u32 id);

    bool extended_;
    // Kept as 16-bit words: every field of a template is a whole number of
    // words, and a vector of words gives the block its alignment.
    std::vector<u16> words_;
    std::size_t countIndex_ = 0;
};

}  // namespace SSystem
