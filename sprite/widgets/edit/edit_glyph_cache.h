// The edit sprite's font: the text font with the measures and coverage of
// the characters met so far kept, so that laying a line out again after a
// keystroke renders no glyph twice. Results are those of the font itself.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics/font/font.h"

namespace ZerovaGL {

class EditGlyphCache : public ZGLFontObject {
public:
    // Makes the font of the style for one layout; a style other than the
    // one the cache holds empties it. 0, or the font's error.
    NBXError Use(const ZGLFontStyle& style);

    ZGLFontObject* NewFont(const ZGLFontStyle* style) override;
    [[nodiscard]] NBXError CreateFont(const ZGLFontStyle* style) override;
    [[nodiscard]] NBXError DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) override;

    // The measures of a character, as DrawGlyph without a buffer gives
    // them; null when the font cannot measure it. Valid until the next call.
    const ZGLGlyphMetrics* Measure(u32 code);
    // Whether the character's coverage renders into a buffer of its size
    // (callers check the size first: the coverage is rendered once here).
    bool Renders(u32 code);

    // Characters kept at most; the cache starts afresh beyond them.
    static constexpr std::size_t kMaxGlyphs = 4096;
    // Coverage larger than this is rendered each time.
    static constexpr u32 kMaxCoverageBytes = 1u << 16;

private:
    struct Glyph {
        NBXError measured = NBX_FAILURE;
        ZGLGlyphMetrics metrics;
        bool rendered = false;
        NBXError renderResult = NBX_FAILURE;
        std::vector<u8> coverage;
    };

    Glyph& Find(u32 code);

    ZGLFont font;
    bool made = false;
    NBXError madeResult = NBX_FAILURE;
    ZGLFontStyle current;
    std::unordered_map<u32, Glyph> glyphs;
};

}  // namespace ZerovaGL
