/*
 * Builds small bitmap font files in memory. Glyphs are placed at chosen offsets in a GlyphData,
 * sets map character codes to those offsets, and Write joins the two into bytes. Entries and
 * glyphs are linked by offset alone, so the numbers in both places must agree.
 */
#include "graphics/tests/support/bitmap_font_samples.h"

namespace graphics_test::font {

Bytes Square(u32 side, u8 base) {
    Bytes b(side * side);
    for (u32 i = 0; i < b.size(); ++i)
        b[i] = static_cast<u8>(base + i);
    return b;
}

Bytes TwoSets() {
    GlyphData glyphs;
    glyphs.Place(0, 9, 1, 3, 4, 4, Square(4, 10));
    glyphs.Place(40, 12, -1, 2, 6, 6, Square(6, 100));
    Set small, large;
    small.nominalSize = 16;
    small.entries = {{'A', 0}};
    large.nominalSize = 24;
    large.entries = {{'A', 40}, {0x10000 + 'B', 0}};  // codes are taken modulo 65536
    return Write({small, large}, glyphs, Chunk("comment ", {1, 2}));
}

Bytes Kana() {
    GlyphData glyphs;
    glyphs.Place(0, 5, -1, 2, 3, 3, Square(3, 40));
    glyphs.Place(100, 6, 1, -2, 2, 5, Square(4, 90));
    Set set;
    set.nominalSize = 12;
    set.entries = {{0x3042, 0}, {'a', 100}, {'b', 70000}};
    return Write({set}, glyphs);
}

}  // namespace graphics_test::font
