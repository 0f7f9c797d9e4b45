// ZGLWindowsFont (Windows): a GDI font in a memory DC, rendering glyphs with
// GetGlyphOutlineW as 8-bit coverage. Every face name and character goes
// through the wide GDI calls, so text survives any ANSI code page.
#pragma once

#include "graphics/font/font_object.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class ZGLWindowsFont : public ZGLFontObject {
    NBX_DECLARE_CLASS()

public:
    ZGLWindowsFont();
    // Selects the previous font back, deletes the font and the DC.
    ~ZGLWindowsFont() override;

    // A new ZGLFont for these parameters.
    ZGLFontObject* NewFont(const ZGLFontStyle* style) override;
    [[nodiscard]] NBXError CreateFont(const ZGLFontStyle* style) override;
    [[nodiscard]] NBXError DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) override;

private:
    void DropFont();

    void* deviceContext = nullptr;  // HDC
    void* font = nullptr;           // HFONT
    void* previousFont = nullptr;   // HGDIOBJ
    // The selected font's metrics.
    i32 ascent = 0;
    i32 descent = 0;
    i32 externalLeading = 0;
    i32 height = 0;
    SSystem::SArray<u8> glyphBuffer;
    bool antiAliased = true;
};

}  // namespace ZerovaGL
