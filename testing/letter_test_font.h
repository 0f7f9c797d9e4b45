// A bitmap font for text layout tests, registered by name, so that every
// position and pixel of laid-out text is known: one set of nominal size 16
// (cell height 16) where
//   - printable ASCII ('!' to '~') is 8 wide, its glyph a 6 x 10 block of
//     coverage 255 at (1, 3) in the cell, except the hyphen: 4 wide, a
//     2 x 1 block at (1, 7);
//   - the blank is 8 wide without a glyph; line feed and tab are measured
//     (no advance, the cell height) but have no glyph either;
//   - kana, CJK punctuation and full-width forms (U+3000 to U+30FF,
//     U+FF01 to U+FF5E) are 16 wide, their glyph a 14 x 14 block of
//     coverage 200 at (1, 1) (U+3000 has the block too; the letterer makes
//     no image of it);
//   - everything else has no glyph.
// Header only: programs that use it link the graphics library anyway.
#pragma once

#include <cstring>

#include "graphics/font/bitmap_font.h"
#include "graphics/font/font.h"
#include "runtime/memory/byte_buffer.h"
#include "testing/bitmap_font_writer.h"

namespace nbx_test {

inline constexpr char16_t kLetterTestFace[] = u"LetterTest";

inline std::vector<u8> LetterTestFontFile() {
    font::GlyphData glyphs;
    glyphs.Place(0, 8, 1, 3, 6, 10, std::vector<u8>(60, 255));
    glyphs.Place(100, 16, 1, 1, 14, 14, std::vector<u8>(196, 200));
    glyphs.Place(400, 8, 0, 0, 0, 0, {});
    glyphs.Place(500, 4, 1, 7, 2, 1, {255, 255});
    glyphs.Place(520, 0, 0, 0, 0, 0, {});
    font::Set set;
    set.nominalSize = 16;
    set.entries.push_back({0x09, 520});
    set.entries.push_back({0x0A, 520});
    set.entries.push_back({0x20, 400});
    for (u32 c = 0x21; c <= 0x7E; ++c)
        set.entries.push_back({c, c == 0x2D ? 500u : 0u});
    for (u32 c = 0x3000; c <= 0x30FF; ++c)
        set.entries.push_back({c, 100});
    for (u32 c = 0xFF01; c <= 0xFF5E; ++c)
        set.entries.push_back({c, 100});
    return font::Write({set}, glyphs);
}

// Registers a bitmap font file under `face` (again: replaces it). False
// when the file does not open.
inline bool RegisterTestFont(const char16_t* face, const std::vector<u8>& bytes) {
    auto* file = new SSystem::SByteBuffer();
    if (!file->SetLength(static_cast<u32>(bytes.size()))) {
        delete file;
        return false;
    }
    std::memcpy(file->GetData(), bytes.data(), bytes.size());
    auto* loader = new ZerovaGL::ZGLBitmapFontLoader();
    if (loader->Open(file) != 0) {
        delete loader;
        return false;
    }
    ZerovaGL::ZGLFont::RegisterFont(face, loader);
    return true;
}

// Registers the font under kLetterTestFace (again: replaces it). False
// when the file does not open.
inline bool RegisterLetterTestFont() {
    return RegisterTestFont(kLetterTestFace, LetterTestFontFile());
}

}  // namespace nbx_test
