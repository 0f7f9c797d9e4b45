#include "pixel/gaussian_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pixel/tests/support/test_picture.h"
#include "testing/xorshift_random.h"

namespace {

using image_test::Picture;

// The pass as the formula reads: per channel, each tap's (value x weight)
// >> 8, summed and saturated, edge pixels repeated.
std::vector<u8> ModelPass(const std::vector<u8>& in, i32 w, i32 h, const u32* weights, i32 n,
                          bool vertical) {
    std::vector<u8> out(in.size());
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x)
            for (i32 c = 0; c < 4; ++c) {
                u32 sum = 0;
                for (i32 t = -n; t <= n; ++t) {
                    const i32 sx = vertical ? x : std::clamp(x + t, 0, w - 1);
                    const i32 sy = vertical ? std::clamp(y + t, 0, h - 1) : y;
                    sum = std::min<u32>(
                        255, sum + ((in[(sy * w + sx) * 4 + c] * weights[t < 0 ? -t : t]) >> 8));
                }
                out[(y * w + x) * 4 + c] = static_cast<u8>(sum);
            }
    return out;
}

TEST(GaussianBlurParallel, Kernel) {
    u32 w[127];
    ASSERT_EQ(zgl_detail::MakeBlurKernel(1.0f, 2, w), 2u);
    EXPECT_EQ(w[0], 243u);
    EXPECT_EQ(w[1], 4u);
    EXPECT_EQ(w[2], 1u);
    // Radius 0 normalises to 256: the picture is unchanged.
    EXPECT_EQ(zgl_detail::MakeBlurKernel(3.0f, 0, w), 0u);
    EXPECT_EQ(w[0], 256u);
    // A long tail of weights raised to 1 ends at the first tap whose
    // normalised weight is 0: 155, 3, then 125 ones sum to 411.
    EXPECT_EQ(zgl_detail::MakeBlurKernel(1.0f, 126, w), 1u);
    EXPECT_EQ(w[0], 96u);
    EXPECT_EQ(w[1], 1u);
    // No deviation, a negative one (whose weights would not fit any
    // integer), or not a number: radius 0.
    for (float d :
         {0.0f, -2.0f, -0.01f, -1e-30f, -std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(zgl_detail::MakeBlurKernel(d, 9, w), 0u);
        EXPECT_EQ(w[0], 256u);
    }
    EXPECT_EQ(zgl_detail::MakeBlurKernel(1e9f, 1000, w), 126u);  // every weight 256: cut at 126
    EXPECT_EQ(w[126], 1u);
}

TEST(GaussianBlurParallel, FlatPictureLosesByTruncation) {
    Picture src(7, 5, 4), work(7, 5, 4), dst(7, 5, 4);
    src.Fill32(0xFFFFFFFF);
    ASSERT_EQ(zglGaussianBlurParts(&dst.record, &src.record, 1.0f, &work.record, 2, 1), 0);
    EXPECT_EQ(work.Pixel32(3, 2), 0xF8F8F8F8u);  // 248 after the horizontal pass
    EXPECT_EQ(dst.Pixel32(3, 2), 0xF1F1F1F1u);   // 241 after the vertical one
    EXPECT_EQ(dst.Pixel32(0, 0), 0xF1F1F1F1u);
}

TEST(GaussianBlurParallel, SameBytesOnAnyNumberOfParts) {
    nbx_test::Random r(11);
    const i32 w = 61, h = 47;
    Picture src(w, h, 4);
    for (u8& b : src.memory)
        b = static_cast<u8>(r.Next());
    u32 weights[127];
    const i32 n = static_cast<i32>(zgl_detail::MakeBlurKernel(6.0f, 5, weights));
    const std::vector<u8> expected =
        ModelPass(ModelPass(src.memory, w, h, weights, n, false), w, h, weights, n, true);
    for (u32 parts : {1u, 2u, 16u}) {
        Picture work(w, h, 4), dst(w, h, 4);
        ASSERT_EQ(zglGaussianBlurParts(&dst.record, &src.record, 6.0f, &work.record, 5, parts), 0);
        EXPECT_EQ(dst.memory, expected) << parts;
    }
    Picture work(w, h, 4), dst(w, h, 4);
    ASSERT_EQ(zglGaussianBlur(&dst.record, &src.record, 6.0f, &work.record, 5), 0);
    EXPECT_EQ(dst.memory, expected);
}

TEST(GaussianBlurParallel, Refusals) {
    Picture a(4, 4, 4), b(4, 4, 4), c(4, 4, 3), small(3, 4, 4);
    EXPECT_EQ(zglGaussianBlur(&a.record, &b.record, 1.0f, &c.record, 1), -1);
    EXPECT_EQ(zglGaussianBlur(&a.record, &b.record, 1.0f, &small.record, 1), 3);
    EXPECT_EQ(zglGaussianBlur(&small.record, &b.record, 1.0f, &a.record, 1), 3);
    EXPECT_EQ(zglGaussianBlur(nullptr, &b.record, 1.0f, &a.record, 1), 3);
    // Radius 0 copies the picture through the work picture.
    Picture work(4, 4, 4);
    ASSERT_EQ(zglGaussianBlur(&a.record, &b.record, 2.0f, &work.record, 0), 0);
    EXPECT_EQ(a.memory, b.memory);
}

}  // namespace
