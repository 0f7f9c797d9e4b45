// Fonts draw text glyph by glyph from 8-bit coverage bitmaps: a font object
// answers, for a character code, its metrics and its coverage bitmap.
#pragma once

#include "base/types.h"
#include "runtime/object/object.h"
#include "runtime/string/string.h"

// <windows.h> maps this name to its A/W functions; here it is a member name.
#ifdef CreateFont
#undef CreateFont
#endif

namespace ZerovaGL {

class ZGLImageObject;

// Style bits of ZGLFontStyle::nStyles.
inline constexpr u32 styleItalic = 1;
inline constexpr u32 styleBold = 2;
inline constexpr u32 styleNoSmooth = 0x10000;  // no anti-aliasing

// The face names the script class FontStyle names its defaults by.
inline constexpr char16_t kStandardFont[] = u"Default";
inline constexpr char16_t kFixedPitchFont[] = u"FixedDefault";

struct ZGLFontStyle {
    u32 nStyles = 0;
    i32 nSize = 0;  // character height in pixels
    SSystem::SString strFace;
};

// Ten 32-bit fields, in this order.
struct ZGLGlyphMetrics {
    i32 metricsReserved = 0;
    i32 ascent = 0;
    i32 descent = 0;
    i32 leading = 0;
    i32 advance = 0;  // the character's cell width
    i32 lineHeight = 0;
    i32 originX = 0;  // left edge of the bitmap relative to the pen
    i32 top = 0;      // top edge of the bitmap below the line top
    i32 width = 0;    // of the bitmap
    i32 height = 0;
};
static_assert(sizeof(ZGLGlyphMetrics) == 40, "glyph metrics are ten 32-bit fields");

class ZGLFontObject : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    ZGLFontObject() = default;
    ~ZGLFontObject() override = default;

    // A new font of the same provider for these parameters (the caller's).
    virtual ZGLFontObject* NewFont(const ZGLFontStyle* style) = 0;
    // (Re)configures this font; 0, or 1 when it cannot be made.
    [[nodiscard]] virtual NBXError CreateFont(const ZGLFontStyle* style) = 0;
    // Fills the metrics and, when `dst` is given, the coverage bitmap
    // (width x height bytes, lines packed); 0, or 1 (also when dstSize is
    // too small for the bitmap).
    [[nodiscard]] virtual NBXError DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out,
                                             u32 code) = 0;

    // The glyph as a premultiplied ARGB picture: every pixel is `argb`
    // scaled by (coverage + 1) / 256 in all four channels. 0, or the error
    // of DrawGlyph (1 when the picture cannot be made).
    [[nodiscard]] NBXError DrawGlyphImage(ZGLImageObject* image, ZGLGlyphMetrics* out, u32 code,
                                          u32 argb);
};

}  // namespace ZerovaGL
