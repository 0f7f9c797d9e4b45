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
#include "testing/media_container_writer.h"

namespace graphics_test {

using Bytes = std::vector<u8>;

using nbx_test::Chunk;
using nbx_test::Join;

// The 64-byte container header and the root chunks.
inline Bytes Container(const Bytes& root, u32 typeCode = 0x54565121) {
    return nbx_test::MediaContainer(root, typeCode);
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
