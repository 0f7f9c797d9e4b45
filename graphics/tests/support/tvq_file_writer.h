// Test-side writer of still pictures in the codec library's media file: a
// chunk container holding "Header  " ("FileHdr ", "ImageInf") and
// "Stream  " (optional "Palette ", then one "ImageFrm"), the frame coded by
// the codec tests' lossless encoder.
#pragma once

#include <string>
#include <vector>

#include "base/byte_order.h"
#include "codec/media/media_file_records.h"
#include "testing/image_frame_encoder.h"

namespace graphics_test {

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

// The 64-byte container header and the root chunks.
inline Bytes Container(const Bytes& root, u32 typeCode = 0x54565121) {
    Bytes out = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0, 0};
    out.resize(64, 0);
    nbxStoreLE32(out.data() + 8, typeCode);
    out.insert(out.end(), root.begin(), root.end());
    return out;
}

// A lossless still picture of `planes` (3 planes B, G, R or 4 with alpha,
// or 1 grey plane; width x height samples each, top row first). A negative
// `height` stores the rows bottom-up.
inline Bytes LosslessPicture(u32 format, i32 width, i32 height,
                             const std::vector<std::vector<u8>>& planes,
                             const std::vector<u32>& palette = {}) {
    const u32 w = static_cast<u32>(width);
    const u32 h = static_cast<u32>(height < 0 ? -height : height);
    std::vector<std::vector<u8>> stored = planes;
    if (height < 0) {
        for (auto& plane : stored)
            for (u32 y = 0; y < h / 2; ++y)
                for (u32 x = 0; x < w; ++x)
                    std::swap(plane[y * w + x], plane[(h - 1 - y) * w + x]);
    }
    image_test::LosslessSetup setup;
    setup.channels = static_cast<u32>(planes.size());
    setup.architecture = TVQImageInfo::kArchitectureHuffman;
    setup.grey = (format & 0xFFFF) == 2;
    const u32 blocks = ((w + 7) / 8) * ((h + 7) / 8);
    const Bytes frame =
        image_test::EncodeLossless(setup, stored, w, h, std::vector<u32>(blocks, 0));

    TVQImageInfo info = {};
    info.version = TVQImageInfo::kVersionLossless2;
    info.transformation = TVQImageInfo::kTransformLossless;
    info.architecture = TVQImageInfo::kArchitectureHuffman;
    info.format = format;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = planes.size() == 1 ? 8 : static_cast<u32>(planes.size()) * 8;
    info.blockingDegree = 3;
    Bytes infoBytes(TVQImageInfo::kSize);
    info.Store(infoBytes.data());
    Bytes fileHeader(TVQFileHeader::kSize, 0);
    TVQFileHeader{TVQImageInfo::kVersionLossless1, 0, 0, 1, 0}.Store(fileHeader.data());
    Bytes paletteBytes(palette.size() * 4);
    for (std::size_t i = 0; i < palette.size(); ++i)
        nbxStoreLE32(paletteBytes.data() + 4 * i, palette[i]);
    const Bytes stream = palette.empty()
                             ? Chunk("ImageFrm", frame)
                             : Join({Chunk("Palette ", paletteBytes), Chunk("ImageFrm", frame)});
    return Container(Join(
        {Chunk("Header  ", Join({Chunk("FileHdr ", fileHeader), Chunk("ImageInf", infoBytes)})),
         Chunk("Stream  ", stream)}));
}

}  // namespace graphics_test
