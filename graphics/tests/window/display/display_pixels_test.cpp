/*
 * Tests the pixel routines behind the stereo methods on pictures in ordinary memory, so no window
 * or GDI is needed. Picture wraps a vector as a locked image; the composition routines read two
 * such views and write a third, and the expected pixels are worked out by hand. The remaining
 * tests cover the side-by-side stereo surface with its trailing header and the small helpers for
 * scaling, copying and initialising.
 */
#include "graphics/window/display/display_pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace display_pixels_test {
namespace {

using namespace ZerovaGL;

// A 32-bit picture in its own memory.
struct Picture {
    std::vector<u32> pixels;
    ZGLLockedPixels locked;
    Picture(i32 width, i32 height, u32 fill, u32 format = formatARGB) {
        pixels.assign(static_cast<size_t>(width) * height, fill);
        // The image points into this object's vector, so the vector must not be resized and the
        // Picture has to outlive each use of locked.
        locked.pixels = reinterpret_cast<u8*>(pixels.data());
        locked.info.format = format;
        locked.info.depth = 32;
        locked.info.width = width;
        locked.info.height = height;
        locked.info.pitchPixel = 4;
        locked.info.pitchLine = width * 4;
    }
    u32 At(i32 x, i32 y) const { return pixels[static_cast<size_t>(y) * locked.info.width + x]; }
};

TEST(AnaglyphComposition, WhiteAndBlackGiveCyanHalfBlue) {
    Picture picture(4, 2, 0xFF000000u);
    const Picture white(4, 2, 0xFFFFFFFFu);
    const Picture black(4, 2, 0xFF000000u);
    // The picture starts with alpha FF and the routine leaves that byte alone. Blue is (255 + 0)
    // >> 1 = 127, or 7F.
    ASSERT_EQ(zglComposeAnaglyph(picture.locked, white.locked, black.locked), NBX_SUCCESS);
    // B 127, G 255, R 0, alpha kept.
    EXPECT_EQ(picture.At(3, 1), 0xFF00FF7Fu);
}

TEST(AnaglyphComposition, RedFromTheSecondViewsChannels) {
    Picture picture(1, 1, 0);
    const Picture first(1, 1, 0x00102030u);
    const Picture second(1, 1, 0x00C08040u);  // R C0, G 80, B 40
    ASSERT_EQ(zglComposeAnaglyph(picture.locked, first.locked, second.locked), NBX_SUCCESS);
    // Red is a weighted sum of the second view: half its red, a quarter of its green and of its
    // blue, 60 + 20 + 10 = 90 in hex. Green 20 comes from the first view, blue is (30 + 40) >> 1 =
    // 38, together 0x00902038.
    const u32 red = (0xC0 >> 1) + (0x80 >> 2) + (0x40 >> 2);
    EXPECT_EQ(picture.At(0, 0), (red << 16) | (0x20u << 8) | ((0x30u + 0x40u) >> 1));

    // A BGR first view: both views read R, G, B.
    Picture bgrFirst(1, 1, 0x00102030u, formatBGR);
    ASSERT_EQ(zglComposeAnaglyph(picture.locked, bgrFirst.locked, second.locked), NBX_SUCCESS);
    // The first view's format decides the byte order for both, although the second is still marked
    // ARGB. Its C0 and 40 change places: 20 + 20 + 30 = 70 in hex for red, and (10 + C0) >> 1 = 68
    // for blue.
    const u32 red2 = (0x40 >> 1) + (0x80 >> 2) + (0xC0 >> 2);
    EXPECT_EQ(picture.At(0, 0), (red2 << 16) | (0x20u << 8) | ((0x10u + 0xC0u) >> 1));
}

TEST(AnaglyphComposition, RefusesMismatchesAndStaysInsideTheNarrowerWidth) {
    Picture picture(3, 2, 0x11111111u);
    const Picture first(2, 2, 0xFFFFFFFFu);
    const Picture small(2, 1, 0xFFFFFFFFu);
    // Heights must agree: here the second view has one line instead of two, and below the picture
    // itself is too short.
    EXPECT_EQ(zglComposeAnaglyph(picture.locked, first.locked, small.locked), NBX_FAILURE);
    Picture shortPicture(2, 1, 0);
    EXPECT_EQ(zglComposeAnaglyph(shortPicture.locked, first.locked, first.locked), NBX_FAILURE);
    // Views narrower than the picture: the last column stays as it was, and
    // the views are never read past their lines (ASan watches them).
    const Picture second(2, 2, 0xFF000000u);
    ASSERT_EQ(zglComposeAnaglyph(picture.locked, first.locked, second.locked), NBX_SUCCESS);
    EXPECT_EQ(picture.At(2, 0), 0x11111111u);
    // The mask drops the alpha, which is still the 11 of the picture's first fill.
    EXPECT_EQ(picture.At(1, 1) & 0xFFFFFF, 0x00FF7Fu);
    // A narrower picture: only its width is written.
    Picture narrow(1, 2, 0);
    EXPECT_EQ(zglComposeAnaglyph(narrow.locked, first.locked, second.locked), NBX_SUCCESS);
}

TEST(InterleavedComposition, LinesColumnsParityAndSwap) {
    // One value per view, so a composed pixel tells which view it came from.
    const Picture a(3, 4, 0xAAu);
    const Picture b(3, 4, 0xBBu);
    struct Case {
        const char* name;
        // Bit 0 picks columns instead of lines, bit 1 swaps the views.
        u32 parameter;
        i32 parity;
        u32 line0;  // pixel (0, 0)
        u32 line1;  // pixel (0, 1)
        u32 col1;   // pixel (1, 0)
        u32 col2;   // pixel (2, 0): odd width, last column from the first
    } cases[] = {
        {"lines", 0, 0, 0xAA, 0xBB, 0xAA, 0xAA},
        {"lines at odd y", 0, 2, 0xBB, 0xAA, 0xBB, 0xBB},
        {"lines swapped", 2, 0, 0xBB, 0xAA, 0xBB, 0xBB},
        {"lines swapped at odd y", 2, 2, 0xAA, 0xBB, 0xAA, 0xAA},
        {"columns", 1, 0, 0xAA, 0xAA, 0xBB, 0xAA},
        {"columns at odd x", 1, 2, 0xBB, 0xBB, 0xAA, 0xBB},
    };
    for (const Case& c : cases) {
        Picture picture(3, 4, 0);
        ASSERT_EQ(zglComposeInterleaved(picture.locked, a.locked, b.locked, c.parameter, c.parity),
                  NBX_SUCCESS)
            << c.name;
        EXPECT_EQ(picture.At(0, 0), c.line0) << c.name;
        EXPECT_EQ(picture.At(0, 1), c.line1) << c.name;
        EXPECT_EQ(picture.At(1, 0), c.col1) << c.name;
        EXPECT_EQ(picture.At(2, 0), c.col2) << c.name;
    }
}

TEST(InterleavedComposition, BGRViewsAreSwappedWhileCopying) {
    Picture picture(1, 1, 0);
    const Picture a(1, 1, 0x11223344u, formatBGR);
    EXPECT_EQ(zglComposeInterleaved(picture.locked, a.locked, a.locked, 0, 0), NBX_SUCCESS);
    // The bytes 22 and 44 change places; 33 and the top byte 11 stay.
    EXPECT_EQ(picture.At(0, 0), 0x11443322u);
    Picture wide(5, 1, 0);
    EXPECT_EQ(zglComposeInterleaved(wide.locked, a.locked, a.locked, 0, 0), NBX_SUCCESS);
    // The views are one pixel wide, so column 4 of the wider picture keeps its 0.
    EXPECT_EQ(wide.At(4, 0), 0u);
}

TEST(StereoSurface, ViewsSideBySideAndHeaderOnTheLastLine) {
    // A line needs 2 * 3 * 4 = 24 bytes for the two views; the extra 8 make the pitch 32, so code
    // that steps by width instead of pitch would fail. The surface has one line more than the
    // views, for the header.
    const i32 w = 3, h = 2, pitch = 2 * w * 4 + 8;
    std::vector<u8> surface(static_cast<size_t>(pitch) * (h + 1), 0xEE);
    ZGLImageBuffer first;
    std::vector<u32> firstPixels(w * h, 0xFF0000FFu);
    first.format = formatARGB;
    first.depth = 32;
    first.width = w;
    first.height = h;
    first.pitchPixel = 4;
    first.pitchLine = w * 4;
    first.pixels = reinterpret_cast<u8*>(firstPixels.data());
    // The copy still points at the first view's pixels until its pointer is replaced below.
    ZGLImageBuffer second = first;
    std::vector<u32> secondPixels(w * h, 0xFF00FF00u);
    second.pixels = reinterpret_cast<u8*>(secondPixels.data());
    ASSERT_EQ(zglFillStereoSurface(surface.data(), pitch, w, h, &first, &second, 2), NBX_SUCCESS);
    auto at = [&](i32 x, i32 y) {
        u32 v;
        std::memcpy(&v, surface.data() + y * pitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(at(0, 0), 0xFF00FF00u);  // second view: left half
    EXPECT_EQ(at(w - 1, h - 1), 0xFF00FF00u);
    EXPECT_EQ(at(w, 0), 0xFF0000FFu);  // first view: right half
    EXPECT_EQ(at(2 * w - 1, h - 1), 0xFF0000FFu);
    ZGLStereoImageHeader header;
    // The header starts at byte 2 * 32 = 64, right after the picture lines, and has to fit into
    // the 32 bytes left.
    std::memcpy(&header, surface.data() + h * pitch, sizeof header);
    EXPECT_EQ(std::memcmp(&header.signature, "NV3D", 4), 0);
    EXPECT_EQ(header.width, u32{2 * w});
    EXPECT_EQ(header.height, u32{h});  // one less than the surface
    EXPECT_EQ(header.bitsPerPixel, 32u);
    EXPECT_EQ(header.flags, 1u);
    // Null views are accepted and the header is still written. The last argument sets its flag: 2
    // gave 1 above, 0 gives 0.
    EXPECT_EQ(zglFillStereoSurface(surface.data(), pitch, w, h, nullptr, nullptr, 0), NBX_SUCCESS);
    std::memcpy(&header, surface.data() + h * pitch, sizeof header);
    EXPECT_EQ(header.flags, 0u);
    // A pitch of 8 cannot hold the 24 bytes of a line, so the call is refused.
    EXPECT_EQ(zglFillStereoSurface(surface.data(), 8, w, h, &first, &second, 0), NBX_FAILURE);
}

TEST(SmallPixelRoutines, ScaleCopyAndInit) {
    EXPECT_EQ(zglScaleColor(0xFF804020u, 256), 0xFF804020u);
    // The factor counts in 256ths and applies to alpha as well, rounding down: FF * 128 / 256 is
    // 7F, and 80, 40, 20 become 40, 20, 10.
    EXPECT_EQ(zglScaleColor(0xFF804020u, 128), 0x7F402010u);
    EXPECT_EQ(zglScaleColor(0xFFFFFFFFu, 0), 0u);

    ZGLImageBuffer from;
    from.width = 7;
    from.pitchLine = 28;
    from.reserved = 5;
    from.frameCount = 3;
    from.referenceCount = 9;
    ZGLImageBuffer to;
    to.reserved = 1;
    zglCopyImageBufferRecord(&to, &from);
    EXPECT_EQ(to.width, 7);
    EXPECT_EQ(to.pitchLine, 28);
    // The reserved value and the reference count stay with the destination: 5 and 9 are not
    // carried over, while frameCount is.
    EXPECT_EQ(to.reserved, 1u);
    EXPECT_EQ(to.frameCount, 3);
    EXPECT_EQ(to.referenceCount, 0);

    ZGLUnitRecord record;
    // Filling with FF first means the values checked below must have been written by the init
    // call, up to the last checked word.
    std::memset(&record, 0xFF, sizeof record);
    zglInitUnitRecord(&record);
    EXPECT_EQ(record.words[2], 0u);
    EXPECT_EQ(record.scale, 1.0f);
    EXPECT_EQ(record.rest[39], 0u);
}

}  // namespace
}  // namespace display_pixels_test
