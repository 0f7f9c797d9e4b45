// Media files built byte by byte for the media file's tests and its fuzz
// target's seeds: chunks, the container header and the header records.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "codec/media/media_file_records.h"

namespace media_test {

using Bytes = std::vector<u8>;

inline Bytes Chunk(const std::string& id, const Bytes& content) {
    Bytes out(16, ' ');
    for (std::size_t i = 0; i < id.size() && i < 8; ++i)
        out[i] = static_cast<u8>(id[i]);
    nbxStoreLE64(out.data() + 8, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Container(const Bytes& root) {
    Bytes out = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0, 0};
    out.resize(64, 0);
    nbxStoreLE32(out.data() + 8, 0x1234);  // the type code is not checked
    out.insert(out.end(), root.begin(), root.end());
    return out;
}

inline Bytes FileHeader(u32 version, u32 interval = 12, u32 frames = 300) {
    TVQFileHeader h = {version, 0, interval, frames, 0};
    Bytes out(TVQFileHeader::kSize);
    h.Store(out.data());
    return out;
}

inline Bytes ImageInfo(i32 width = 640, i32 height = -480) {
    TVQImageInfo info = {};
    info.version = TVQImageInfo::kVersionLossless2;
    info.transformation = TVQImageInfo::kTransformLossless;
    info.architecture = TVQImageInfo::kArchitectureHuffman;
    info.format = 0x04000001;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = 32;
    info.blockingDegree = 3;
    Bytes out(TVQImageInfo::kSize);
    info.Store(out.data());
    return out;
}

inline Bytes SoundInfo() {
    Bytes out(TVQSoundInfo::kSize);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<u8>(i + 1);
    return out;
}

inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace media_test
