// Test-side writer of the codec library's chunk container: chunks of an
// 8-byte id (blank-padded) and a 64-bit little-endian length before their
// content, and the 64-byte container header ("Quarn", 0x1A, the type code at
// offset 8) before the root chunks. Header-only: the media file's tests and
// seeds and the picture and font writers of the graphics tests share it.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "base/byte_order.h"

namespace nbx_test {

inline std::vector<u8> Chunk(const std::string& id, const std::vector<u8>& content) {
    std::vector<u8> out(16, ' ');
    for (std::size_t i = 0; i < id.size() && i < 8; ++i)
        out[i] = static_cast<u8>(id[i]);
    nbxStoreLE64(out.data() + 8, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline std::vector<u8> Join(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const std::vector<u8>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::vector<u8> MediaContainer(const std::vector<u8>& root, u32 typeCode) {
    std::vector<u8> out = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0, 0};
    out.resize(64, 0);
    nbxStoreLE32(out.data() + 8, typeCode);
    out.insert(out.end(), root.begin(), root.end());
    return out;
}

}  // namespace nbx_test
