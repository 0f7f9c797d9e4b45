// The letterer turns a text into positioned letter images: it measures and
// renders each character with a font, breaks lines (at line feeds, where
// the writable rectangle ends, with line-start prohibition push-out and
// hyphenation), aligns each line, recolours letters with a body colour, a
// shadow and a border, and merges them into one image. Text, message and
// edit sprites create one on the stack for one layout.
#pragma once

#include <vector>

#include "base/types.h"
#include "graphics/font/font_object.h"
#include "pixel/image_buffer.h"

namespace ZerovaGL {

class ZGLImageObject;

// The characters that must not begin a line, unless a context names its
// own list: 44 characters of closing punctuation, small kana and marks.
extern const char16_t kLetteringProhibition[45];

// Layout settings of one text; a plain record copied as a whole, stored as
// 72 bytes inside the text style.
struct ZGLLetteringContext {
    struct Point {
        i32 x = 0;
        i32 y = 0;
    };

    // Line alignments (typeAlignment).
    static constexpr u16 alignStart = 0;
    static constexpr u16 alignEnd = 1;
    static constexpr u16 alignCenter = 2;
    static constexpr u16 alignAccordance = 3;  // justified
    // flagVertical bit: letters run down, columns from right to left.
    static constexpr u16 flagVerticalWriting = 1;

    Point ptCursor;            // the pen, read and advanced
    ZGLRect rectWritable;      // inclusive; the default is empty
    u16 typeAlignment = 0;     // alignStart .. alignAccordance
    u16 flagVertical = 0;      // bit 0: vertical writing
    i32 pitchChar = 0;         // fixed pitch; 0: each letter's advance
    i32 offsetChar = 0;        // added to each scaled step of the fit test
    i32 scalePitch = 0x10000;  // 16.16 scale of the step of the fit test
    i32 spaceAfterWide = 0;    // after a wide letter that a narrow one follows
    i32 spaceAfterNarrow = 0;  // after a narrow letter that a wide one follows
    i32 pitchTab = 0;          // below 1: derived from pitchChar, or 64
    i32 pitchLine = 0;         // 0: the tallest letter met so far
    i32 widthIndent = 0;       // of a line after an automatic break
    u32 minHyphening = 5;      // shortest hyphenated fragment; 0: no word handling
    u32 maxProhibition = 3;    // limit of the prohibition push-out
    const char16_t* strProhibition = kLetteringProhibition;  // not owned; null: none
};

// Colours of letters: body, shadow and border, premultiplied ARGB.
struct ZGLLetteringDecoration {
    static constexpr u32 flagShadow = 1;
    static constexpr u32 flagBorder = 2;

    u32 nFlags = 0;
    u32 rgbaBody = 0xFFFFFFFF;  // with nFlags 0: letters stay as rendered
    i32 widthBorder = 0;        // growth steps of the border
    u32 rgbaBorder = 0;
    u32 rgbaShadow = 0;
    ZGLLetteringContext::Point ptShadow;
};

class ZGLLetterer : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // One laid-out character.
    struct Letter {
        ZGLImageBuffer* image = nullptr;  // owned; grey coverage, ARGB once decorated
        i32 x = 0;                        // top-left of the letter's cell
        i32 y = 0;
        i32 offsetX = 0;  // of the glyph image in the cell
        i32 offsetY = 0;
        i32 advanceX = 0;  // cell width and height
        i32 advanceY = 0;
        u32 code = 0;
    };

    // Letter and merged images larger than this on a side, or of more
    // pixels, are not made: a decoration or a merge that would need one
    // leaves the letters as they are (a text spread over absurd distances
    // cannot take all memory).
    static constexpr i32 kMaxImageSide = 16384;
    static constexpr i64 kMaxImagePixels = i64{1} << 24;
    // The largest glyph rendered, in coverage bytes.
    static constexpr u64 kMaxGlyphBytes = u64{1} << 24;
    // The widest border drawn; each step of the border works on the whole
    // grown image, so a wider one would take hours.
    static constexpr i32 kMaxBorderWidth = 256;

    ZGLLetterer() = default;
    ~ZGLLetterer() override;
    ZGLLetterer(const ZGLLetterer&) = delete;
    ZGLLetterer& operator=(const ZGLLetterer&) = delete;

    // Appends one letter per character (and inserted hyphens), places every
    // complete line and advances the context's pen; the number of letters
    // kept from this call. A null text is empty.
    virtual int LayoutText(ZGLFontObject* font, ZGLLetteringContext* context, const char16_t* text);
    // DecorateLetter on letters [first, first + count) with an image; a
    // negative count runs to the end.
    virtual int DecorateLetters(const ZGLLetteringDecoration* decoration, int first, int count);
    // 0 after replacing every letter by one merged letter; 1 when no letter
    // has an image (all are cleared) or the merged image cannot be made
    // (letters kept).
    virtual int MergeLetters();
    // Releases letters from `first` on.
    virtual void ClearLetters(int first);
    // Appends a letter placed by the caller, taking over its image: a caller
    // that knows where letters go decorates and merges them as laid-out ones.
    void AppendLetter(const Letter& letter);
    // Measures and renders one character into `letter`.
    virtual void MakeLetter(ZGLFontObject* font, Letter* letter, std::vector<u8>* workBuffer,
                            u32 character);
    // Makes and decorates one letter and gives `image` a copy of its
    // picture; the glyph offset and the advance come back. 0, or 1 when
    // there is no picture to copy.
    virtual int DrawLetter(ZGLImageObject* image, ZGLLetteringContext::Point* offsetOut,
                           i32* advanceOut, ZGLFontObject* font,
                           const ZGLLetteringDecoration* decoration, u32 character);
    // Positions letters [first, first + count) as one line with `alignment`.
    virtual void PlaceLine(ZGLLetteringContext* context, int alignment, int first, int count);
    virtual void DecorateLetter(const ZGLLetteringDecoration* decoration, Letter* letter);
    // A grey letter image becomes ARGB (coverage in all four channels).
    virtual void ExpandLetterImage(Letter* letter);
    // Fill the layers of a decoration; a variant may paint them otherwise.
    virtual void PaintBody(const ZGLLetteringDecoration* decoration, ZGLImageBuffer* image,
                           const ZGLLetteringContext::Point& offset,
                           const ZGLLetteringContext::Point& advance);
    virtual void PaintBorder(const ZGLLetteringDecoration* decoration, ZGLImageBuffer* image,
                             const ZGLLetteringContext::Point& offset,
                             const ZGLLetteringContext::Point& advance);
    virtual void PaintShadow(const ZGLLetteringDecoration* decoration, ZGLImageBuffer* image,
                             const ZGLLetteringContext::Point& offset,
                             const ZGLLetteringContext::Point& advance);

    // Whether the last LayoutText stopped because the area was full (some
    // characters were not laid out).
    bool WasAreaFull() const { return areaFull; }
    // The letter at index, or null beyond the count.
    Letter* GetLetter(int index);
    int GetLetterCount() const { return static_cast<int>(letters.size()); }
    // The union of the letters' cells moved by their glyph offsets, as
    // {x, y, width, height}; zeros without letters.
    Rect GetBounds() const;
    // The first letter with a new copy of its image, decorated; 0, or 1
    // without letters. The caller releases out->image.
    int CopyFirstLetter(Letter* out, const ZGLLetteringDecoration* decoration);

private:
    // Room for `count` letters, grown by half plus 7 in steps of 8.
    void Reserve(std::size_t count);
    static void Release(Letter& letter);

    std::vector<Letter> letters;
    bool areaFull = false;
};

// A new buffer of the size and format with pitch width x bytes per pixel;
// zero-filled (transparent) pixels; null when it cannot be made or a side
// passes kMaxImageSide.
ZGLImageBuffer* zglNewLetterImage(i64 width, i64 height, u32 format);

}  // namespace ZerovaGL
