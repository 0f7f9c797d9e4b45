// Fills of the device's 2-D part: which pixels lines, rectangles, ellipses,
// polygons and outlines cover, and what the solid, blend and tone kernels
// paint on every target depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pixel/image_buffer.h"
#include "raster/tests/support/processor_word.h"
#include "raster/tests/support/transfer_fixture.h"
#include "testing/xorshift_random.h"

namespace {

using raster_test::Bgra;
using raster_test::ByteAt;
using raster_test::TestImage;
using raster_test::TestTransfer;

// An 8-bit target and a device attached to it; shapes are painted with 1
// and read back as a picture of '#' and '.'.
struct Canvas {
    // The device is given the address of the image's descriptor, so image is declared first: it
    // exists before device and outlives it.
    TestImage image;
    TestTransfer device;
    explicit Canvas(i32 width = 12, i32 height = 12, const ZGLRect* clip = nullptr)
        : image(width, height, 8) {
        EXPECT_EQ(e3dAttachTransferTarget(device.Get(), &image.Descriptor(), clip, nullptr), 0);
    }
    E3DImageDevice* operator->() { return device.Get(); }
    // Runs the routine stored by the last Prepare call, the fill or the secondary one for
    // outlines, and reads the pointer only now because a Prepare call can replace it. A row is
    // width + 1 characters, so pixel x, y is at y * (width + 1) + x, 13 to a row on the default
    // canvas. The image is cleared at the end, so one prepared shape can be painted twice, filled
    // and then outlined, without the first picture showing through.
    std::string Paint(bool outline = false) {
        auto routine =
            outline ? device->entries.ExecutePaintSecondary : device->entries.ExecutePaint;
        EXPECT_EQ(routine(device.Get()), 0);
        std::string picture;
        for (i32 y = 0; y < image.Descriptor().height; ++y) {
            for (i32 x = 0; x < image.Descriptor().width; ++x)
                picture += image.Get(x, y) != 0 ? '#' : '.';
            picture += '\n';
        }
        std::fill(image.Bytes().begin(), image.Bytes().end(), 0);
        return picture;
    }
};

TEST(DeviceFills, LinesCoverTheSamePixelsEitherWay) {
    Canvas canvas;
    ASSERT_EQ(canvas->entries.PrepareLine(canvas.device.Get(), 0, 0, 5, 9, 1, 0, 0), 0);
    const std::string down = canvas.Paint();
    ASSERT_EQ(canvas->entries.PrepareLine(canvas.device.Get(), 5, 9, 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(canvas.Paint(), down);
    // Every row 0..9 holds a piece that touches the row above.
    for (int y = 0; y <= 9; ++y)
        EXPECT_NE(down.substr(static_cast<size_t>(y) * 13, 12).find('#'), std::string::npos) << y;
    EXPECT_EQ(down[0], '#');
    EXPECT_EQ(down[9 * 13 + 5], '#');

    ASSERT_EQ(canvas->entries.PrepareLine(canvas.device.Get(), 9, 3, 2, 3, 1, 0, 0), 0);
    const std::string flat = canvas.Paint();
    EXPECT_EQ(flat.substr(3 * 13, 12), "..########..");
    EXPECT_EQ(std::count(flat.begin(), flat.end(), '#'), 8);
}

TEST(DeviceFills, LinesClipToTheRectangle) {
    Canvas whole;
    ASSERT_EQ(whole->entries.PrepareLine(whole.device.Get(), 0, 0, 11, 11, 1, 0, 0), 0);
    const std::string unclipped = whole.Paint();
    // Rows step 11/12 of a column: the first row covers columns 0 and 1.
    EXPECT_EQ(unclipped.substr(0, 13), "##..........\n");
    // Clipped right and below: the same pixels inside the clip.
    const ZGLRect clip{0, 0, 7, 9};
    // Clipping must cut the line and not lay it out anew: inside columns 0..7 and rows 0..9, edges
    // included, the pixels equal those of the unclipped line.
    Canvas clipped(12, 12, &clip);
    ASSERT_EQ(clipped->entries.PrepareLine(clipped.device.Get(), 0, 0, 11, 11, 1, 0, 0), 0);
    const std::string inside = clipped.Paint();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const size_t at = static_cast<size_t>(y * 13 + x);
            EXPECT_EQ(inside[at], x <= 7 && y <= 9 ? unclipped[at] : '.') << x << "," << y;
        }
    // Clipped above: the first row starts from the line's position there,
    // round(0 + 2 x 11/12) = 2, and steps on from it.
    const ZGLRect below{0, 2, 11, 11};
    Canvas top(12, 12, &below);
    ASSERT_EQ(top->entries.PrepareLine(top.device.Get(), 0, 0, 11, 11, 1, 0, 0), 0);
    const std::string fromTop = top.Paint();
    // Row 2 runs from round(1.83) = 2 to round(2.75) = 3, the position at the next row, hence two
    // pixels.
    EXPECT_EQ(fromTop.substr(0, 3 * 13), "............\n............\n..##........\n");
    // A line wholly outside the clip rows draws nothing.
    ASSERT_EQ(top->entries.PrepareLine(top.device.Get(), 0, 0, 5, 1, 1, 0, 0), 0);
    // The line ends on row 1 and the clip starts on row 2. The pointer shows that the Prepare call
    // itself found nothing to draw, and the entry stays callable.
    EXPECT_EQ(top->entries.ExecutePaint, &e3dExecuteNothing);
}

TEST(DeviceFills, RectangleCornersInAnyOrderFillTheSameArea) {
    Canvas canvas;
    // The same area by its corners in all four orders. Both edges are inclusive, so it holds 5 x 3
    // = 15 pixels.
    const ZGLRect rects[] = {{2, 3, 6, 5}, {6, 5, 2, 3}, {6, 3, 2, 5}, {2, 5, 6, 3}};
    ASSERT_EQ(canvas->entries.PrepareFillRectangle(canvas.device.Get(), &rects[0], 1, 0, 0), 0);
    const std::string first = canvas.Paint();
    EXPECT_EQ(std::count(first.begin(), first.end(), '#'), 15);
    for (const ZGLRect& r : rects) {
        ASSERT_EQ(canvas->entries.PrepareFillRectangle(canvas.device.Get(), &r, 1, 0, 0), 0);
        EXPECT_EQ(canvas.Paint(), first);
    }
    // The origin moves it; a rectangle outside the clip draws nothing.
    const E3DPoint origin{1, 1};
    ASSERT_EQ(e3dSetTransferOrigin(canvas.device.Get(), &origin), 0);
    ASSERT_EQ(canvas->entries.PrepareFillRectangle(canvas.device.Get(), &rects[0], 1, 0, 0), 0);
    EXPECT_EQ(canvas.Paint().substr(13, 13), "............\n");
    // Lying outside the clip is no error: preparing and painting both return 0, and so does
    // preparing a null rectangle.
    const ZGLRect away{20, 0, 30, 5};
    ASSERT_EQ(canvas->entries.PrepareFillRectangle(canvas.device.Get(), &away, 1, 0, 0), 0);
    EXPECT_EQ(canvas->entries.ExecutePaint(canvas.device.Get()), 0);
    EXPECT_EQ(canvas->entries.PrepareFillRectangle(canvas.device.Get(), nullptr, 1, 0, 0), 0);
}

TEST(DeviceFills, EllipseRadii) {
    Canvas canvas;
    const E3DPoint centre{5, 5};
    // The two zero radii differ: height 0 draws nothing, while width 0 still draws the centre
    // column over rows 5 - 3 to 5 + 3.
    const E3DPoint flat{4, 0}, thin{0, 3}, round{4, 4};
    ASSERT_EQ(canvas->entries.PrepareFillEllipse(canvas.device.Get(), &centre, &flat, 1, 0, 0), 0);
    EXPECT_EQ(canvas->entries.ExecutePaint, &e3dExecuteNothing);
    ASSERT_EQ(canvas->entries.PrepareFillEllipse(canvas.device.Get(), &centre, &thin, 1, 0, 0), 0);
    const std::string column = canvas.Paint();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(column[static_cast<size_t>(y * 13 + x)] == '#', x == 5 && y >= 2 && y <= 8);
    // In the top row dy = 4 becomes 3.5, and sqrt(16 - 12.25) = 1.94 rounds to 2, which makes five
    // pixels. In the next one 2.5 gives 3.12, so 3 and seven pixels.
    ASSERT_EQ(canvas->entries.PrepareFillEllipse(canvas.device.Get(), &centre, &round, 1, 0, 0), 0);
    // Half widths round(sqrt(16 - dy^2)) with dy moved half a row inward.
    EXPECT_EQ(canvas.Paint(),
              "............\n"
              "...#####....\n"
              "..#######...\n"
              ".#########..\n"
              ".#########..\n"
              ".#########..\n"
              ".#########..\n"
              ".#########..\n"
              "..#######...\n"
              "...#####....\n"
              "............\n"
              "............\n");
}

TEST(DeviceFills, PolygonEndsRoundByTheirFractions) {
    raster_test::ProcessorWord word;
    for (bool sse : {true, false}) {
        word.Use(sse);
        Canvas canvas(40, 30);
        const E3DPoint points[] = {{3, 1}, {31, 4}, {36, 27}, {1, 22}};
        ASSERT_EQ(canvas->entries.PrepareFillPolygon(canvas.device.Get(), points, 4, 1, 0, 0), 0);
        const std::string filled = canvas.Paint();
        // The model: the scan converter's list, each end moved one column
        // when its fraction is 0x8000 or more.
        std::vector<u8> table(30 * 48 + 56);
        const ZGLRect clip{0, 0, 39, 29};
        const float floats[] = {3, 1, 31, 4, 36, 27, 1, 22};
        E3DSpanList* list = e3dScanConvertPolygon(reinterpret_cast<E3DSpanList*>(table.data()),
                                                  &clip, 4, floats, nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        bool roundedUp = false, roundedDown = false;
        std::string expected(30 * 41, '.');
        for (i32 y = 0; y < 30; ++y)
            expected[static_cast<size_t>(y * 41 + 40)] = '\n';
        for (i32 r = list->firstRow; r <= list->lastRow; ++r) {
            const E3DSpan& s = list->Rows()[r - list->firstRow];
            roundedUp = roundedUp || s.leftFraction >= 0x8000;
            roundedDown = roundedDown || (s.leftFraction != 0 && s.leftFraction < 0x8000);
            // An end moves when its fraction reaches half of 0x10000: 0x7FFF stays, 0x8000 goes
            // one column right. Both ends follow the same rule, and the right one is still
            // painted.
            const i32 left = s.left + (s.leftFraction > 0x7FFF ? 1 : 0);
            const i32 right = s.right + (s.rightFraction > 0x7FFF ? 1 : 0);
            for (i32 x = left; x <= right; ++x)
                expected[static_cast<size_t>(r * 41 + x)] = '#';
        }
        // Guards the test itself: with fractions on one side of a half only, a fill that always
        // cut or always rounded up could pass unnoticed.
        EXPECT_TRUE(roundedUp && roundedDown);
        EXPECT_EQ(filled, expected) << (sse ? "SSE" : "x87");
        // Two points enclose no area, so the call succeeds and prepares the empty routine.
        ASSERT_EQ(canvas->entries.PrepareFillPolygon(canvas.device.Get(), points, 2, 1, 0, 0), 0);
        EXPECT_EQ(canvas->entries.ExecutePaint, &e3dExecuteNothing);
    }
}

TEST(DeviceFills, OutlineOfARectangleAndOfAnEllipse) {
    Canvas canvas;
    const ZGLRect r{2, 2, 8, 6};
    // One Prepare call sets both routines. The secondary one draws the border on the outermost
    // pixels of the fill, columns 2 and 8 and rows 2 and 6.
    ASSERT_EQ(canvas->entries.PrepareFillRectangle(canvas.device.Get(), &r, 1, 0, 0), 0);
    EXPECT_EQ(canvas.Paint(true),
              "............\n"
              "............\n"
              "..#######...\n"
              "..#.....#...\n"
              "..#.....#...\n"
              "..#.....#...\n"
              "..#######...\n"
              "............\n"
              "............\n"
              "............\n"
              "............\n"
              "............\n");
    // Moving edges are drawn by their pieces, one pixel a row here.
    const E3DPoint centre{5, 5}, radii{5, 3};
    // In row 2 dy = 3 becomes 2.5, and 5 * sqrt(1 - 6.25 / 9) = 2.76 rounds to 3, so columns 2 to
    // 8. The top and bottom rows are closed over their whole width, while the rows between show
    // only their two ends.
    ASSERT_EQ(canvas->entries.PrepareFillEllipse(canvas.device.Get(), &centre, &radii, 1, 0, 0), 0);
    const std::string filled = canvas.Paint();
    EXPECT_EQ(canvas.Paint(true),
              "............\n"
              "............\n"
              "..#######...\n"
              ".#.......#..\n"
              "#.........#.\n"
              "#.........#.\n"
              "#.........#.\n"
              ".#.......#..\n"
              "..#######...\n"
              "............\n"
              "............\n"
              "............\n");
    // Row 4 when filled spans columns 0 to 10, the same two ends that the outline marks there.
    EXPECT_EQ(filled.substr(4 * 13, 13), "###########.\n");
}

// Paints one 2 x 1 span at columns 1..2 of a 4 x 1 target of `depth` bits
// filled with `backdrop`, and returns the target's bytes.
std::vector<u8> PaintSpan(u32 depth, u32 format, u8 backdrop, u32 colour, u32 opacity, u32 mode,
                          i32 left = 1, i32 right = 2) {
    // One-bit images get 32 columns, which fill 4 bytes. The others have at least one column to
    // the right of the span, at right + 1, so an overrun shows in the returned bytes.
    TestImage image(depth == 1 ? 32 : std::max(4, right + 2), 1, depth, format);
    std::fill(image.Bytes().begin(), image.Bytes().end(), backdrop);
    TestTransfer device;
    EXPECT_EQ(e3dAttachTransferTarget(device.Get(), &image.Descriptor(), nullptr, nullptr), 0);
    const ZGLRect r{left, 0, right, 0};
    EXPECT_EQ(e3dFillRectangle(device.Get(), &r, colour, opacity, mode), 0);
    EXPECT_EQ(device->entries.ExecutePaint(device.Get()), 0);
    return {image.Bytes().begin(), image.Bytes().begin() + image.Descriptor().pitch};
}

TEST(DeviceFills, KernelsOfEveryDepth) {
    raster_test::ProcessorWord word;
    for (bool sse : {true, false}) {
        word.Use(sse);
        // In little-endian order the bytes are F0 E0 C0 80. A 32-bit target stores all four, 24
        // bits the low three, 16 bits the low word E0F0 as it stands and 8 bits the lowest byte.
        const u32 c = 0x80C0E0F0u;
        using Bytes = std::vector<u8>;
        EXPECT_EQ(PaintSpan(32, 0, 0x11, c, 0, 0),
                  (Bytes{0x11, 0x11, 0x11, 0x11, 0xF0, 0xE0, 0xC0, 0x80, 0xF0, 0xE0, 0xC0, 0x80,
                         0x11, 0x11, 0x11, 0x11}));
        EXPECT_EQ(PaintSpan(24, 0, 0x11, c, 0, 0),
                  (Bytes{0x11, 0x11, 0x11, 0xF0, 0xE0, 0xC0, 0xF0, 0xE0, 0xC0, 0x11, 0x11, 0x11}));
        EXPECT_EQ(PaintSpan(16, 0, 0x11, c, 0, 0),
                  (Bytes{0x11, 0x11, 0xF0, 0xE0, 0xF0, 0xE0, 0x11, 0x11}));
        EXPECT_EQ(PaintSpan(8, 0, 0x11, c, 0, 0), (Bytes{0x11, 0xF0, 0xF0, 0x11}));
        // An 8-bit target with the blend mode paints the solid colour.
        EXPECT_EQ(PaintSpan(8, 0, 0x11, c, 100, kE3DDrawAlphaBlend),
                  (Bytes{0x11, 0xF0, 0xF0, 0x11}));
        // One bit, inside one byte: bits 2..5 of byte 1 (most significant first).
        EXPECT_EQ(PaintSpan(1, 0, 0x00, 1, 0, 0, 10, 13), (Bytes{0x00, 0x3C, 0x00, 0x00}));
        // Colour 0 clears the same four bits: 0xFF without 0x3C is 0xC3.
        EXPECT_EQ(PaintSpan(1, 0, 0xFF, 0, 0, 0, 10, 13), (Bytes{0xFF, 0xC3, 0xFF, 0xFF}));
        // Columns 6 to 17 cross three bytes: the last two bits of byte 0, byte 1 whole and the
        // first two bits of byte 2.
        EXPECT_EQ(PaintSpan(1, 0, 0x00, 1, 0, 0, 6, 17), (Bytes{0x03, 0xFF, 0xC0, 0x00}));
    }
}

TEST(DeviceFills, BlendAndToneModes) {
    using Bytes = std::vector<u8>;
    // Opacity 256 leaves the target; opacity 0 paints an opaque colour.
    EXPECT_EQ(PaintSpan(32, formatFlagAlpha, 0x40, 0xFF102030u, 256, kE3DDrawAlphaBlend),
              Bytes(16, 0x40));
    // Opacity 0 gives weight 256, and alpha 255 then gives a = 255. The backdrop adds 0x40 * 1 >>
    // 8 = 0, so the colour arrives unchanged, lowest byte first.
    EXPECT_EQ(PaintSpan(24, 0, 0x40, 0xFF102030u, 0, kE3DDrawAlphaBlend),
              (Bytes{0x40, 0x40, 0x40, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0x40, 0x40, 0x40}));
    // Tone with white inverts B, G and R; black flattens them to 127.
    EXPECT_EQ(PaintSpan(32, 0, 0x40, 0xFFFFFFFFu, 0, kE3DFillTone),
              (Bytes{0x40, 0x40, 0x40, 0x40, 0xBF, 0xBF, 0xBF, 0x40, 0xBF, 0xBF, 0xBF, 0x40, 0x40,
                     0x40, 0x40, 0x40}));
    EXPECT_EQ(PaintSpan(24, 0, 0x40, 0, 0, kE3DFillTone),
              (Bytes{0x40, 0x40, 0x40, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x40, 0x40, 0x40}));
}

// The blend executors of every form against the rule on random backdrops:
// d = min(255, (d (256 - a)) >> 8 + w c >> 8) per colour channel, alpha
// 255 - ((255 - d.a)(256 - a)) >> 8 on targets with alpha.
TEST(DeviceFills, BlendFormsFollowTheRule) {
    raster_test::ProcessorWord word;
    nbx_test::Random random(7);
    for (raster_test::KernelForm form :
         {raster_test::KernelForm::kPlain, raster_test::KernelForm::kMmx,
          raster_test::KernelForm::kSse}) {
        word.Use(form);
        for (u32 format : {0u, static_cast<u32>(formatFlagAlpha)}) {
            // Covers the ends of the range and beyond. 0 and 0xFFFFFFF0, which is negative as a
            // signed number, both give weight 256; 256 and 300 give 0; 1, 77, 200 and 255 give
            // 255, 179, 56 and 1.
            for (u32 opacity : {0u, 1u, 77u, 200u, 255u, 256u, 300u, 0xFFFFFFF0u}) {
                TestImage image(37, 3, 32, format);
                for (u8& b : image.Bytes())
                    b = static_cast<u8>(random.Next());
                const std::vector<u8> before = image.Bytes();
                TestTransfer device;
                ASSERT_EQ(
                    e3dAttachTransferTarget(device.Get(), &image.Descriptor(), nullptr, nullptr),
                    0);
                const u32 colour = random.Next();
                // Leaves columns 0 and 36 outside as guards. The 35 columns painted are an odd
                // number, so a form that works on several pixels at once also meets a remainder.
                const ZGLRect r{1, 0, 35, 2};
                ASSERT_EQ(e3dFillRectangle(device.Get(), &r, colour, opacity, kE3DDrawAlphaBlend),
                          0);
                ASSERT_EQ(device->entries.ExecutePaint(device.Get()), 0);
                const u32 w =
                    static_cast<i32>(opacity) < 0 ? 256 : (opacity >= 257 ? 0 : 256 - opacity);
                // Opacity scales the colour's alpha too. a is at most 255, so 256 - a never
                // reaches 0, but at a = 255 a backdrop channel adds at most 255 * 1 >> 8 = 0.
                const u32 a = (w * ByteAt(colour, 3)) >> 8;
                for (i32 y = 0; y < 3; ++y)
                    for (i32 x = 0; x < 37; ++x) {
                        u32 was;
                        std::memcpy(&was, before.data() + y * image.Descriptor().pitch + 4 * x, 4);
                        u32 want = was;
                        if (x >= 1 && x <= 35) {
                            want = 0;
                            // The colour is not multiplied by its alpha, so the sum can pass 255:
                            // backdrop and colour 255 with w = 256 and alpha 0 make 510, which the
                            // minimum cuts to 255.
                            for (int k = 0; k < 3; ++k)
                                want |= std::min<u32>(255, ((ByteAt(was, k) * (256 - a)) >> 8) +
                                                               ((w * ByteAt(colour, k)) >> 8))
                                        << (8 * k);
                            const u32 da = ByteAt(was, 3);
                            // Alpha moves towards 255: da = 0 with a = 255 gives 255 - 0 = 255,
                            // and a = 0 leaves da as it was. Targets without alpha keep their
                            // fourth byte.
                            want |= (format != 0 ? 255 - (((255 - da) * (256 - a)) >> 8) : da)
                                    << 24;
                        }
                        ASSERT_EQ(image.Get(x, y), want)
                            << raster_test::FormName(form) << " opacity " << opacity << " at " << x;
                    }
            }
        }
    }
}

// The streaming solid kernel at every start and length against the plain one.
TEST(DeviceFills, SolidFormsAgreeAtEveryAlignment) {
    raster_test::ProcessorWord word;
    // A 16-byte block holds four 32-bit pixels, so the starts 0..3 meet every position in one, and
    // lengths 1..9 reach from a lone pixel to two blocks and one more.
    for (i32 left = 0; left < 4; ++left)
        for (i32 right = left; right < left + 9; ++right) {
            word.Use(true);
            const std::vector<u8> streamed = PaintSpan(32, 0, 0x5A, 0x01020304u, 0, 0, left, right);
            word.Use(false);
            EXPECT_EQ(streamed, PaintSpan(32, 0, 0x5A, 0x01020304u, 0, 0, left, right))
                << left << ".." << right;
        }
}

}  // namespace
