// The row procedures share a call's rows among up to four workers; the
// bytes must be those of one worker painting every row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/object/smart_image.h"
#include "raster/buffer/paint_buffer.h"
#include "testing/xorshift_random.h"

namespace paint_buffer_parallel_test {
namespace {

using namespace ZerovaGL;

// The same seed gives the same picture, so the runs with one and four workers start from equal
// bytes.
void Fill(ZGLSmartImage& image, i32 w, i32 h, u32 seed) {
    ASSERT_EQ(image.CreateImage(w, h, formatARGB, 32, 0, 1, 0), 0);
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(p, nullptr);
    nbx_test::Random random(seed);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            // Premultiplied: no colour channel above alpha.
            const u32 a = random.Below(256), v = random.Next();
            u32 pixel = a << 24;
            // Each channel is scaled by alpha / 255 and truncated: 200 with alpha 128 becomes 100.
            for (u32 k = 0; k < 24; k += 8)
                pixel |= (((v >> k) & 0xFF) * a / 255) << k;
            std::memcpy(p + y * info.pitchLine + 4 * x, &pixel, 4);
        }
    ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
}

// Rows are copied without the padding of the pitch, four bytes for each pixel. A failed lock gives
// an empty vector.
std::vector<u8> Bytes(ZGLSmartImage& image) {
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    std::vector<u8> out;
    for (i32 y = 0; p && y < info.height; ++y)
        out.insert(out.end(), p + y * info.pitchLine, p + y * info.pitchLine + 4 * info.width);
    if (p)
        (void)image.UnlockBuffer(ZGLImageObject::lockRead);
    return out;
}

// A rotated, smoothly sampled 256 x 256 picture, a translucent direct copy
// (generic rows), an opaque direct copy (simple rows) and a depth-tested
// gradient polygon, with `workers` workers.
void Paint(u32 workers, std::vector<u8>* colour, std::vector<u8>* depthBytes) {
    ZGLSmartImage target, depth, source;
    Fill(target, 400, 400, 1);
    Fill(source, 256, 256, 2);
    ASSERT_EQ(depth.CreateImage(400, 400, formatARGB, 32, 0, 1, 0), 0);
    ZGLPaintBuffer buffer;
    // The limit is set before the target is attached. It is an upper bound, so the exact count is
    // checked just for one worker.
    buffer.LimitWorkers(workers);
    ASSERT_EQ(buffer.AttachTargetImage(&target, &depth, nullptr), 0);
    if (workers == 1) {
        EXPECT_EQ(buffer.GetWorkerCount(), 1u);
    }
    ASSERT_EQ(buffer.FillClearTarget(0, clearTargetZBuffer), 0);

    const float angle = 0.5f, c = std::cos(angle), s = std::sin(angle);
    // The last two terms turn the picture about its own centre: source point (128, 128) lands on
    // (200, 200).
    const ZGLAffine rotate = {c, s, -s, c, 200 - 128 * c + 128 * s, 200 - 128 * s - 128 * c};
    ZGLPaintParameter param;
    param.pAffine = &rotate;
    param.nFlags = static_cast<u32>(paintWithZOrder);
    param.zOrder = 0.5f;
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);

    // A fresh parameter drops the rotation and the depth flag, so the next two draws are direct
    // copies.
    param = ZGLPaintParameter();
    param.ptPaint = {100, 120};
    param.nTransparency = 100;
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);
    // The picture reaches over the left and bottom edges, leaving 226 columns and 200 rows to
    // share among the workers.
    param.ptPaint = {-30, 200};
    param.nTransparency = 0;
    ASSERT_EQ(buffer.DrawImage(&param, &source, nullptr), 0);

    const u32 colours[3] = {0xFF0000FF, 0x80008000, 0xFFFF0000};
    ASSERT_EQ(buffer.SetLinearGradient(0, 0, 300, 200, colours, 3), 0);
    const float polygon[8] = {10.25f, 30.5f, 390.75f, 5.0f, 300.5f, 380.25f, 40.0f, 300.0f};
    // The colour argument is 0 because the gradient set above supplies the colours.
    ASSERT_EQ(buffer.FillPolygon(polygon, 4, 0, 0, static_cast<i32>(paintFunctionScreen)), 0);
    // The target is detached before its bytes and those of the depth image are read.
    ASSERT_EQ(buffer.DetachTargetImage(), 0);
    *colour = Bytes(target);
    *depthBytes = Bytes(depth);
}

TEST(PaintBufferParallel, FourWorkersPaintTheBytesOfOne) {
    std::vector<u8> oneColour, oneDepth, fourColour, fourDepth;
    Paint(1, &oneColour, &oneDepth);
    Paint(4, &fourColour, &fourDepth);
    // Two failed reads would both be empty and compare equal, so the size is checked first.
    ASSERT_EQ(oneColour.size(), 400u * 400u * 4u);
    EXPECT_TRUE(oneColour == fourColour);
    EXPECT_TRUE(oneDepth == fourDepth);
}

}  // namespace
}  // namespace paint_buffer_parallel_test
