// Arbitrary bytes as a bitmap font: open it, then draw the glyphs of every
// set through the loader and through reference fonts at the nominal size,
// twice it and a third of it. No glyph may be larger than the loader's
// bound, and every bitmap fits the buffer it was asked for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/font/bitmap_font.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

namespace {

using ZerovaGL::ZGLBitmapFontLoader;

using nbx_test::Check;

void DrawAll(ZerovaGL::ZGLFontObject* font, const ZGLBitmapFontLoader::GlyphSet* set) {
    const u32 count = set->entries.GetLength() < 64 ? set->entries.GetLength() : 64;
    std::vector<u8> bitmap;
    for (u32 i = 0; i < count; ++i) {
        ZerovaGL::ZGLGlyphMetrics m;
        if (font->DrawGlyph(nullptr, 0, &m, set->entries[i].code) != 0)
            continue;
        Check(m.width >= 0 && m.height >= 0);
        Check(m.width <= ZGLBitmapFontLoader::kMaxGlyphSide &&
              m.height <= ZGLBitmapFontLoader::kMaxGlyphSide);
        // Bitmaps are drawn up to a size that keeps the runs quick.
        if (u64(m.width) * u64(m.height) > (1u << 16))
            continue;
        bitmap.assign(static_cast<std::size_t>(m.width) * m.height + 1, 0);
        (void)font->DrawGlyph(bitmap.data(), static_cast<u32>(bitmap.size()), &m,
                              set->entries[i].code);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader owns (and deletes) its stream: the bytes live beside it.
    std::vector<u8> bytes(data, data + size);
    auto* file = new SSystem::SMemoryReferenceFile();
    file->Open(bytes.data(), static_cast<u32>(bytes.size()));
    ZGLBitmapFontLoader loader;
    if (loader.Open(file) != 0)
        return 0;
    for (u32 s = 0; s < loader.GetSetCount() && s < 8; ++s) {
        const ZGLBitmapFontLoader::GlyphSet* set = loader.GetSet(static_cast<int>(s));
        Check(set->entries.GetLength() * 8 <= size);
        const i32 nominal = static_cast<i32>(set->nominalSize & 0x7FFF);
        for (i32 size2 : {nominal, 2 * nominal, nominal / 3}) {
            ZerovaGL::ZGLFontStyle style;
            style.nSize = size2;
            (void)loader.CreateFont(&style);
            DrawAll(&loader, set);
            ZerovaGL::ZGLFontObject* reference = loader.NewFont(&style);
            if (reference) {
                DrawAll(reference, set);
                delete reference;
            }
        }
    }
    Check(loader.GetPageCount() <= ZGLBitmapFontLoader::kMaxPages);
    return 0;
}
