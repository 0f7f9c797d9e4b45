#include "testing/bitmap_font_writer.h"

#include <algorithm>

namespace nbx_test::font {

void GlyphData::Place(u32 offset, u32 advance, i32 originX, i32 top, u32 width, u32 height,
                      const Bytes& bitmap) {
    if (data.size() < offset + 20 + bitmap.size())
        data.resize(offset + 20 + bitmap.size(), 0);
    nbxStoreLE32(&data[offset], advance);
    nbxStoreLE32(&data[offset + 4], static_cast<u32>(originX));
    nbxStoreLE32(&data[offset + 8], static_cast<u32>(top));
    nbxStoreLE32(&data[offset + 12], width);
    nbxStoreLE32(&data[offset + 16], height);
    std::copy(bitmap.begin(), bitmap.end(), data.begin() + offset + 20);
}

}  // namespace nbx_test::font
