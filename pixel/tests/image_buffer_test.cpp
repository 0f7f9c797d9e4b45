/*
 * Checks the image record operations: describing a picture, cutting a view out of it, copying
 * between two pictures and exchanging red with blue. Most tests build a Picture, hand its record
 * to one function, then compare the result code, the record's fields and the bytes with values
 * worked out independently. The copy and exchange tests expect 0 for work done and 3 for pixels
 * that can't be used; the copy gives 1 when clipping leaves nothing. Records only point at pixels,
 * so a Picture has to outlive every record taken from it.
 */
#include "pixel/image_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pixel/tests/support/test_picture.h"

namespace {

using image_test::Picture;

TEST(ImageBuffer, FreshRecordAndInitFromInfo) {
    ZGLImageBuffer fresh;
    EXPECT_EQ(fresh.format, 0u);
    EXPECT_EQ(fresh.pixels, nullptr);
    EXPECT_EQ(fresh.referenceCount, 0);
    EXPECT_EQ(fresh.frameCount, 1);

    ZGLImageBufferInfo info;
    info.format = formatABGR;
    info.depth = 32;
    info.width = 7;
    // A negative height has to arrive unchanged; the call neither refuses it nor takes its
    // absolute value.
    info.height = -5;
    info.ptOrigin = {3, 4};
    info.colorClip = 9;
    info.pitchPixel = 4;
    info.pitchLine = 28;
    info.reserved = 77;

    Picture p(2, 2, 4);
    // Starting from a used record, with pixels, a count of 5 and a view rectangle, shows that the
    // call resets these fields. A fresh record would pass even if they were left alone.
    ZGLImageBuffer record = p.record;
    record.referenceCount = 5;
    record.viewRect = {1, 1, 1, 1};
    record.InitFromInfo(info);
    EXPECT_EQ(record.format, formatABGR);
    EXPECT_EQ(record.depth, 32u);
    EXPECT_EQ(record.width, 7);
    EXPECT_EQ(record.height, -5);
    EXPECT_EQ(record.ptOrigin.x, 3);
    EXPECT_EQ(record.ptOrigin.y, 4);
    EXPECT_EQ(record.colorClip, 9u);
    EXPECT_EQ(record.pitchPixel, 4);
    EXPECT_EQ(record.pitchLine, 28);
    EXPECT_EQ(record.reserved, 0u);  // not part of the description's nine words
    EXPECT_EQ(record.pixels, nullptr);
    EXPECT_EQ(record.referenceCount, 0);
    EXPECT_EQ(record.viewRect.w, 0);
    EXPECT_EQ(record.frameCount, 1);
}

TEST(ImageBuffer, InitViewClipsAndMovesThePixelPointer) {
    Picture p(10, 8, 3, formatBGR, 2);
    u32 palette[256] = {};
    // The palette is shared with the view, not duplicated: the loop below compares the pointer
    // itself.
    p.record.palette = palette;
    p.record.creationFlags = 0x20;

    // Rectangles are half open. {-3, -2, 5, 4} covers columns -3 to 1 and rows -2 to 1, so {0, 0,
    // 2, 2} remains. {0, -4, 3, 4} ends just above row 0 and {10, 0, 1, 1} starts just past column
    // 9, so both are empty.
    struct Case {
        Rect rect;
        bool inside;
        Rect clipped;
    } cases[] = {
        {{2, 3, 4, 2}, true, {2, 3, 4, 2}},
        {{-3, -2, 5, 4}, true, {0, 0, 2, 2}},
        {{8, 6, 10, 10}, true, {8, 6, 2, 2}},
        {{10, 0, 1, 1}, false, {}},
        {{0, -4, 3, 4}, false, {}},
        {{0x7FFFFFF0, 0, 0x7FFFFFFF, 1}, false, {}},  // no overflow in x + w
        {{3, 3, 0, 2}, false, {}},
    };
    for (const Case& c : cases) {
        ZGLImageBuffer view;
        EXPECT_EQ(zglInitImageBufferView(&view, &p.record, &c.rect), c.inside)
            << c.rect.x << "," << c.rect.y;
        // These fields are checked before the result is looked at, because a view that misses the
        // picture still takes over its description; it merely has no size. The line pitch is the
        // parent's, 10 * 3 + 2 = 32, since a view walks the same memory.
        EXPECT_EQ(view.format, formatBGR);
        EXPECT_EQ(view.palette, palette);
        EXPECT_EQ(view.creationFlags, 0x20u);
        EXPECT_EQ(view.pitchLine, 32);
        if (!c.inside) {
            EXPECT_EQ(view.width, 0);
            EXPECT_EQ(view.height, 0);
            continue;
        }
        EXPECT_EQ(view.width, c.clipped.w);
        EXPECT_EQ(view.height, c.clipped.h);
        EXPECT_EQ(view.viewRect.x, c.clipped.x);
        EXPECT_EQ(view.viewRect.y, c.clipped.y);
        EXPECT_EQ(view.viewRect.w, c.clipped.w);
        // For the clipped rectangle at (8, 6) the pointer moves by 6 * 32 + 8 * 3 = 216 bytes.
        EXPECT_EQ(view.pixels, p.At(c.clipped.x, c.clipped.y));
    }

    // A bottom-up description moves the pointer by a negative line pitch;
    // a record without pixels stays without.
    ZGLImageBuffer bottomUp = p.record;
    // The record starts at the last line in memory and steps backwards. Its row 2 is therefore
    // memory row 7 - 2 = 5, which is where the view's pointer must land.
    bottomUp.pixels = p.At(0, 7);
    bottomUp.pitchLine = -32;
    const Rect one = {1, 2, 1, 1};
    ZGLImageBuffer view;
    ASSERT_TRUE(zglInitImageBufferView(&view, &bottomUp, &one));
    EXPECT_EQ(view.pixels, p.At(1, 5));
    ZGLImageBuffer empty = p.record;
    empty.pixels = nullptr;
    ASSERT_TRUE(zglInitImageBufferView(&view, &empty, &one));
    EXPECT_EQ(view.pixels, nullptr);

    // The source may be the record itself.
    ZGLImageBuffer self = p.record;
    // Clipping needs the old width, height and pointer, so they must be used before the same
    // record is overwritten. From (4, 4) a 10 x 8 picture has 6 columns and 4 rows left.
    const Rect big = {4, 4, 9, 9};
    ASSERT_TRUE(zglInitImageBufferView(&self, &self, &big));
    EXPECT_EQ(self.width, 6);
    EXPECT_EQ(self.height, 4);
    EXPECT_EQ(self.pixels, p.At(4, 4));
}

// The position says where the top left corner of the source, or of its clip, lands in the
// destination. Whatever is cut off at the left or top also moves the source start: at x = -2 with
// the clip starting at column 5, reading begins at column 7 and 8 of the 10 columns remain.
TEST(ImageBuffer, CopyClipsToBothBuffers) {
    struct Case {
        int x, y;
        const Rect* clip;
        int result;
        Rect copied;  // destination rectangle that changes
        i32 srcX, srcY;
    };
    const Rect inner = {5, 5, 10, 3};
    const Rect outside = {30, 0, 4, 4};
    const Case cases[] = {
        {-10, -10, nullptr, 0, {0, 0, 10, 10}, 10, 10},  // lower right corner to (0, 0)
        {3, 2, nullptr, 0, {3, 2, 12, 10}, 0, 0},        // cut at the right and bottom
        {15, 0, nullptr, 1, {}, 0, 0},                   // at the destination's width
        {0, 12, nullptr, 1, {}, 0, 0},
        {-20, 0, nullptr, 1, {}, 0, 0},
        {1, 1, &inner, 0, {1, 1, 10, 3}, 5, 5},
        {-2, 0, &inner, 0, {0, 0, 8, 3}, 7, 5},
        {0, 0, &outside, 1, {}, 0, 0},
    };
    for (const Case& c : cases) {
        Picture dst(15, 12, 4);
        Picture src(20, 20, 4);
        // Both pictures are created with the same byte numbering, so the destination gets a
        // constant first; otherwise a copied pixel could look like an untouched one.
        for (u8& b : dst.memory)
            b = 0xEE;
        const std::vector<u8> before = dst.memory;
        EXPECT_EQ(zglCopyImageBuffer(&dst.record, &src.record, c.x, c.y, c.clip), c.result);
        for (i32 y = 0; y < 12; ++y) {
            for (i32 x = 0; x < 15; ++x) {
                // For the cases with result 1 this rectangle is empty, so all 180 pixels are
                // expected to keep their old value.
                const bool copied = x >= c.copied.x && x < c.copied.x + c.copied.w &&
                                    y >= c.copied.y && y < c.copied.y + c.copied.h;
                const u8* expected = copied
                                         ? src.At(c.srcX + x - c.copied.x, c.srcY + y - c.copied.y)
                                         : before.data() + y * 60 + x * 4;
                ASSERT_EQ(0, std::memcmp(dst.At(x, y), expected, 4)) << c.x << "," << c.y;
            }
        }
    }
}

TEST(ImageBuffer, CopyRefusesMismatchedOrMissingPixels) {
    Picture a(4, 4, 4), b(4, 4, 3), c(4, 4, 4);
    EXPECT_EQ(zglCopyImageBuffer(&a.record, &b.record, 0, 0, nullptr), 3);
    EXPECT_EQ(zglCopyImageBuffer(nullptr, &c.record, 0, 0, nullptr), 3);
    EXPECT_EQ(zglCopyImageBuffer(&a.record, nullptr, 0, 0, nullptr), 3);
    c.record.pixels = nullptr;
    EXPECT_EQ(zglCopyImageBuffer(&a.record, &c.record, 0, 0, nullptr), 3);
    // Depths are not compared: equal pixel sizes are copied byte for byte.
    Picture d(4, 4, 4), e(4, 4, 4);
    // The pixel pitch stays 4, and that is what has to agree between the two buffers.
    e.record.depth = 24;
    EXPECT_EQ(zglCopyImageBuffer(&d.record, &e.record, 0, 0, nullptr), 0);
    EXPECT_EQ(d.memory, e.memory);
}

TEST(ImageBuffer, CopyBetweenBottomUpAndPaddedLines) {
    Picture src(5, 4, 3, formatRGB, 1);
    Picture dst(5, 4, 3, formatRGB, 5);
    ZGLImageBuffer flipped = dst.record;
    flipped.pixels = dst.At(0, 3);
    flipped.pitchLine = -dst.record.pitchLine;
    ASSERT_EQ(zglCopyImageBuffer(&flipped, &src.record, 0, 0, nullptr), 0);
    for (i32 y = 0; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(dst.At(0, 3 - y), src.At(0, y), 15)) << y;
}

TEST(ImageBuffer, SwapRedBlue) {
    struct Case {
        u32 format;
        i32 bytes;
        int result;
        // The exchange also renames the format in the record, keeping flags such as side by side.
        // A refused call must leave the format as it was.
        u32 after;
    } cases[] = {
        {formatRGB, 3, 0, formatBGR},
        {formatABGR, 4, 0, formatARGB},
        {formatRGB | formatFlagSideBySide, 4, 0, formatBGR | formatFlagSideBySide},
        {formatGray, 3, 3, formatGray},
        {formatYUV, 4, 3, formatYUV},
        {formatRGB, 2, 3, formatRGB},  // 16-bit colour
    };
    for (const Case& c : cases) {
        Picture p(3, 2, c.bytes, c.format, 2);
        const std::vector<u8> before = p.memory;
        EXPECT_EQ(zglSwapImageBufferRedBlue(&p.record), c.result);
        EXPECT_EQ(p.record.format, c.after);
        for (i32 y = 0; y < 2; ++y) {
            for (i32 x = 0; x < 3; ++x) {
                const u8* old = before.data() + y * p.record.pitchLine + x * c.bytes;
                const u8* now = p.At(x, y);
                if (c.result == 0) {
                    EXPECT_EQ(now[0], old[2]);
                    EXPECT_EQ(now[1], old[1]);
                    EXPECT_EQ(now[2], old[0]);
                    if (c.bytes == 4) {
                        EXPECT_EQ(now[3], old[3]);
                    }
                }
            }
            // The padding at the end of each line is not touched.
            const std::size_t pad = static_cast<std::size_t>(y * p.record.pitchLine + 3 * c.bytes);
            // With 3 bytes a pixel a line is 11 bytes long, so bytes 9 and 10 of the first line
            // are padding.
            EXPECT_EQ(p.memory[pad], before[pad]);
            EXPECT_EQ(p.memory[pad + 1], before[pad + 1]);
        }
        // A refusal has to come before the first write, so the whole memory is compared, not just
        // the pixels.
        if (c.result != 0) {
            EXPECT_EQ(p.memory, before);
        }
    }
    Picture none(2, 2, 4);
    none.record.pixels = nullptr;
    EXPECT_EQ(zglSwapImageBufferRedBlue(&none.record), 3);
    EXPECT_EQ(zglSwapImageBufferRedBlue(nullptr), 3);
}

}  // namespace
