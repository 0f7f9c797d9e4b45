// ZGLFont: the font handle the program creates. It looks the requested
// face up in the registry of named font providers (bitmap fonts) and
// otherwise falls back to a system font (GDI on Windows). A second table
// maps face names to substitutes. Both tables are process-wide and guarded
// by SSystem::ProcessCriticalSection.
#pragma once

#include "graphics/font/font_object.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class ZGLFont : public ZGLFontObject {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Its own classes, then whatever the concrete font is: a ZGLFont casts
    // to its provider's type.
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    ZGLFont() = default;
    // Deletes an owned concrete font.
    ~ZGLFont() override;

    ZGLFontObject* NewFont(const ZGLFontStyle* style) override;
    // A registered provider of exactly this face name makes the font;
    // otherwise a system font for the (substituted) face.
    [[nodiscard]] NBXError CreateFont(const ZGLFontStyle* style) override;
    [[nodiscard]] NBXError DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) override;

    ZGLFontObject* GetConcreteFont() const { return concrete; }

    // Sets or replaces the substitute of a face.
    static void SetFontSubstitute(const char16_t* face, const char16_t* substitute);
    // The face to use: substitutes followed until a name has none, or until
    // a name comes round again (the last new name is used).
    static SSystem::SString ResolveFontSubstitute(const char16_t* face);
    // The table owns the provider; one registered under the name before is
    // deleted.
    static void RegisterFont(const char16_t* face, ZGLFontObject* provider);
    // Empties `out`, then lists the system's font families, every face that
    // has a substitute and every provider's face (duplicates kept).
    static void EnumerateFonts(SSystem::SObjectArray<SSystem::SString>& out);

private:
    ZGLFontObject* concrete = nullptr;
    bool ownsConcrete = false;
};

namespace zgl_detail {

// The platform's system font (not configured yet), or null where there is
// none.
ZGLFontObject* NewSystemFont();
// Appends the face names of the system's font families.
void EnumerateSystemFonts(SSystem::SObjectArray<SSystem::SString>& out);

}  // namespace zgl_detail

}  // namespace ZerovaGL
