/*
 * Builds a font file in memory as a run of chunks, each framed by AppendChunk. Write puts the
 * 64-byte file header first, then the caller's own chunks unchanged, one chunk per set and last
 * the glyph data. The offsets in a set's entries are written as given, so the caller must match
 * them to those passed to GlyphData::Place.
 */
#include "testing/bitmap_font_writer.h"

#include <algorithm>
#include <cstring>

namespace nbx_test::font {

void GlyphData::Place(u32 offset, u32 advance, i32 originX, i32 top, u32 width, u32 height,
                      const Bytes& bitmap) {
    // The buffer only grows and gaps are zero-filled, so records may be placed in any order; one
    // that overlaps another overwrites it.
    if (data.size() < offset + 20 + bitmap.size())
        data.resize(offset + 20 + bitmap.size(), 0);
    nbxStoreLE32(&data[offset], advance);
    nbxStoreLE32(&data[offset + 4], static_cast<u32>(originX));
    nbxStoreLE32(&data[offset + 8], static_cast<u32>(top));
    nbxStoreLE32(&data[offset + 12], width);
    nbxStoreLE32(&data[offset + 16], height);
    std::copy(bitmap.begin(), bitmap.end(), data.begin() + offset + 20);
}

namespace {

// Sized and copied by hand: GCC 12 at -O3 misreads vector inserts here as
// overflows.
void AppendChunk(Bytes& out, const char* id, const u8* data, std::size_t size) {
    const std::size_t at = out.size();
    // Filling with blanks first is what pads an id shorter than 8 characters; the length and the
    // data then overwrite the rest.
    out.resize(at + 16 + size, ' ');
    for (std::size_t i = 0; i < 8 && id[i]; ++i)
        out[at + i] = static_cast<u8>(id[i]);
    // The length counts the data alone, not the 16 bytes of id and length.
    nbxStoreLE64(out.data() + at + 8, size);
    if (size)
        std::memcpy(out.data() + at + 16, data, size);
}

}  // namespace

Bytes SetChunk(const Set& s) {
    // Two entries give 76 bytes. The zero fill also supplies bytes 4 to 7 and 48 to 51, which no
    // store below touches.
    Bytes b(60 + 8 * s.entries.size(), 0);
    nbxStoreLE32(b.data(), s.nominalSize);
    for (int i = 0; i < 10; ++i)
        nbxStoreLE32(b.data() + 8 + 4 * i, static_cast<u32>(s.metrics[i]));
    nbxStoreLE32(b.data() + 52, s.bitsPerPixel);
    // Any value but ~0u is written as it is, even 0, so a test can declare a count that disagrees
    // with the entries.
    nbxStoreLE32(b.data() + 56,
                 s.declaredCount != ~0u ? s.declaredCount : static_cast<u32>(s.entries.size()));
    std::size_t at = 60;
    for (const auto& [code, offset] : s.entries) {
        nbxStoreLE32(b.data() + at, code);
        nbxStoreLE32(b.data() + at + 4, offset);
        at += 8;
    }
    Bytes out;
    AppendChunk(out, "fontentr", b.data(), b.size());
    return out;
}

Bytes Write(const std::vector<Set>& sets, const GlyphData& glyphs, const Bytes& before) {
    Bytes out(64, 0);
    const u8 magic[] = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0, 0};
    std::memcpy(out.data(), magic, sizeof magic);
    nbxStoreLE32(out.data() + 8, 0x544E4F46);
    out.resize(64 + before.size());
    if (!before.empty())
        std::memcpy(out.data() + 64, before.data(), before.size());
    for (const Set& s : sets) {
        const Bytes c = SetChunk(s);
        const std::size_t at = out.size();
        out.resize(at + c.size());
        std::memcpy(out.data() + at, c.data(), c.size());
    }
    AppendChunk(out, "fontgrph", glyphs.data.data(), glyphs.data.size());
    return out;
}

}  // namespace nbx_test::font
