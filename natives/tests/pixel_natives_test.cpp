// The pixel natives on script memory: descriptors converted to engine
// records, the optional clip and tone tables, and rows or palettes that
// do not lie wholly inside their blocks refused with the descriptor's text.
#include <gtest/gtest.h>

#include <cstring>

#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/script_image_buffer.h"
#include "natives/tests/native_call_fixture.h"

namespace pixel_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

struct PixelFixture : Testing::NativeCallFixture {
    // A 32-bit buffer of w x h pixels in a block of its own (extra bytes
    // more or fewer than the rows need), its descriptor in another block.
    u64 Buffer(i32 w, i32 h, i64 extra = 0, u32 fill = 0, bool bottomUp = false) {
        const u32 bytes = static_cast<u32>(static_cast<i64>(w) * h * 4 + extra);
        pixels = p.NewBlock(bytes);
        auto* host = p.Host<u32>(pixels, bytes);
        for (u32 i = 0; i < bytes / 4; ++i)
            host[i] = fill + i;
        ZGLScriptImageBuffer d = {};
        d.format = formatDefaultRGBA;
        d.depth = 32;
        d.width = w;
        d.height = h;
        d.pitchPixel = 4;
        d.pitchLine = bottomUp ? -w * 4 : w * 4;
        d.pixels = bottomUp ? pixels + static_cast<u64>((h - 1) * w * 4) : pixels;
        const u64 descriptor = p.NewBlock(sizeof d);
        std::memcpy(p.Host<u8>(descriptor, sizeof d), &d, sizeof d);
        return descriptor;
    }
    ZGLScriptImageBuffer* Describe(u64 descriptor) {
        return p.Host<ZGLScriptImageBuffer>(descriptor);
    }
    u64 pixels = 0;
};

TEST_F(PixelFixture, CopyConvertsBothDescriptorsAndTheOptionalClip) {
    const u64 source = Buffer(4, 3, 0, 100);
    const u64 sourcePixels = pixels;
    const u64 destination = Buffer(4, 3, 0, 0);
    const u64 destinationPixels = pixels;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_zglCopyImageBuffer, {destination, source, 0, 0, 0}), 0u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(destinationPixels, 48), p.Host<u8>(sourcePixels, 48), 48), 0);
    // A clip rectangle copies its part; one that does not translate counts
    // as none.
    const u64 fresh = Buffer(4, 3, 0, 0);
    const u64 freshPixels = pixels;
    const u64 clip = p.NewBlock(16);
    const i32 rect[4] = {1, 1, 2, 1};
    std::memcpy(p.Host<u8>(clip, 16), rect, 16);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_zglCopyImageBuffer, {fresh, source, 0, 0, clip}), 0u);
    EXPECT_EQ(p.Host<u32>(freshPixels, 48)[0], 100u + 5);
    EXPECT_EQ(p.Host<u32>(freshPixels, 48)[1], 100u + 6);
    EXPECT_EQ(p.Host<u32>(freshPixels, 48)[2], 2u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_zglCopyImageBuffer, {fresh, source, 0, 0, clip + 4}), 0u);
    EXPECT_EQ(p.Host<u32>(freshPixels, 48)[11], 100u + 11);
    // Bottom-up rows, their first row last in the block.
    const u64 upward = Buffer(4, 3, 0, 0, true);
    const u64 upwardPixels = pixels;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_zglCopyImageBuffer, {upward, source, 0, 0, 0}), 0u);
    EXPECT_EQ(p.Host<u32>(upwardPixels, 48)[8], 100u);  // source row 0
    EXPECT_EQ(p.Host<u32>(upwardPixels, 48)[0], 108u);  // source row 2
}

TEST_F(PixelFixture, RowsAndPalettesMustLieWhollyInTheirBlocks) {
    const u64 source = Buffer(4, 3);
    struct Case {
        i64 extra;  // bytes beyond (or short of) the rows
        bool bottomUp;
        bool accepted;
    };
    for (const Case& k : {Case{0, false, true}, Case{-1, false, false}, Case{-12, false, false},
                          Case{0, true, true}, Case{-4, true, false}}) {
        const u64 destination = Buffer(4, 3, k.extra, 0, k.bottomUp);
        if (k.accepted) {
            EXPECT_EQ(
                Call(ulc_nakedcall_ZerovaGL_zglCopyImageBuffer, {destination, source, 0, 0, 0}),
                0u);
        } else {
            c.r[kRegAcc] = 0x99;
            EXPECT_EQ(
                Message(ulc_nakedcall_ZerovaGL_zglCopyImageBuffer, {destination, source, 0, 0, 0}),
                u"invalid pointer for imgDst of zglCopyImageBuffer");
            EXPECT_EQ(c.r[kRegAcc], 0x99u);
            EXPECT_EQ(
                Message(ulc_nakedcall_ZerovaGL_zglCopyImageBuffer, {source, destination, 0, 0, 0}),
                u"invalid pointer for imgSrc of zglCopyImageBuffer");
        }
    }
    // A pixel address at the block's end with rows to follow, and a width
    // so large that the rows pass 32 bits.
    const u64 atEnd = Buffer(4, 3);
    Describe(atEnd)->pixels = pixels + 48;
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_zglMultiplyImageRGBAlpha, {atEnd}),
              u"invalid pointer for imgDst of zglMultiplyImageRGBAlpha");
    const u64 huge = Buffer(4, 3);
    Describe(huge)->width = 0x40000000;
    Describe(huge)->pitchLine = 16;
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_zglGaussianBlur, {source, source, huge, 0, 3}),
              u"invalid pointer for imgTemp of zglGaussianBlur");
    // A palette needs its 1024 bytes.
    const u64 indexed = Buffer(4, 3);
    Describe(indexed)->palette = p.NewBlock(1023);
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_zglFillImageBuffer, {indexed, p.NewBlock(4), 0}),
              u"invalid pointer for imgbuf of zglFillImageBuffer");
    Describe(indexed)->palette = p.NewBlock(1024);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_zglFillImageBuffer, {indexed, p.NewBlock(4), 0}), 0u);
    // The descriptor itself, and the fill value.
    EXPECT_EQ(
        Message(ulc_nakedcall_ZerovaGL_zglBlendImageBuffer, {p.NewBlock(55), source, 0, 0, 0}),
        u"invalid pointer for imgDst of zglBlendImageBuffer");
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_zglFillImageBuffer, {source, p.NewBlock(3), 0}),
              u"invalid pointer for pxcmp of zglFillImageBuffer");
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_zglFillImageBuffer, {source, 0, 0}),
              u"invalid pointer for pxcmp of zglFillImageBuffer");
    // A null descriptor reaches the engine, which answers its own code.
    EXPECT_NE(Call(ulc_nakedcall_ZerovaGL_zglCopyImageBuffer, {0, source, 0, 0, 0}), 0u);
}

TEST_F(PixelFixture, FillToneAndGreyRunTheEngineOperations) {
    const u64 buffer = Buffer(2, 2, 0, 0x10203040);
    const u64 value = p.NewBlock(4);
    *p.Host<u32>(value) = 0xFF336699;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_zglFillImageBuffer, {buffer, value, 0}), 0u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(p.Host<u32>(pixels, 16)[i], 0xFF336699u);
    // No tables: unchanged, result 0.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_zglApplyToneImageFilter, {buffer, 0, 0, 0, 0, 0}), 0u);
    EXPECT_EQ(p.Host<u32>(pixels, 16)[3], 0xFF336699u);
    // An inverting red table; a bad green table pointer counts as none.
    const u64 table = p.NewBlock(256);
    for (u32 i = 0; i < 256; ++i)
        p.Host<u8>(table, 256)[i] = static_cast<u8>(255 - i);
    EXPECT_EQ(
        Call(ulc_nakedcall_ZerovaGL_zglApplyToneImageFilter, {buffer, 0, table, table + 1, 0, 0}),
        0u);
    EXPECT_EQ(p.Host<u32>(pixels, 16)[0], 0xFFCC6699u);  // the red table acts on byte 2
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_zglMakeGrayImageFromRGB, {buffer}), 0u);
    const u32 grey = p.Host<u32>(pixels, 16)[0];
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
}

}  // namespace
}  // namespace pixel_natives_test
