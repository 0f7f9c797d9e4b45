// ZGLSpriteText: a sprite that shows one text rendered with a text style
// (box alignment, font, lettering context and decoration) as its image.
// The style record, its XML reader and RenderText are shared by every
// widget that shows text (buttons, message and edit sprites, skins).
#pragma once

#include <vector>

#include "graphics/font/font.h"
#include "sprite/core/sprite.h"
#include "sprite/text/letterer.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

class ZGLImage;

class ZGLSpriteText : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    // boxAlign: where the rendered text stands in rectWritable.
    static constexpr u32 alignBoxLeft = 0;
    static constexpr u32 alignBoxRight = 1;
    static constexpr u32 alignBoxCenter = 2;
    static constexpr u32 alignBoxHorzMask = 0x0F;
    static constexpr u32 alignBoxTop = 0;
    static constexpr u32 alignBoxBottom = 0x10;
    static constexpr u32 alignBoxVCenter = 0x20;
    static constexpr u32 alignBoxVertMask = 0xF0;

    // How a piece of text looks. The face text lives in the font
    // description itself, so copies of a style never point into another
    // owner's string; strProhibition points at the built-in list unless
    // the owner keeps a list of its own.
    struct TextStyle {
        static constexpr u32 kStoredSize = 116;

        u32 boxAlign = 0;
        ZGLFontStyle font = {0, 16, SSystem::SString(kStandardFont)};
        ZGLLetteringContext context;
        ZGLLetteringDecoration decoration;

        // The 116-byte little-endian form; the two pointer words are
        // stored as 0.
        void Store(u8 (&out)[kStoredSize]) const;
        // Every number of the form; the face and the prohibition list are
        // left as they are (the stored form has no texts).
        void Load(const u8 (&in)[kStoredSize]);
    };

    ZGLSpriteText();
    ~ZGLSpriteText() override;

    ZGLObject* Duplicate() override;
    // The sprite's data, the style's 116 bytes, the face and the text; 1
    // when any of it could not be written.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    // The same order; the style gets the built-in prohibition list and the
    // face read, and the text is rendered again. 1 when any part is short.
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    SSystem::SString GetText() override;
    void SetText(const SSystem::SString& text) override;
    // A size of 0 keeps the size; the face goes through ResolveFaceList.
    void SetTextFont(const SSystem::SString& face, i32 size) override;

    // Copies the style; a prohibition list other than the built-in one is
    // copied too, so the caller's text may go away afterwards.
    void SetTextStyle(const TextStyle& style);
    const TextStyle& GetTextStyle() const { return style; }
    // The image rendered from the text, or null.
    ZGLImage* GetRenderedImage() const { return rendered; }
    // The top-left corner of the rendered image in lettering coordinates.
    ZGLLetteringContext::Point GetTextOrigin() const { return origin; }

    // The text laid out, merged and decorated as one new image (the
    // caller's), or null when nothing shows; `origin` gets its top-left
    // corner in lettering coordinates.
    static ZGLImage* RenderText(ZGLLetteringContext::Point* origin, const TextStyle& style,
                                const char16_t* text);

    // ---- readers of style descriptions ----
    // A style from the "arrange" and "font" children and the "text",
    // "shadow" and "border" colours of `element`; missing parts leave
    // fields as they are.
    static void ReadTextStyle(TextStyle* style, const SSystem::SXMLDocument* element);
    // "face", "size", "bold" and "italic" of `element`.
    static void ReadFontStyle(ZGLFontStyle* font, const SSystem::SXMLDocument* element);
    // "color" and "transparency" of `element` over the colour's current
    // value, as a premultiplied ARGB value.
    static void ReadColor(u32* argb, const SSystem::SXMLDocument* element);
    // One face of a ';'-separated list: the first that is installed or
    // registered, else the last; a text without ';' stays as it is.
    static void ResolveFaceList(SSystem::SString& face);

private:
    // Rebuilds the image from the text and style (under the graphics lock).
    void Render();

    ZGLImage* rendered = nullptr;  // owned
    i32 imagePresent = 0;
    ZGLLetteringContext::Point origin;
    TextStyle style;
    SSystem::SString prohibition;  // the style's own list, when it has one
    SSystem::SString text;
};

// The 72 bytes of a lettering context and the 28 of a decoration, as the
// text style's stored form has them (the prohibition pointer as 0; read
// back it is left as it is).
// The blank-separated words of a description attribute (blanks: codes up
// to 0x20), in order.
std::vector<SSystem::SString> zglBlankSeparatedWords(const SSystem::SString& text);

void zglStoreLetteringContext(const ZGLLetteringContext& context, u8* out);
void zglLoadLetteringContext(ZGLLetteringContext* context, const u8* in);
void zglStoreLetteringDecoration(const ZGLLetteringDecoration& decoration, u8* out);
void zglLoadLetteringDecoration(ZGLLetteringDecoration* decoration, const u8* in);

}  // namespace ZerovaGL
