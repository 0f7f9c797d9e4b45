// Arbitrary bytes as an outside image: a description (format, size, depth,
// pitch, palette, colour key) and its pixels. Textures are made from it,
// described, converted to every depth and back, flipped and filled; every
// answer stays inside the images and a refused texture is null.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/e3d_device.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

// Reads the image description as numbers, then exposes the unread bytes as pixels. Exhausted input
// reads as zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    u32 Next(u32 bytes) {
        u32 value = 0;
        for (u32 i = 0; i < bytes; ++i)
            value = (value << 8) | (position_ < size_ ? data_[position_++] : 0);
        return value;
    }
    // Does not advance position_, so later Next calls read the same bytes again: the clip edges
    // and fill colours come from bytes that also served as pixels. The length may be 0.
    const uint8_t* Rest(size_t* length) const {
        *length = size_ - position_;
        return data_ + position_;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

constexpr u32 kDepths[] = {1, 4, 8, 16, 24, 32};
constexpr u32 kFormats[] = {formatRGB,
                            formatGray,
                            formatYUV,
                            formatHSB,
                            formatBGR,
                            formatARGB,
                            formatRGB | formatFlagPalette,
                            formatRGB | formatFlagPalette | formatFlagClipping};

// Converts the image into a fresh texture for each of the 30 depth and format pairs. Creation must
// succeed for every pair, but the conversion may answer 0 or 1. Each texture is released before
// the next is made.
void ConvertToEveryDepth(const E3DImageDescriptor& image) {
    for (const u32 depth : kDepths) {
        for (const u32 format :
             {formatRGB, formatARGB, formatGray, formatYUV, formatRGB | formatFlagPalette}) {
            E3DTexture* texture = e3dCreateTexture(format, image.width, image.height, depth, 0);
            Check(texture != nullptr);
            const i32 result = e3dConvertImageFormat(texture, &image, 0);
            Check(result == 0 || result == 1);
            Check(e3dReleaseTexture(texture) == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const u32 format = kFormats[in.Next(1) % 8];
    const i32 width = static_cast<i32>(in.Next(1) % 40) + 1;
    const i32 height = static_cast<i32>(in.Next(1) % 40) + 1;
    const u32 depth = kDepths[in.Next(1) % 6];
    // Up to 19 entries, whatever the depth, so an 8-bit pixel can name an index far beyond the
    // palette.
    const u32 paletteEntries = in.Next(1) % 20;
    const u32 colorClip = in.Next(1);
    const bool bottomUp = (in.Next(1) & 1) != 0;
    const u32 extraPitch = in.Next(1) % 8;
    // Row bits rounded up to whole bytes plus 0 to 7 spare ones: 10 pixels at depth 1 take (10 +
    // 7) / 8 = 2 bytes before the extra. Rows therefore need not be aligned to four bytes.
    const i32 pitch = static_cast<i32>((depth * static_cast<u32>(width) + 7) / 8 + extraPitch);

    std::vector<u32> palette(paletteEntries);
    for (u32& entry : palette)
        entry = in.Next(4);
    // Exactly pitch times height bytes, so an access past the last row leaves the allocation.
    // Input too short to fill it leaves the tail zero.
    std::vector<u8> pixels(static_cast<size_t>(pitch) * static_cast<size_t>(height));
    size_t restLength = 0;
    const uint8_t* rest = in.Rest(&restLength);
    std::memcpy(pixels.data(), rest, std::min(restLength, pixels.size()));

    E3DImageDescriptor image{};
    image.size = kE3DDescriptorSize;
    image.format = format;
    image.palette = paletteEntries != 0 ? palette.data() : nullptr;
    image.paletteEntries = paletteEntries;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.pitch = bottomUp ? -pitch : pitch;
    // A bottom-up image starts at its last row in memory and steps back by the negative pitch:
    // with pitch 4 and height 3, rows 0, 1 and 2 lie at offsets 8, 4 and 0.
    image.pixels =
        bottomUp ? pixels.data() + static_cast<size_t>(pitch) * (height - 1) : pixels.data();
    image.imageBytes = image.pitch * height;
    image.colorClip = colorClip;

    ConvertToEveryDepth(image);

    // Each edge falls independently in -5 to 44, so the rectangle can be inverted, empty or partly
    // outside an image of at most 40 by 40.
    const ZGLRect clip{static_cast<i32>(in.Next(1) % 50) - 5, static_cast<i32>(in.Next(1) % 50) - 5,
                       static_cast<i32>(in.Next(1) % 50) - 5,
                       static_cast<i32>(in.Next(1) % 50) - 5};
    for (const u32 flags : {0u, 0x10u}) {
        E3DTexture* texture = e3dCreateTextureFromImage(&image, &clip, flags);
        // Null is an accepted answer for a clipped texture, unlike the full copy further down,
        // which must succeed.
        if (texture == nullptr)
            continue;
        Check(texture->width >= 0 && texture->width <= width);
        Check(texture->height >= 1 && texture->height <= height);
        // Every pixel read stays in the image or the texture's block
        // (the address sanitizer watches).
        u32 sum = 0;
        for (i32 y = 0; y < texture->height; ++y) {
            for (i32 x = 0; x < texture->width; ++x)
                sum += e3dGetPixel(texture, x, y);
        }
        // The volatile store keeps the compiler from dropping the pixel reads, whose sum is
        // otherwise unused.
        volatile u32 sink = sum;
        (void)sink;
        e3dFlipTexture(texture);
        Check(e3dFillTexture(texture, in.Next(4)) <= 1);
        Check(e3dReleaseTexture(texture) == 0);
    }

    E3DTexture* copy = e3dCopyToNewTexture(&image, 0);
    Check(copy != nullptr);
    for (i32 y = 0; y < height; ++y) {
        // The copy must match the source pixel for pixel, which for a bottom-up image also tests
        // that both sides agree on the row order.
        for (i32 x = 0; x < width; ++x)
            Check(e3dGetPixel(copy, x, y) == e3dGetPixel(&image, x, y));
    }
    Check(e3dReleaseTexture(copy) == 0);
    return 0;
}
