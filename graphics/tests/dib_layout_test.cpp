/*
 * Tests the arithmetic behind a DIB without any Windows call: line size, channel masks, colour
 * table, and the buffer record that presents the bottom-up memory as a top-down picture. The dirty
 * region is tested apart from it: notices widen one rectangle, and taking it cuts it to the
 * picture and empties it.
 */
#include "graphics/dib/dib_layout.h"

#include <gtest/gtest.h>

namespace {

using ZerovaGL::ZGLDIBDirtyRegion;
using ZerovaGL::ZGLDIBLayout;

TEST(DIBLayout, LinesAndRecord) {
    ZGLDIBLayout l;
    ASSERT_TRUE(ZerovaGL::zglMakeDIBLayout(formatBGR, 24, 3, 2, &l));
    EXPECT_EQ(l.lineBytes, 12);  // 9 bytes rounded up to 4
    EXPECT_EQ(l.compression, 0u);
    EXPECT_EQ(l.colourCount, 0u);
    u8 memory[24] = {};
    ZGLImageBuffer record;
    // Two lines of 12 bytes fill the 24. The record starts at (2 - 1) x 12 = 12 and steps by -12.
    ZerovaGL::zglInitDIBRecord(&record, formatBGR, l, memory);
    EXPECT_EQ(record.format, formatRGB);
    EXPECT_EQ(record.pitchLine, -12);
    EXPECT_EQ(record.pitchPixel, 3);
    EXPECT_EQ(record.pixels, memory + 12);  // the top line is the last in memory
    // Without memory the pointer stays null; no line offset is added to it.
    ZerovaGL::zglInitDIBRecord(&record, formatARGB, l, nullptr);
    EXPECT_EQ(record.pixels, nullptr);

    ASSERT_TRUE(ZerovaGL::zglMakeDIBLayout(formatRGB, 16, 5, 1, &l));
    // Five pixels of 2 bytes are 10, padded to 12.
    EXPECT_EQ(l.lineBytes, 12);
    EXPECT_EQ(l.compression, 3u);
    EXPECT_EQ(l.masks[0], 0xF800u);
    EXPECT_EQ(l.masks[1], 0x07E0u);
    EXPECT_EQ(l.masks[2], 0x001Fu);
    ASSERT_TRUE(ZerovaGL::zglMakeDIBLayout(formatARGB, 16, 5, 1, &l));
    EXPECT_EQ(l.masks[0], 0xF000u);
    ASSERT_TRUE(ZerovaGL::zglMakeDIBLayout(formatGray, 8, 5, 1, &l));
    EXPECT_EQ(l.colourCount, 256u);
    // Refused are a depth of 1 bit, a width of 0, and a picture of 2^20 x 4 x 2^12 = 2^34 bytes,
    // too large for 32 bits.
    EXPECT_FALSE(ZerovaGL::zglMakeDIBLayout(formatGray, 1, 5, 1, &l));
    EXPECT_FALSE(ZerovaGL::zglMakeDIBLayout(formatARGB, 32, 0, 1, &l));
    EXPECT_FALSE(ZerovaGL::zglMakeDIBLayout(formatARGB, 32, 1 << 20, 1 << 12, &l));

    // The colour table: the palette, or a grey ramp for grey pictures.
    u32 palette[256] = {};
    palette[3] = 0xFF123456;
    ZGLImageBuffer indexed;
    indexed.format = formatRGB | formatFlagPalette;
    indexed.palette = palette;
    u32 table[256];
    ZerovaGL::zglMakeDIBColourTable(&indexed, table);
    // The palette's top byte is dropped: 0xFF123456 becomes 0x123456.
    EXPECT_EQ(table[3], 0x123456u);
    indexed.format = formatGray;
    ZerovaGL::zglMakeDIBColourTable(&indexed, table);
    // 200 is 0xC8, repeated in the three channels.
    EXPECT_EQ(table[200], 0xC8C8C8u);
}

TEST(DIBLayout, DirtyRegion) {
    ZGLDIBDirtyRegion d;
    Rect r;
    ASSERT_TRUE(d.Take(40, 30, &r));  // everything at first
    EXPECT_EQ(r.w, 40);
    EXPECT_EQ(r.h, 30);
    // Taking the region empties it, so a second call has nothing to copy.
    EXPECT_FALSE(d.Take(40, 30, &r));
    const Rect a = {0, 0, 10, 10}, b = {20, 20, 5, 5};
    d.Notify(&a);
    d.Notify(&b);
    ASSERT_TRUE(d.Take(40, 30, &r));
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, 25);
    EXPECT_EQ(r.h, 25);
    // A rectangle reaching outside is cut, not shifted.
    const Rect outside = {-5, 25, 10, 10};
    d.Notify(&outside);
    ASSERT_TRUE(d.Take(40, 30, &r));
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 25);
    EXPECT_EQ(r.w, 5);
    EXPECT_EQ(r.h, 5);
    const Rect beyond = {50, 0, 5, 5};
    d.Notify(&beyond);
    // A rectangle wholly outside leaves nothing to copy.
    EXPECT_FALSE(d.Take(40, 30, &r));
    d.Notify(&a);
    // Null marks the whole picture, and the smaller notice that follows does not narrow it again.
    d.Notify(nullptr);
    d.Notify(&b);
    ASSERT_TRUE(d.Take(40, 30, &r));
    EXPECT_EQ(r.w, 40);
}

}  // namespace
