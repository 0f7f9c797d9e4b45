// Shared pieces of the movie-frame tests: random reference frames, random
// side data and the expected result of a difference frame.
#pragma once

#include <cstring>

#include "codec/tests/image_decoder_support.h"
#include "testing/lossy_reference_decoder.h"

namespace image_test {

inline u32 FormatOf(u32 channels) {
    return channels == 4 ? formatARGB : channels == 3 ? formatRGB : formatGray;
}

// A one-channel scene has 8 bits a pixel, the others 8 for each channel, so 3 channels give 24 and
// 4 give 32. The tests still decode 3-channel scenes into 32-bit pictures.
inline TVQImageInfo SceneInfo(const LossyScene& s) {
    return MakeInfo(s.imageTransformation, -4, FormatOf(s.channels), s.width, s.height,
                    s.channels == 1 ? 8 : s.channels * 8, 3, 0, s.sampling);
}

// A picture of random pixels and its top-down copy for the reference.
struct Frame {
    Frame(u32 format, u32 depth, i32 width, i32 height, u32 seed)
        : picture(format, depth, width, height) {
        Random r(seed);
        image.width = width;
        image.height = height < 0 ? -height : height;
        image.bytes = depth / 8;
        // Colour type 3 is only marked here; the random bytes are stored in both copies in the
        // same order.
        image.reversed = (format & 0xFFFF) == 3;
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * image.bytes);
        for (u8& b : image.pixels)
            b = static_cast<u8>(r.Below(256));
        for (i32 y = 0; y < image.height; ++y) {
            const i32 row = height < 0 ? image.height - 1 - y : y;
            std::memcpy(picture.At(0, row), &image.pixels[y * image.width * image.bytes],
                        image.width * image.bytes);
        }
    }
    Picture picture;
    PixelImage image;
};

// The destination the reference decoder expects, written top-down.
inline void ExpectFrame(Picture& expected, const LossyScene& s, const PixelImage* refs[2]) {
    // Decoded lines are gw pixels long, a multiple of 16, so gw is the stride when only the w by h
    // corner is stored.
    const u32 gw = s.Across() * 16, gh = s.Down() * 16;
    const i32 w = expected.info.width, h = expected.info.height;
    const std::vector<u8> prediction = ReferencePrediction(s, refs, w, h, gw, gh);
    u32 gw2, gh2;
    const std::vector<u8> pixels = ReferenceDecode(s, true, prediction, &gw2, &gh2);
    const u32 bytes = s.Bytes();
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x)
            StorePixel(expected.At(x, y), expected.info.format, expected.info.depth,
                       &pixels[(y * gw + x) * bytes]);
}

inline void RandomSide(LossyScene& s, Random& r, int reach) {
    const u32 mbs = s.ImageAcross() * s.ImageDown();
    // Repeated entries set the odds: type 1 has three chances in eight, type 2 has two, and 0, 255
    // and 3 have one each.
    const u8 kinds[] = {0, 1, 1, 1, 2, 2, 255, 3};
    s.sideData = true;
    s.types.resize(mbs);
    s.vectors.resize(mbs * 4);
    for (u8& t : s.types)
        t = kinds[r.Below(8)];
    // With a reach of 20, Below(41) gives 0 to 40 and the value runs from -20 to 20. A reach above
    // 127 would no longer fit an i8.
    for (i8& v : s.vectors)
        v = static_cast<i8>(static_cast<int>(r.Below(2 * reach + 1)) - reach);
}

}  // namespace image_test
