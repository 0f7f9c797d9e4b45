// Parallel macroblock rows: the same bytes and the same result as the
// calling thread alone, also for frames that predict from the picture the
// rows are writing, and for frames that fail.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/tests/movie_support.h"

namespace movie_parallel_test {
namespace {

using namespace image_test;
using TAVIK::ZGLImageDecoder;

TEST(ParallelDifferenceFrames, WithoutAReferenceTheFramePredictsFromThePreviousPicture) {
    // The destination's pixels before the frame are the reference, also
    // when rows run in parallel and overwrite lines other rows predict from.
    Random r(6);
    LossyScene s;
    s.width = 64;
    s.height = 80;
    FillScene(s, r);
    RandomSide(s, r, 40);
    const Bytes coded = EncodeScene(s);
    for (const u32 workers : {1u, 4u}) {
        Frame previous(formatRGB, 32, 64, 80, 7);
        ZGLImageDecoder decoder;
        decoder.SetWorkerLimit(workers);
        ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
        Picture expected = previous.picture;
        ASSERT_EQ(DecodeFrame(decoder, coded, previous.picture, 2), 0);
        const PixelImage* refs[2] = {&previous.image, nullptr};
        ExpectFrame(expected, s, refs);
        EXPECT_EQ(previous.picture.memory, expected.memory) << workers;
    }
}

// ---- parallel rows ----

TEST(ParallelRows, GiveTheBytesOfTheCallingThread) {
    ZGLImageDecoder probe;
    probe.SetWorkerLimit(4);
    ASSERT_EQ(probe.Initialize(MakeInfo(1, -4, formatRGB, 64, 96, 24, 3, 0, 0x00040101)), 0);
    if (probe.GetWorkerCount() < 2)
        GTEST_SKIP() << "one processor: no parallel rows";

    Random r(11);
    LossyScene key;
    key.sampling = 0x00040101;
    key.width = 64;
    key.height = 96;
    FillScene(key, r, 8);
    LossyScene diff = key;
    FillScene(diff, r);
    RandomSide(diff, r, 30);
    Frame reference(formatRGB, 32, 64, 96, 12);

    struct Run {
        std::vector<u8> memory;
        int result;
    };
    auto decode = [&](u32 workers, const Bytes& coded, u32 flags) {
        ZGLImageDecoder d;
        d.SetWorkerLimit(workers);
        EXPECT_EQ(d.Initialize(SceneInfo(key)), 0);
        EXPECT_EQ(d.GetWorkerCount(),
                  workers == 1 ? 0u : std::min(workers, probe.GetWorkerCount()));
        d.SetReferenceImages(&reference.picture.info, reference.picture.Pixels(), nullptr, nullptr);
        Picture picture(formatRGB, 32, 64, 96);
        const int result = DecodeFrame(d, coded, picture, flags);
        return Run{picture.memory, result};
    };
    const Bytes keyBytes = EncodeScene(key), diffBytes = EncodeScene(diff);
    Bytes cut = diffBytes;
    cut.resize(diffBytes.size() * 3 / 5);
    for (const auto& [coded, flags] :
         {std::pair{keyBytes, 0u}, std::pair{diffBytes, 2u}, std::pair{cut, 2u}}) {
        const Run alone = decode(1, coded, flags);
        for (u32 round = 0; round < 4; ++round) {
            const Run shared = decode(4, coded, flags);
            EXPECT_EQ(shared.result, alone.result);
            EXPECT_EQ(shared.memory, alone.memory) << flags << " " << round;
        }
    }
    // The cut frame fails on both paths.
    EXPECT_EQ(decode(1, cut, 2).result, 1);
    EXPECT_EQ(decode(4, cut, 2).result, 1);
}

}  // namespace
}  // namespace movie_parallel_test
