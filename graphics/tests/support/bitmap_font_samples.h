// Bitmap font files shared by the loader's tests and the seed writer of its
// fuzz target.
#pragma once

#include "graphics/tests/support/tvq_file_writer.h"
#include "testing/bitmap_font_writer.h"

namespace graphics_test::font {

using namespace nbx_test::font;

// side x side coverage samples base, base + 1, ... (wrapping at 256).
Bytes Square(u32 side, u8 base);
// Sets of nominal sizes 16 and 24 with 'A' (and 'B' in the second), and a
// chunk the loader does not know.
Bytes TwoSets();
// One set of size 12: a kana, 'a', and 'b' whose glyph lies past the data.
Bytes Kana();

}  // namespace graphics_test::font
