// Media files built byte by byte for the media file's tests and its fuzz
// target's seeds: chunks, the container header and the header records.
#pragma once

#include <string>
#include <vector>

#include "codec/media/media_file_records.h"
#include "testing/media_container_writer.h"

namespace media_test {

using Bytes = std::vector<u8>;

using nbx_test::Chunk;
using nbx_test::Join;

inline Bytes Container(const Bytes& root) {
    return nbx_test::MediaContainer(root, 0x1234);  // the type code is not checked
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
