/*
 * Draws glyphs with GDI and supplies the system font and family list that ZGLFont falls back on.
 * CreateFont selects an HFONT into a memory DC kept for the object's lifetime and caches the line
 * metrics. DrawGlyph then asks GetGlyphOutlineW for the size, fetches the bits into a reused
 * buffer and converts them to packed 8-bit coverage. It fails until a CreateFont has succeeded.
 */
#include <windows.h>

#include <algorithm>

#include "base/platform/wide_cast.h"
#include "graphics/font/font.h"
#include "graphics/font/windows_font.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLWindowsFont, ZerovaGL::ZGLFontObject);

namespace ZerovaGL {

namespace {

// A GDI FIXED holds the fraction first and the whole part second, so {0, 1} is 1.0 and the matrix
// leaves outlines unchanged.
constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

int CALLBACK CollectFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM out) {
    auto* names = reinterpret_cast<SSystem::SObjectArray<SSystem::SString>*>(out);
    // Out of memory: the enumeration stops, and the list ends here.
    return names->Add(new (std::nothrow)
                          SSystem::SString(nbx::platform::AsUnits(font->lfFaceName))) >= 0
               ? 1
               : 0;
}

}  // namespace

namespace zgl_detail {

ZGLFontObject* NewSystemFont() {
    return new ZGLWindowsFont();
}

void EnumerateSystemFonts(SSystem::SObjectArray<SSystem::SString>& out) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return;
    LOGFONTW query = {};
    // With this value the enumeration is not limited to one character set.
    query.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(dc, &query, CollectFamily, reinterpret_cast<LPARAM>(&out), 0);
    DeleteDC(dc);
}

}  // namespace zgl_detail

ZGLWindowsFont::ZGLWindowsFont() {
    deviceContext = CreateCompatibleDC(nullptr);
}

ZGLWindowsFont::~ZGLWindowsFont() {
    // Has to run before DeleteDC, since it selects the previous font back into that DC.
    DropFont();
    if (deviceContext)
        DeleteDC(static_cast<HDC>(deviceContext));
}

void ZGLWindowsFont::DropFont() {
    if (!font)
        return;
    // A font must not be deleted while it is selected into a DC, so the previous one goes back
    // first.
    if (previousFont)
        SelectObject(static_cast<HDC>(deviceContext), static_cast<HGDIOBJ>(previousFont));
    DeleteObject(static_cast<HGDIOBJ>(font));
    font = previousFont = nullptr;
}

ZGLFontObject* ZGLWindowsFont::NewFont(const ZGLFontStyle* style) {
    // Makes a ZGLFont rather than another object of this class, so the new face can also come from
    // a registered provider.
    ZGLFont* made = new ZGLFont();
    if (made)
        (void)made->CreateFont(style);
    return made;
}

NBXError ZGLWindowsFont::CreateFont(const ZGLFontStyle* style) {
    DropFont();
    if (!style || !deviceContext)
        return NBX_FAILURE;
    LOGFONTW logical = {};
    // GDI takes a positive height as the height of the character cell and zero as a default
    // height.
    logical.lfHeight = style->nSize;
    logical.lfWeight = (style->nStyles & styleBold) ? FW_BOLD : 0;
    logical.lfItalic = (style->nStyles & styleItalic) ? 1 : 0;
    logical.lfCharSet = DEFAULT_CHARSET;
    // Substitutes take effect here, after ZGLFont has looked for a provider under the original
    // name.
    const SSystem::SString face = ZGLFont::ResolveFontSubstitute(style->strFace.GetText());
    // At most 31 units, so that the terminator survives.
    const u32 units = std::min<u32>(face.GetLength(), LF_FACESIZE - 1);
    for (u32 i = 0; i < units; ++i)
        logical.lfFaceName[i] = static_cast<WCHAR>(face.GetAt(static_cast<int>(i)));
    HFONT made = CreateFontIndirectW(&logical);
    if (!made)
        return NBX_FAILURE;
    HDC dc = static_cast<HDC>(deviceContext);
    font = made;
    // DropFont has already restored the DC, so what is saved here is the DC's own font, not an
    // earlier one of ours.
    previousFont = SelectObject(dc, made);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    ascent = metrics.tmAscent;
    descent = metrics.tmDescent;
    externalLeading = metrics.tmExternalLeading;
    height = metrics.tmHeight;
    antiAliased = !(style->nStyles & styleNoSmooth);
    return NBX_SUCCESS;
}

NBXError ZGLWindowsFont::DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) {
    if (!font || !out)
        return NBX_FAILURE;
    HDC dc = static_cast<HDC>(deviceContext);
    *out = ZGLGlyphMetrics();
    out->ascent = ascent;
    out->descent = descent;
    out->leading = externalLeading;
    out->lineHeight = height;
    const UINT character = static_cast<UINT>(code & 0xFFFF);
    INT advance = 0;
    if (GetCharWidth32W(dc, character, character, &advance))
        out->advance = advance;

    GLYPHMETRICS glyph = {};
    UINT format = GGO_GRAY8_BITMAP;
    // Starting from GDI_ERROR lets one test below serve two cases: smoothing switched off, and GDI
    // refusing a grey bitmap. Both go on to the 1-bit format.
    DWORD size = GDI_ERROR;
    if (antiAliased)
        size = GetGlyphOutlineW(dc, character, format, &glyph, 0, nullptr, &kIdentity);
    if (size == GDI_ERROR) {
        format = GGO_BITMAP;
        size = GetGlyphOutlineW(dc, character, format, &glyph, 0, nullptr, &kIdentity);
    }
    if (size == GDI_ERROR)
        return NBX_SUCCESS;  // nothing GDI can outline: no bitmap
    const u32 bits = format == GGO_BITMAP ? 1 : 8;
    out->originX = glyph.gmptGlyphOrigin.x;
    // GDI measures the origin upwards from the baseline, while top counts down from the line top:
    // ascent 12 and origin 9 give top 3.
    out->top = ascent - glyph.gmptGlyphOrigin.y;
    out->width = static_cast<i32>(glyph.gmBlackBoxX);
    out->height = static_cast<i32>(glyph.gmBlackBoxY);
    // GDI pads each row to a multiple of four bytes: a width of 10 takes 12 bytes in grey and 4 in
    // 1-bit form.
    const u64 rowBytes = ((u64(out->width) * bits + 31) / 32) * 4;
    // The data can hold one row more than the reported box. With 12-byte rows and a height of 7, a
    // size of 96 means 8 rows, so the height follows the data.
    if (size == rowBytes * (u64(out->height) + 1))
        out->height += 1;
    if (!dst)
        return NBX_SUCCESS;
    const u64 bytes = u64(out->width) * u64(out->height);
    if (dstSize < bytes)
        return NBX_FAILURE;
    // A glyph without bitmap data, such as a space, can still have a box with an area, which must
    // be cleared.
    if (size == 0) {
        std::fill(dst, dst + bytes, u8{0});  // a blank glyph
        return NBX_SUCCESS;
    }
    // The buffer only grows and is kept for later glyphs.
    if (size > glyphBuffer.GetLength() && !glyphBuffer.SetLength(size))
        return NBX_FAILURE;
    if (GetGlyphOutlineW(dc, character, format, &glyph, size, glyphBuffer.GetData(), &kIdentity) ==
        GDI_ERROR)
        return NBX_FAILURE;
    const u8* rows = glyphBuffer.GetData();
    for (i32 y = 0; y < out->height; ++y) {
        u8* line = dst + u64(y) * u64(out->width);
        // A row the data does not hold in full is left blank, so the copy never reads past size.
        if ((u64(y) + 1) * rowBytes > size) {
            std::fill(line, line + out->width, u8{0});
            continue;
        }
        const u8* row = rows + u64(y) * rowBytes;
        for (i32 x = 0; x < out->width; ++x) {
            // Grey levels run from 0 to 64: 32 becomes 129, 63 becomes 255, and 64 would give 259,
            // hence the cap. In the 1-bit format the highest bit is the leftmost pixel, so x = 10
            // tests 0x20 in byte 1.
            if (bits == 8)
                line[x] = static_cast<u8>(std::min<u32>(255, row[x] * 255u / 63u));
            else
                line[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    }
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
