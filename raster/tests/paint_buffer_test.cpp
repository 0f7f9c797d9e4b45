/*
 * Small pictures are painted through ZGLPaintBuffer and read back pixel by pixel, covering draws,
 * fills, clears, gradients, thin lines and attachment. The usual path is to create images, attach
 * a target with an optional depth image and view port, paint, and compare single pixels as hex
 * text. Where the result alone cannot tell which route a draw took, the tests also look at the
 * sampler and blend left in the pipeline. Attaching has to come before painting, and the target
 * stays locked until it is detached, so many pixels are read while the paint buffer still holds
 * it. Random cases use fixed seeds and compare two routes that must give the same bytes.
 */
#include "raster/buffer/paint_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/object/smart_image.h"
#include "raster/span/span_functions.h"
#include "testing/xorshift_random.h"

namespace paint_buffer_test {
namespace {

using namespace ZerovaGL;

// Eight digits with leading zeros put alpha first, so a failed comparison reads as a colour.
std::string Hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// An image object that records its flushes and locks.
class RecordingImage : public ZGLSmartImage {
public:
    // `locks` counts calls and never goes down, unlike GetLockCount, which gives the locks still
    // held. A test can thus tell an image that was never locked from one that was locked and
    // released.
    u8* LockBuffer(ZGLImageBufferInfo* out, u32 flags, const Rect* rect) override {
        ++locks;
        return ZGLSmartImage::LockBuffer(out, flags, rect);
    }
    [[nodiscard]] NBXError FlushBuffer(u32 flags) override {
        // The flags are noted before the base class runs, so the order and the values are kept
        // whatever it returns.
        flushes.push_back(flags);
        return ZGLSmartImage::FlushBuffer(flags);
    }
    int locks = 0;
    std::vector<u32> flushes;
};

// A picture of w x h pixels of one format, filled with `fill`.
void Make(ZGLSmartImage& image, i32 w, i32 h, u32 format = formatARGB, u32 depth = 32,
          u32 fill = 0) {
    // The image is created anew, so a test can call this again to start over with the same object.
    // The fill copies the low pitchPixel bytes of `fill`: 24-bit pictures take three of them, and
    // `fill` has no more than four to give.
    ASSERT_EQ(image.CreateImage(w, h, format, depth, 0, 1, 0), 0);
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(p, nullptr);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x)
            std::memcpy(p + y * info.pitchLine + x * info.pitchPixel, &fill,
                        static_cast<size_t>(info.pitchPixel));
    ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
}

// The position is not checked. As in Make, just the low bytes of `value` that fit one pixel are
// written.
void Put(ZGLSmartImage& image, i32 x, i32 y, u32 value) {
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(p, nullptr);
    std::memcpy(p + y * info.pitchLine + x * info.pitchPixel, &value,
                static_cast<size_t>(info.pitchPixel));
    ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
}

// Starting from zero leaves the upper bytes clear for pixels narrower than four bytes, and a
// failed lock also reads as 0. The tests call this while a paint buffer still has the image
// locked, so it relies on nested locks.
u32 At(ZGLSmartImage& image, i32 x, i32 y) {
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    u32 v = 0;
    if (p) {
        std::memcpy(&v, p + y * info.pitchLine + x * info.pitchPixel,
                    static_cast<size_t>(info.pitchPixel));
        (void)image.UnlockBuffer(ZGLImageObject::lockRead);
    }
    return v;
}

// A depth image is an ordinary 32-bit picture whose pixels hold the bits of a float. Copying the
// bits avoids a numeric conversion.
float DepthAt(ZGLSmartImage& image, i32 x, i32 y) {
    const u32 bits = At(image, x, y);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// This is the inverse of DepthAt and makes fill values for depth images.
u32 Bits(float v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

TEST(PaintBufferDrawImage, SubPixelPositionSamplesWholePositionCopies) {
    ZGLSmartImage target, source;
    Make(target, 16, 8, formatARGB, 32, 0xFF000000);
    Make(source, 2, 1);
    Put(source, 0, 0, 0xFF000000);
    Put(source, 1, 0, 0xFFFFFFFF);
    ZGLPaintBuffer buffer;
    ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, nullptr), 0);

    ZGLPaintParameter param;
    // Fixed positions have 16 fraction bits, so this is x = 10.5 and y = 3.
    param.ptPaint = {10 << 16 | 0x8000, 3 << 16};
    param.nFlags = static_cast<u32>(paintFixedPosition);
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    // Smooth by default: pixel 11 lies half way between the two texels;
    // pixel 12 repeats the last column (the two halves of the mix each
    // truncate, so white becomes FE).
    EXPECT_EQ(buffer.Pipeline().spanSource, ZGLSpanSource{span::Bilinear32});
    // The centre of pixel 10 falls on the left edge of the source and takes the first texel. The
    // centre of pixel 11 falls on source x = 1.0, midway between the texel centres 0.5 and 1.5, so
    // half of 255 gives 7F.
    EXPECT_EQ(Hex(At(target, 10, 3)), "FF000000");
    EXPECT_EQ(Hex(At(target, 11, 3)), "FF7F7F7F");
    EXPECT_EQ(Hex(At(target, 12, 3)), "FFFEFEFE");

    // A whole position copies directly.
    ASSERT_EQ(buffer.FillClearTarget(0x11111111, clearTargetColor), 0);
    // Without the fixed-position flag the same field counts whole pixels.
    param.nFlags = 0;
    param.ptPaint = {10, 3};
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    // A null sampler marks the direct copy, which does not go through the sampling rows.
    EXPECT_EQ(buffer.Pipeline().spanSource, nullptr);
    EXPECT_EQ(Hex(At(target, 9, 3)), "11111111");
    EXPECT_EQ(Hex(At(target, 10, 3)), "FF000000");
    EXPECT_EQ(Hex(At(target, 11, 3)), "FFFFFFFF");
    EXPECT_EQ(Hex(At(target, 12, 3)), "11111111");

    // Without smoothing a half position rounds (ties to even) and copies.
    ASSERT_EQ(buffer.FillClearTarget(0x11111111, clearTargetColor), 0);
    param.ptPaint = {10 << 16 | 0x8000, 3 << 16};
    param.nFlags = static_cast<u32>(paintFixedPosition | paintUnsmoothStretch);
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    EXPECT_EQ(buffer.Pipeline().spanSource, nullptr);
    // The position 10.5 goes to the even neighbour 10, so the two texels land on pixels 10 and 11
    // unmixed.
    EXPECT_EQ(Hex(At(target, 10, 3)), "FF000000");
    EXPECT_EQ(Hex(At(target, 11, 3)), "FFFFFFFF");

    // Smooth and unsmooth together sample the nearest texel.
    ASSERT_EQ(buffer.FillClearTarget(0x11111111, clearTargetColor), 0);
    const ZGLAffine twice = {2, 0, 0, 2, 0, 0};
    // A fresh parameter drops the fixed-position flag and the old position, so the matrix alone
    // places the picture.
    param = ZGLPaintParameter();
    param.pAffine = &twice;
    param.nFlags = static_cast<u32>(paintUnsmoothStretch);
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    EXPECT_EQ(buffer.Pipeline().spanSource, ZGLSpanSource{span::Nearest32Packed});
    // At scale two, the centre of pixel 1 maps to 0.75 in texel 0, pixels 2 and 3 map to 1.25 and
    // 1.75 in texel 1, and pixel 4 maps to 2.25, beyond the picture.
    EXPECT_EQ(Hex(At(target, 1, 1)), "FF000000");
    EXPECT_EQ(Hex(At(target, 2, 1)), "FFFFFFFF");
    EXPECT_EQ(Hex(At(target, 3, 1)), "FFFFFFFF");
    EXPECT_EQ(Hex(At(target, 4, 1)), "11111111");
}

TEST(PaintBufferDrawImage, TwentyFourBitSourcesAreNeverBilinear) {
    ZGLSmartImage target, source;
    Make(target, 8, 8);
    Make(source, 2, 2, formatRGB, 24, 0x00102030);
    ZGLPaintBuffer buffer;
    ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, nullptr), 0);
    // The matrix doubles the picture and moves it by one, so it covers pixels 1 to 4 both ways and
    // leaves pixel 5 alone.
    const ZGLAffine half = {2, 0, 0, 2, 1, 1};
    ZGLPaintParameter param;
    param.pAffine = &half;
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    // The draw does not ask for unsmoothed sampling, yet a 24-bit source still gets the
    // nearest-texel reader, which fills in an alpha of FF.
    EXPECT_EQ(buffer.Pipeline().spanSource, ZGLSpanSource{span::Nearest24});
    EXPECT_EQ(Hex(At(target, 2, 2)), "FF102030");
    EXPECT_EQ(Hex(At(target, 4, 4)), "FF102030");
    EXPECT_EQ(Hex(At(target, 5, 5)), "00000000");

    // A direct copy goes through the 24-bit reader.
    param.pAffine = nullptr;
    param.ptPaint = {6, 0};
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    EXPECT_EQ(Hex(At(target, 6, 0)), "FF102030");
    EXPECT_EQ(Hex(At(target, 7, 1)), "FF102030");
}

TEST(PaintBufferDrawImage, RefusedAndInvisibleDraws) {
    ZGLSmartImage target;
    RecordingImage source;
    Make(target, 8, 8);
    Make(source, 4, 4, formatARGB, 32, 0xFFFFFFFF);
    ZGLPaintBuffer buffer;
    ZGLPaintParameter param;
    // Drawing before a target is attached is refused with 3, the same code as for a missing
    // source.
    EXPECT_EQ(buffer.DrawImage(&param, &source, nullptr), 3);  // no target
    ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, nullptr), 0);
    EXPECT_EQ(buffer.DrawImage(&param, nullptr, nullptr), 3);

    // A shaped draw needs three vertices.
    const float two[4] = {0, 0, 3, 3};
    param.pVertices = two;
    param.countVertex = 2;
    param.nFlags = static_cast<u32>(paintPolygonShaped);
    source.locks = 0;
    EXPECT_EQ(buffer.DrawImage(&param, &source, nullptr), 3);
    // A refused draw must not leave the source locked.
    EXPECT_EQ(source.GetLockCount(), 0);

    // A direct copy left of the view port draws nothing and locks nothing.
    param = ZGLPaintParameter();
    // The picture is four pixels wide, so at -4 it covers columns -4 to -1 and just misses the
    // view port.
    param.ptPaint = {-4, 2};
    source.locks = 0;
    EXPECT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    // The call succeeds without locking the source even once, which is stricter than a balanced
    // lock count.
    EXPECT_EQ(source.locks, 0);
    for (i32 y = 0; y < 8; ++y)
        EXPECT_EQ(At(target, 0, y), 0u);

    // A clip beyond the image draws nothing.
    const Rect outside = {10, 10, 4, 4};
    param.ptPaint = {0, 0};
    EXPECT_EQ(buffer.DrawImage(&param, &source, &outside), 0);
    // A quarter turn sends the draw through the transformed route. The turned picture would cover
    // pixel (1, 1) if the clip were ignored.
    const ZGLAffine turn = {0, 1, -1, 0, 4, 0};
    param.pAffine = &turn;
    EXPECT_EQ(buffer.DrawImage(&param, &source, &outside), 0);
    EXPECT_EQ(At(target, 1, 1), 0u);
    EXPECT_EQ(source.GetLockCount(), 0);
}

TEST(PaintBufferDrawImage, ShapedDrawPaintsInsideTheVertices) {
    ZGLSmartImage target, source;
    Make(target, 8, 8);
    Make(source, 4, 4, formatARGB, 32, 0xFFFFFFFF);
    ZGLPaintBuffer buffer;
    ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, nullptr), 0);
    // The upper-left half of the source, at (2, 2).
    const float triangle[6] = {0, 0, 4, 0, 0, 4};
    ZGLPaintParameter param;
    param.ptPaint = {2, 2};
    // The vertices are in source coordinates and move with ptPaint, so the corner (0, 0) lands on
    // target (2, 2).
    param.pVertices = triangle;
    param.countVertex = 3;
    param.nFlags = static_cast<u32>(paintPolygonShaped);
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    EXPECT_EQ(Hex(At(target, 2, 2)), "FFFFFFFF");
    // The centre of this pixel is source (2.5, 1.5), exactly on the sloping edge x + y = 4, and it
    // counts as inside.
    EXPECT_EQ(Hex(At(target, 4, 3)), "FFFFFFFF");
    // Its centre is source (3.5, 3.5), within the picture but beyond the sloping edge, so the
    // shape keeps it unpainted.
    EXPECT_EQ(Hex(At(target, 5, 5)), "00000000");
    EXPECT_EQ(Hex(At(target, 1, 2)), "00000000");
}

// Random premultiplied-looking pixels with zero, opaque and alpha-254 ones
// among them, row by row over the whole picture.
void FillRandom(ZGLSmartImage& image, nbx_test::Random& random) {
    // The pixels must be four bytes wide, since the offsets use x * 4. Channels may be larger than
    // alpha. How many numbers are drawn depends on each roll, so a change to the choice below
    // shifts the data of all later cases in the run.
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(p, nullptr);
    for (i32 y = 0; y < info.height; ++y)
        for (i32 x = 0; x < info.width; ++x) {
            const u32 roll = random.Below(8);
            const u32 v = roll == 0   ? 0
                          : roll == 1 ? random.Next() | 0xFF000000u
                          : roll == 2 ? (random.Next() & 0xFFFFFF) | 0xFE000000u
                                      : random.Next();
            std::memcpy(p + y * info.pitchLine + x * 4, &v, 4);
        }
    ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
}

// The pixels come row by row without padding, so (x, y) is at y * width + x. A failed lock gives
// an empty vector.
std::vector<u32> Pixels(ZGLSmartImage& image) {
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    std::vector<u32> all;
    if (!p)
        return all;
    for (i32 y = 0; y < info.height; ++y)
        for (i32 x = 0; x < info.width; ++x) {
            u32 v;
            std::memcpy(&v, p + y * info.pitchLine + x * 4, 4);
            all.push_back(v);
        }
    (void)image.UnlockBuffer(ZGLImageObject::lockRead);
    return all;
}

// `clip` counts in source pixels and `view` in target pixels. Each one takes effect only when its
// flag is set.
struct PlacedDraw {
    i32 targetW, targetH, sourceW, sourceH, x, y;
    bool clipped;
    Rect clip;
    bool viewed;
    Rect view;
};

// An untransformed "over" goes straight to the blend; the same picture
// drawn as a shape covering it goes through the sampler and the span rows.
// Both must leave the same bytes wherever the picture lands and however
// it is cut. Counts in `spanDraws` the shaped draws that painted rows.
void ExpectDirectEqualsShaped(const PlacedDraw& c, nbx_test::Random& random, int& spanDraws) {
    ZGLSmartImage direct, shaped, source;
    Make(direct, c.targetW, c.targetH);
    Make(shaped, c.targetW, c.targetH);
    Make(source, c.sourceW, c.sourceH);
    FillRandom(source, random);
    // The background is random too, so a pixel painted by one route and missed by the other shows
    // up. It goes into `direct` and is then copied to `shaped`, which gives both routes the same
    // start.
    FillRandom(direct, random);
    {
        ZGLImageBufferInfo info;
        u8* to = shaped.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        ASSERT_NE(to, nullptr);
        const std::vector<u32> from = Pixels(direct);
        // Rows are copied one at a time because the pitch of a line may be larger than its pixels.
        for (i32 y = 0; y < c.targetH; ++y)
            std::memcpy(to + y * info.pitchLine, from.data() + y * c.targetW,
                        static_cast<size_t>(c.targetW) * 4);
        ASSERT_EQ(shaped.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    }
    const Rect* clip = c.clipped ? &c.clip : nullptr;
    const Rect* view = c.viewed ? &c.view : nullptr;

    ZGLPaintParameter param;
    param.ptPaint = {c.x, c.y};
    {
        ZGLPaintBuffer buffer;
        ASSERT_EQ(buffer.AttachTargetImage(&direct, nullptr, view), 0);
        ASSERT_EQ(buffer.DrawImage(&param, &source, clip), 0);
        // These two checks prove that the draw took the direct route. Without them the test could
        // compare the span rows with themselves.
        EXPECT_EQ(buffer.Pipeline().blend, ZGLSpanBlend{span::AlphaBlend});
        EXPECT_EQ(buffer.Pipeline().spanSource, nullptr);
    }
    // The shape is the part of the picture the clip keeps.
    i32 left = 0, top = 0, right = c.sourceW, bottom = c.sourceH;
    // The clip is cut to the picture: {10, 7, 20, 20} on a 13 x 9 picture leaves columns 10 to 12
    // and rows 7 to 8, a part of 3 x 2.
    if (clip) {
        left = std::max(left, clip->x);
        top = std::max(top, clip->y);
        right = std::min(right, clip->x + clip->w);
        bottom = std::min(bottom, clip->y + clip->h);
    }
    // When nothing is left, the shaped draw is skipped and `shaped` keeps its background. The
    // comparison below then shows that the direct draw painted nothing either.
    if (right > left && bottom > top) {
        const float w = static_cast<float>(right - left), h = static_cast<float>(bottom - top);
        // The outline starts at (0, 0) even when the clip does not, because the vertices count
        // from the corner of the part that is kept.
        const float outline[8] = {0, 0, w, 0, w, h, 0, h};
        param.pVertices = outline;
        param.countVertex = 4;
        // Nearest-texel sampling returns the source pixels unchanged. A smooth mix truncates and
        // would turn FF into FE.
        param.nFlags = static_cast<u32>(paintPolygonShaped | paintUnsmoothStretch);
        ZGLPaintBuffer buffer;
        ASSERT_EQ(buffer.AttachTargetImage(&shaped, nullptr, view), 0);
        ASSERT_EQ(buffer.DrawImage(&param, &source, clip), 0);
        // Without a visible row the call ends before choosing a sampler.
        spanDraws += buffer.Pipeline().spanSource != nullptr;
    }
    const std::vector<u32> a = Pixels(direct), b = Pixels(shaped);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(Hex(a[i]), Hex(b[i]))
            << "pixel (" << i % c.targetW << ", " << i / c.targetW << ") of a " << c.sourceW << "x"
            << c.sourceH << " picture at (" << c.x << ", " << c.y << ")";
}

TEST(PaintBufferDrawImage, DirectOverEqualsTheSpanRows) {
    // The cases cover an exact fit, overlap at the edges, a single pixel, a source larger than the
    // target, and clips and view ports. In the fourth, a 13 x 9 picture at (30, 20) shows just 7 x
    // 3 pixels on the 37 x 23 target.
    const PlacedDraw kCases[] = {
        {16, 8, 16, 8, 0, 0, false, {}, false, {}},
        {37, 23, 13, 9, 5, 3, false, {}, false, {}},
        {37, 23, 13, 9, -4, -2, false, {}, false, {}},
        {37, 23, 13, 9, 30, 20, false, {}, false, {}},
        {37, 23, 1, 1, 36, 22, false, {}, false, {}},
        {37, 23, 3, 40, 7, -5, false, {}, false, {}},
        {37, 23, 50, 30, -6, -3, false, {}, false, {}},
        {37, 23, 13, 9, 2, 1, true, {3, 2, 7, 5}, false, {}},
        {37, 23, 13, 9, 2, 1, true, {-3, -2, 9, 6}, false, {}},
        {37, 23, 13, 9, 2, 1, true, {10, 7, 20, 20}, false, {}},
        {37, 23, 13, 9, 2, 1, true, {10, 0, 8, 4}, false, {}},
        {37, 23, 13, 9, 2, 1, false, {}, true, {4, 3, 9, 5}},
        {37, 23, 29, 17, -1, 2, true, {1, 1, 26, 14}, true, {6, 0, 30, 23}},
    };
    // One generator runs through the fixed and the random cases, so adding a fixed case changes
    // the data of all those after it.
    nbx_test::Random random(65);
    int spanDraws = 0;
    for (const PlacedDraw& c : kCases)
        ExpectDirectEqualsShaped(c, random, spanDraws);
    // Each fixed case has to paint something through the span rows, or its comparison would prove
    // nothing about them.
    EXPECT_EQ(spanDraws, static_cast<int>(std::size(kCases)));
    spanDraws = 0;
    for (int i = 0; i < 80; ++i) {
        PlacedDraw c{};
        c.targetW = 1 + static_cast<i32>(random.Below(40));
        c.targetH = 1 + static_cast<i32>(random.Below(20));
        c.sourceW = 1 + static_cast<i32>(random.Below(40));
        c.sourceH = 1 + static_cast<i32>(random.Below(20));
        // x runs from -6 to targetW + 1 and y from -3 to targetH, so some pictures hang over an
        // edge or miss the target.
        c.x = static_cast<i32>(random.Below(static_cast<u32>(c.targetW) + 8)) - 6;
        c.y = static_cast<i32>(random.Below(static_cast<u32>(c.targetH) + 4)) - 3;
        c.clipped = random.Below(3) == 0;
        // Width and height can be 0 and the corner can be negative, so empty clips and clips that
        // start outside the picture also occur.
        c.clip = {static_cast<i32>(random.Below(12)) - 3, static_cast<i32>(random.Below(6)) - 2,
                  static_cast<i32>(random.Below(40)), static_cast<i32>(random.Below(20))};
        c.viewed = random.Below(3) == 0;
        // The view port has at least one pixel and stays inside the target, because its width is
        // at most targetW - vx and its height at most targetH - vy. A view port wholly outside
        // would make the attachment fail.
        const i32 vx = static_cast<i32>(random.Below(static_cast<u32>(c.targetW)));
        const i32 vy = static_cast<i32>(random.Below(static_cast<u32>(c.targetH)));
        c.view = {vx, vy, 1 + static_cast<i32>(random.Below(static_cast<u32>(c.targetW - vx))),
                  1 + static_cast<i32>(random.Below(static_cast<u32>(c.targetH - vy)))};
        SCOPED_TRACE(i);
        ExpectDirectEqualsShaped(c, random, spanDraws);
        // A failed ASSERT inside the helper returns from the helper alone. Stopping here keeps the
        // first differing case from being buried under later ones.
        if (HasFatalFailure())
            return;
    }
    // Most random draws land somewhere.
    EXPECT_GT(spanDraws, 40);
}

TEST(PaintBufferDrawImage, DepthTestWithAndWithoutZBuffer) {
    ZGLSmartImage target, depth, source;
    Make(target, 4, 1, formatARGB, 32, 0xFF000000);
    Make(source, 4, 1, formatARGB, 32, 0xFF204060);
    ZGLPaintParameter param;
    param.nFlags = static_cast<u32>(paintWithZOrder);
    param.zOrder = 0.5f;

    // Without a z-buffer the draw is an ordinary one.
    {
        ZGLPaintBuffer buffer;
        ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, nullptr), 0);
        ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
        EXPECT_EQ(Hex(At(target, 3, 0)), "FF204060");
    }
    Make(target, 4, 1, formatARGB, 32, 0xFF000000);
    // Smaller depths are nearer. The entries are now 1.0, 0.25, 0.5 and 1.0, and the draw comes in
    // at 0.5.
    Make(depth, 4, 1, formatARGB, 32, Bits(1.0f));
    Put(depth, 1, 0, Bits(0.25f));
    Put(depth, 2, 0, Bits(0.5f));
    ZGLPaintBuffer buffer;
    ASSERT_EQ(buffer.AttachTargetImage(&target, &depth, nullptr), 0);
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    EXPECT_EQ(Hex(At(target, 0, 0)), "FF204060");
    EXPECT_EQ(Hex(At(target, 1, 0)), "FF000000");  // nearer entry
    EXPECT_EQ(Hex(At(target, 2, 0)), "FF204060");  // equal depth passes
    // A pixel that passes stores the depth of the draw, so 1.0 becomes 0.5, while the nearer 0.25
    // stays.
    EXPECT_EQ(DepthAt(depth, 0, 0), 0.5f);
    EXPECT_EQ(DepthAt(depth, 1, 0), 0.25f);

    // A paint function behind the test; test-only leaves the depth.
    Make(source, 4, 1, formatARGB, 32, 0x00010101);
    // The flags are added to the depth flag from before, so the test still runs, now with an
    // additive paint and without storing the depth.
    param.nFlags |= static_cast<u32>(paintFunctionAdd | paintWithZOrderNoWrite);
    // 0.3 passes the 0.5 stored at pixel 0 and fails against the 0.25 at pixel 1.
    param.zOrder = 0.3f;
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    // Adding 00010101 to FF204060 gives FF214161. The stored depth staying at 0.5, not 0.3, shows
    // that nothing was written.
    EXPECT_EQ(Hex(At(target, 0, 0)), "FF214161");
    EXPECT_EQ(Hex(At(target, 1, 0)), "FF000000");
    EXPECT_EQ(DepthAt(depth, 0, 0), 0.5f);
}

TEST(PaintBufferDrawImage, SourceFormatsMeetTheirFilters) {
    ZGLSmartImage target, plain, keyed, indexed;
    Make(target, 4, 3, formatARGB, 32, 0xFF000000);
    ZGLPaintBuffer buffer;
    ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, nullptr), 0);
    ZGLPaintParameter param;

    // Not premultiplied: premultiplied first, then blended.
    Make(plain, 1, 1, formatARGB | formatFlagNoProductOfAlpha, 32, 0x80FF8040);
    // Alpha 80 halves the channels FF, 80 and 40 to 80, 40 and 20, and opaque black below adds
    // nothing to them.
    ASSERT_EQ(buffer.DrawImage(&param, &plain, nullptr), 0);
    EXPECT_EQ(Hex(At(target, 0, 0)), "FF804020");

    // Colour-key format: the key colour vanishes whatever its alpha.
    Make(keyed, 2, 1, formatARGB | formatFlagClipping, 32, 0x80FF00FF);
    // The key has alpha 00 while the pixels have alpha 80, so a match shows that alpha is left out
    // of the comparison.
    keyed.GetBuffer()->colorClip = 0x00FF00FF;
    Put(keyed, 1, 0, 0xFF0000FF);
    param.ptPaint = {0, 1};
    ASSERT_EQ(buffer.DrawImage(&param, &keyed, nullptr), 0);
    EXPECT_EQ(Hex(At(target, 0, 1)), "FF000000");
    EXPECT_EQ(Hex(At(target, 1, 1)), "FF0000FF");

    // Indexed: the index goes through the palette.
    Make(indexed, 2, 1, formatRGB | formatFlagPalette, 8, 0);
    const u32 palette[2] = {0xFF112233, 0xFF445566};
    // SetPaletteTable returns the number of entries it took.
    ASSERT_EQ(indexed.SetPaletteTable(palette, 2), 2);
    // The picture was filled with index 0, and this makes the second pixel index 1.
    Put(indexed, 1, 0, 1);
    param.ptPaint = {0, 2};
    ASSERT_EQ(buffer.DrawImage(&param, &indexed, nullptr), 0);
    EXPECT_EQ(Hex(At(target, 0, 2)), "FF112233");
    EXPECT_EQ(Hex(At(target, 1, 2)), "FF445566");
}

TEST(PaintBufferFill, ClearTargetFlags) {
    // No flags at all means both targets are cleared, while a value without either known bit, such
    // as 4, clears neither.
    const struct {
        u64 flags;
        bool colour;
        bool depth;
    } kCases[] = {{0, true, true},
                  {clearTargetColor, true, false},
                  {clearTargetZBuffer, false, true},
                  {clearTargetColor | clearTargetZBuffer, true, true},
                  {4, false, false}};
    for (const auto& c : kCases) {
        ZGLSmartImage target, depth;
        Make(target, 4, 4, formatARGB, 32, 0x01010101);
        Make(depth, 4, 4, formatARGB, 32, 0x02020202);
        ZGLPaintBuffer buffer;
        // The view port covers columns and rows 1 to 2, so (0, 0) and (3, 3) serve as outside
        // pixels.
        const Rect view = {1, 1, 2, 2};
        ASSERT_EQ(buffer.AttachTargetImage(&target, &depth, &view), 0);
        ASSERT_EQ(buffer.FillClearTarget(0xFF336699, c.flags), 0);
        EXPECT_EQ(Hex(At(target, 1, 1)), c.colour ? "FF336699" : "01010101") << c.flags;
        EXPECT_EQ(Hex(At(target, 2, 2)), c.colour ? "FF336699" : "01010101") << c.flags;
        // The depth does not take the given colour. 7F000000 read as a float is about 1.7e38, so
        // ordinary depths drawn afterwards count as nearer.
        EXPECT_EQ(Hex(At(depth, 2, 1)), c.depth ? "7F000000" : "02020202") << c.flags;
        // Outside the view port nothing changes.
        EXPECT_EQ(Hex(At(target, 0, 0)), "01010101");
        EXPECT_EQ(Hex(At(depth, 3, 3)), "02020202");
    }
}

TEST(PaintBufferFill, FlushReportsWritesOnce) {
    RecordingImage target;
    Make(target, 4, 4);
    ZGLPaintBuffer buffer;
    ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, nullptr), 0);
    ASSERT_EQ(buffer.FillRectangle(0, 0, 2, 2, 0xFFFFFFFF, 0, 0), 0);
    ASSERT_EQ(buffer.Flush(), 0);
    ASSERT_EQ(buffer.Finish(), 0);
    // The fill is reported by the first flush with 2. Nothing is painted between Flush and Finish,
    // so the second one carries 0.
    EXPECT_EQ(target.flushes, (std::vector<u32>{2, 0}));
    EXPECT_EQ(target.GetLockCount(), 1);  // still locked
    // Flushing does not release the target; detaching does.
    ASSERT_EQ(buffer.DetachTargetImage(), 0);
    EXPECT_EQ(target.GetLockCount(), 0);
}

TEST(PaintBufferFill, PolygonsGradientsAndTheStacksTransparency) {
    ZGLSmartImage target;
    Make(target, 8, 4, formatARGB, 32, 0xFF000000);
    ZGLPaintBuffer buffer;
    ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, nullptr), 0);
    const float two[4] = {0, 0, 1, 1};
    // A polygon needs three vertices, and fewer are refused with 3.
    EXPECT_EQ(buffer.FillPolygon(two, 2, 0xFFFFFFFF, 0, 0), 3);

    // Black to white over four pixels: a quarter step per pixel.
    const u32 colours[2] = {0xFF000000, 0xFFFFFFFF};
    ASSERT_EQ(buffer.SetLinearGradient(0, 0, 4, 0, colours, 2), 0);
    // The colour argument is 0 and has no effect while a gradient is set.
    ASSERT_EQ(buffer.FillRectangle(0, 0, 8, 1, 0, 0, 0), 0);
    EXPECT_EQ(Hex(At(target, 0, 0)), "FF000000");
    // Pixel 2 is two of the four steps along, and half of 255 gives 7F. Pixel 5 lies past the end
    // and repeats the last colour.
    EXPECT_EQ(Hex(At(target, 2, 0)), "FF7F7F7F");
    EXPECT_EQ(Hex(At(target, 5, 0)), "FFFFFFFF");
    // No colours: the fill's own colour.
    ASSERT_EQ(buffer.SetLinearGradient(0, 0, 4, 0, nullptr, 0), 0);
    ASSERT_EQ(buffer.FillRectangle(0, 1, 8, 1, 0xFF123456, 0, 0), 0);
    EXPECT_EQ(Hex(At(target, 3, 1)), "FF123456");
    buffer.ResetGradient();

    // Half transparent through the stack.
    const ZGLAffine shift = {1, 0, 0, 1, 0, 2};
    // The matrix moves the drawing down two rows, and 128 makes it half transparent, although the
    // fill call itself asks for neither.
    ASSERT_EQ(buffer.AddTransformation(&shift, 128), 0);
    ASSERT_EQ(buffer.FillRectangle(0, 0, 2, 1, 0xFF804020, 0, 0), 0);
    // Half of 80, 40 and 20 over black is 40, 20 and 10. The rectangle was given at row 0 and
    // appears at row 2.
    EXPECT_EQ(Hex(At(target, 1, 2)), "FF402010");
    EXPECT_EQ(Hex(At(target, 2, 2)), "FF000000");
}

TEST(PaintBufferFill, ClosedOutlineDrawsEveryPixelOnce) {
    ZGLSmartImage target;
    Make(target, 16, 16, formatARGB, 32, 0xFF000000);
    ZGLPaintBuffer buffer;
    ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, nullptr), 0);
    // The first line is steep, so its first row is its start pixel alone.
    const float outline[8] = {2.5f, 2.5f, 5.5f, 12.5f, 12.5f, 6.5f, 2.5f, 2.5f};
    // Adding a small colour shows any pixel drawn twice.
    ASSERT_EQ(buffer.DrawThinLines(outline, 3, 0x00101010, 0, static_cast<i32>(paintFunctionAdd)),
              0);
    // The count given above is of lines, not points: three lines use four points, and the last
    // point repeats the first to close the outline.
    int drawn = 0;
    for (i32 y = 0; y < 16; ++y)
        for (i32 x = 0; x < 16; ++x) {
            const u32 v = At(target, x, y);
            // A pixel painted twice would read FF202020. The corners are where this could happen,
            // since two lines meet there.
            EXPECT_TRUE(v == 0xFF000000 || v == 0xFF101010) << x << "," << y << " " << Hex(v);
            drawn += v == 0xFF101010;
        }
    EXPECT_EQ(Hex(At(target, 2, 2)), "FF101010");
    // The check in the loop would also pass on an empty picture, so a minimum number of painted
    // pixels is needed.
    EXPECT_GT(drawn, 20);
}

TEST(PaintBufferAttach, ViewPortsAndZBufferSizes) {
    ZGLSmartImage target, small;
    Make(target, 8, 8, formatARGB, 32, 0);
    Make(small, 4, 4);
    ZGLPaintBuffer buffer;
    // A missing target gives 3, while a depth image smaller than the target and a view port
    // outside it both give 1.
    EXPECT_EQ(buffer.AttachTargetImage(nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(buffer.AttachTargetImage(&target, &small, nullptr), 1);
    // A failed attachment must leave both images unlocked, including any it had locked before it
    // found the sizes unequal.
    EXPECT_EQ(target.GetLockCount(), 0);
    EXPECT_EQ(small.GetLockCount(), 0);
    const Rect outside = {20, 20, 4, 4};
    EXPECT_EQ(buffer.AttachTargetImage(&target, nullptr, &outside), 1);
    // After the failed attachment there is no target, so the fill reports success and paints
    // nothing.
    EXPECT_EQ(buffer.FillRectangle(0, 0, 8, 8, 0xFFFFFFFF, 0, 0), 0);
    EXPECT_EQ(At(target, 0, 0), 0u);

    // A view port: coordinates stay those of the image, drawing stays inside.
    const Rect view = {2, 2, 4, 4};
    // The view port covers columns and rows 2 to 5, so 5 is the last painted pixel and 6 is
    // already outside.
    ASSERT_EQ(buffer.AttachTargetImage(&target, nullptr, &view), 0);
    ASSERT_EQ(buffer.FillRectangle(0, 0, 8, 8, 0xFFFFFFFF, 0, 0), 0);
    EXPECT_EQ(Hex(At(target, 1, 1)), "00000000");
    EXPECT_EQ(Hex(At(target, 2, 2)), "FFFFFFFF");
    EXPECT_EQ(Hex(At(target, 5, 5)), "FFFFFFFF");
    EXPECT_EQ(Hex(At(target, 6, 6)), "00000000");
}

TEST(PaintBufferAttach, DrawInterfaceCast) {
    ZGLPaintBuffer buffer;
    ZGLPaintContextInterface* context = &buffer;
    // The buffer has several base classes, which can lie at different addresses inside it. The
    // cast must give the same adjusted pointer as static_cast, not merely a non-null one.
    EXPECT_EQ(nbxCast<ZGLDrawContextInterface>(context),
              static_cast<ZGLDrawContextInterface*>(&buffer));
    EXPECT_EQ(nbxCast<ZGLPaintParameterContext>(context),
              static_cast<ZGLPaintParameterContext*>(&buffer));
    // Naming the base class calls its own IsKindOf without virtual dispatch, so this checks the
    // class chain as seen from that base.
    EXPECT_TRUE(buffer.ZGLPaintParameterContext::IsKindOf(&SSystem::SObject::classInfo));
    // The name comes from the real class even through an interface pointer, and it includes the
    // namespace.
    EXPECT_STREQ(context->GetClassName(), "ZerovaGL::ZGLPaintBuffer");
}

}  // namespace
}  // namespace paint_buffer_test
