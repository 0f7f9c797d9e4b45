// Shared pieces of the image decoder tests: image information records,
// destination pictures and one-call decoding of a frame's bytes.
#pragma once

#include <cstring>
#include <vector>

#include "codec/image/image_decoder.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/image_frame_encoder.h"

namespace image_test {

inline TVQImageInfo MakeInfo(u32 transformation, i32 architecture, u32 format, i32 width,
                             i32 height, u32 bitsPerPixel, u32 degree = 3,
                             u32 version = TVQImageInfo::kVersionLossless2,
                             u32 sampling = TVQImageInfo::kSamplingFull) {
    TVQImageInfo info = {};
    info.version = version;
    info.transformation = transformation;
    info.architecture = architecture;
    info.format = format;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bitsPerPixel;
    info.samplingFlags = sampling;
    info.blockingDegree = degree;
    return info;
}

// A destination (or reference) picture: top-down memory with `padding`
// spare bytes per line, and a margin after the last line that must stay
// untouched.
struct Picture {
    static constexpr u8 kFill = 0xA5;
    static constexpr std::size_t kMargin = 64;

    Picture(u32 format, u32 depth, i32 width, i32 height, i32 pixelPitch = 0, i32 padding = 3) {
        const i32 lines = height < 0 ? -height : height;
        const i32 pitch = pixelPitch ? pixelPitch : static_cast<i32>(depth / 8);
        info.format = format;
        info.depth = depth;
        info.width = width;
        info.height = height;
        info.pitchPixel = pitch;
        const i32 w = (format & formatFlagSideBySide) ? 2 * width : width;
        info.pitchLine = w * pitch + padding;
        memory.assign(static_cast<std::size_t>(info.pitchLine) * lines + kMargin, kFill);
    }
    u8* Pixels() { return memory.data(); }
    // Pixel (x, y) in memory order (row y of the buffer, from the top).
    u8* At(i32 x, i32 y) { return memory.data() + y * info.pitchLine + x * info.pitchPixel; }
    bool MarginIntact() const {
        for (std::size_t i = memory.size() - kMargin; i < memory.size(); ++i)
            if (memory[i] != kFill)
                return false;
        return true;
    }
    ZGLImageBufferInfo info;
    std::vector<u8> memory;
};

// Decodes one frame from `bytes`.
inline int DecodeFrame(TAVIK::ZGLImageDecoder& decoder, const Bytes& bytes, Picture& picture,
                       u32 flags = 0) {
    Bytes copy = bytes;
    SSystem::SMemoryReferenceFile file;
    file.Open(copy.data(), static_cast<u32>(copy.size()));
    TAVIK::ZGLDecodeBitStream stream(64);
    stream.source = &file;
    return decoder.DecodeImage(picture.info, picture.Pixels(), &stream, flags);
}

// Planes of a lossless image, and operations for its blocks.
struct Image {
    u32 width, height, channels;
    std::vector<std::vector<u8>> planes;
};

// Smooth planes with noise, so that every prediction has work to do.
inline Image MakeImage(u32 width, u32 height, u32 channels, u32 seed) {
    Random r(seed);
    Image image{width, height, channels, {}};
    for (u32 c = 0; c < channels; ++c) {
        std::vector<u8> p(width * height);
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                p[y * width + x] = static_cast<u8>(x * (3 + c) + y * (5 - c) + r.Below(9));
        image.planes.push_back(p);
    }
    return image;
}

inline std::vector<u32> MakeOperations(u32 blocks, i32 architecture, u32 seed) {
    Random r(seed);
    std::vector<u32> ops;
    for (u32 i = 0; i < blocks; ++i) {
        const u32 pick = r.Below(256);
        ops.push_back(architecture == -1 ? 0xC0 | (pick & 15) : pick);
    }
    return ops;
}

}  // namespace image_test
