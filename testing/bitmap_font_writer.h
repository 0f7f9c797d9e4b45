// Test-side writer of bitmap font files, from the file's rules: a chunk
// container ("Quarn", 0x1A, 0, 0, type code, zero, 48-byte title; chunks of
// an 8-character blank-padded id and a 64-bit little-endian length) holding
// "fontentr" chunks (a 60-byte set header and 8-byte entries) and one
// "fontgrph" chunk of 20-byte glyph headers and bitmaps.
#pragma once

#include <string>
#include <vector>

#include "base/byte_order.h"
#include "testing/media_container_writer.h"

namespace nbx_test::font {

using Bytes = std::vector<u8>;
using nbx_test::Chunk;
using nbx_test::Join;

struct Set {
    u32 nominalSize = 16;
    i32 metrics[10] = {0, 13, 3, 1, 8, 16, 0, 0, 0, 0};  // the set's default metrics
    u32 bitsPerPixel = 8;
    std::vector<std::pair<u32, u32>> entries;  // code, offset in the glyph data
    u32 declaredCount = ~0u;                   // the count written, when not the entries'
};

// The "fontentr" chunk of a set. (Out of line, as the writers below: GCC 12
// misreads the inlined vector copies as overflows.)
Bytes SetChunk(const Set& s);

// The "fontgrph" data, glyph records placed at chosen offsets.
class GlyphData {
public:
    // Places a glyph record; its bitmap is width x height bytes (8 bits).
    // (Out of line: inlined into a caller, GCC 12 misreads the stores as an
    // overflow of the vector.)
    void Place(u32 offset, u32 advance, i32 originX, i32 top, u32 width, u32 height,
               const Bytes& bitmap);
    Bytes data;
};

// The whole file: `before` chunks, the sets, then the glyph data.
Bytes Write(const std::vector<Set>& sets, const GlyphData& glyphs, const Bytes& before = {});

}  // namespace nbx_test::font
