#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "codec/sound/sound_kernels.h"

namespace {

TEST(SoundConversionTest, FloatToPCM16RoundsToEvenAndClamps) {
    const float in[] = {32767.4f, 32767.6f, -32768.6f, 0.5f, 1.5f, -0.5f, -1e9f, 1e9f};
    const i16 expected[] = {32767, 32767, -32768, 0, 2, 0, -32768, 32767};
    // Stride 2 into a buffer of sentinels: the odd slots stay untouched.
    std::vector<i16> out(16, 1111);
    zglFloatToPCM16(out.data(), 2, in, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[2 * i], expected[i]) << i;
        EXPECT_EQ(out[2 * i + 1], 1111) << i;
    }
    // Longer runs take the eight-at-a-time path; same rule.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-40000.0f, 40000.0f);
    std::vector<float> many(37);
    for (auto& v : many)
        v = std::round(d(rng)) + (rng() % 2 ? 0.5f : 0.25f);
    std::vector<i16> got(37);
    zglFloatToPCM16(got.data(), 1, many.data(), 37);
    for (int i = 0; i < 37; ++i) {
        const float r = std::nearbyint(std::clamp(many[i], -32768.0f, 32767.0f));
        EXPECT_EQ(got[i], static_cast<i16>(r)) << many[i];
    }
}

TEST(SoundConversionTest, PCM16ToPCM8Clamps) {
    const i16 in[] = {300, -300, -5, 127, 128, -128, -129, 32767, -32768, 0};
    const i8 expected[] = {127, -128, -5, 127, 127, -128, -128, 127, -128, 0};
    i8 out[10];
    zglPCM16ToPCM8(out, in, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    std::mt19937 rng(4);
    std::vector<i16> many(53);
    for (auto& v : many)
        v = static_cast<i16>(rng());
    std::vector<i8> got(54, 99);
    zglPCM16ToPCM8(got.data(), many.data(), 53);
    for (int i = 0; i < 53; ++i)
        EXPECT_EQ(got[i], std::clamp<int>(many[i], -128, 127)) << i;
    EXPECT_EQ(got[53], 99);
}

// ---- the fast transform T ----

TEST(SoundTransformTest, InverseIsTheCosineSumWithFullDC) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (u32 n = 2; n <= 12; ++n) {
        const u32 N = 1u << n;
        std::vector<float> X(N), out(N), scratch(N);
        for (auto& v : X)
            v = d(rng);
        zglFastInverseTransform(out.data(), X.data(), 1, scratch.data(), n);
        for (u32 l = 0; l < N; l += (N > 64 ? 7 : 1)) {
            double s = 0;
            for (u32 k = 0; k < N; ++k)
                s += X[k] * std::cos((2.0 * l + 1) * k * std::numbers::pi / (2.0 * N));
            ASSERT_NEAR(out[l], s, 2e-5 * N) << "n=" << n << " l=" << l;
        }
    }
}

TEST(SoundTransformTest, InnerTransformIsTheCosineSumWithHalfDC) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (u32 n = 2; n <= 12; ++n) {
        const u32 N = 1u << n;
        std::vector<float> x(N), in(N), out(2 * N, 5.0f), scratch(N);
        for (auto& v : x)
            v = d(rng);
        in = x;
        zglFastTransform(out.data(), 2, in.data(), scratch.data(), n);
        for (u32 k = 0; k < N; k += (N > 64 ? 5 : 1)) {
            double s = 0;
            for (u32 l = 0; l < N; ++l)
                s += x[l] * std::cos((2.0 * l + 1) * k * std::numbers::pi / (2.0 * N));
            ASSERT_NEAR(out[2 * k], k ? s : s / 2, 2e-5 * N) << "n=" << n << " k=" << k;
            ASSERT_EQ(out[2 * k + 1], 5.0f);
        }
    }
}

// ---- the pair-rotation stage P ----

// Tables of pairs (sin a, cos a) with random angles: every rotation is then
// orthogonal, and so is P.
std::vector<float> RandomRotations(std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<float> t(kZGLRotationTableLength);
    for (u32 i = 0; i < kZGLRotationTableLength; i += 2) {
        const double a = angle(rng);
        t[i] = static_cast<float>(std::sin(a));
        t[i + 1] = static_cast<float>(std::cos(a));
    }
    return t;
}

std::vector<float> IdentityRotations() {
    std::vector<float> t(kZGLRotationTableLength, 0.0f);
    for (u32 i = 1; i < kZGLRotationTableLength; i += 2)
        t[i] = 1.0f;
    return t;
}

TEST(PairRotationTest, IdentityPairsLeaveTheVectorAsItIs) {
    const std::vector<float> table = IdentityRotations();
    for (u32 d = 6; d <= 12; ++d) {
        std::vector<float> x(1u << d);
        for (u32 i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(i) - 100.0f;
        const std::vector<float> before = x;
        zglRotatePairs(x.data(), table.data(), d);
        EXPECT_EQ(x, before) << d;
    }
}

// Which positions the pair at table position `pair` moves, found by making
// only that pair a quarter turn.
std::set<u32> MovedBy(u32 pair, u32 d) {
    std::vector<float> table = IdentityRotations();
    table[pair] = 1.0f;
    table[pair + 1] = 0.0f;
    std::vector<float> x(1u << d);
    for (u32 i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(i + 1);
    zglRotatePairs(x.data(), table.data(), d);
    std::set<u32> moved;
    for (u32 i = 0; i < x.size(); ++i)
        if (x[i] != static_cast<float>(i + 1))
            moved.insert(i);
    return moved;
}

TEST(PairRotationTest, StagesStartWhereTheGroupCountSays) {
    // L = 256: g = 2, t = 128, position 28: the first stage is one rotation
    // of x[127] and x[255] with the pair at 28.
    EXPECT_EQ(MovedBy(28, 8), (std::set<u32>{127, 255}));
    // L = 4096: g = 4, t = 1024, position 42: pairs 42, 44 rotate
    // (1023, 2047) and (2047, 3071).
    EXPECT_EQ(MovedBy(42, 12), (std::set<u32>{1023, 2047}));
    EXPECT_EQ(MovedBy(44, 12), (std::set<u32>{2047, 3071}));
    // L = 64: the finest stage pairs e - t with e using the last of the
    // first 14 floats: (14 - 2) rotates 15 - 2 = 13 and 15 in every group.
    EXPECT_EQ(MovedBy(12, 6), (std::set<u32>{13, 15, 29, 31, 45, 47, 61, 63}));
    // ... and the first pair the bottom of each chain, 1 and 3.
    EXPECT_EQ(MovedBy(0, 6), (std::set<u32>{1, 3, 17, 19, 33, 35, 49, 51}));
    // L = 256, middle stage (floats 14-27, t = 16), last pair: 127 - 16 with 127.
    EXPECT_EQ(MovedBy(26, 8), (std::set<u32>{111, 127, 239, 255}));
}

TEST(PairRotationTest, RandomRotationsAreOrthogonalAndTouchOnlyOddPositions) {
    std::mt19937 rng(21);
    for (u32 d = 6; d <= 9; ++d) {
        const u32 L = 1u << d;
        const std::vector<float> table = RandomRotations(rng);
        // Columns of P from the unit vectors.
        std::vector<std::vector<double>> column(L);
        for (u32 j = 0; j < L; ++j) {
            std::vector<float> x(L, 0.0f);
            x[j] = 1.0f;
            zglRotatePairs(x.data(), table.data(), d);
            column[j].assign(x.begin(), x.end());
            if (j % 2 == 0) {
                for (u32 i = 0; i < L; ++i)
                    ASSERT_EQ(x[i], i == j ? 1.0f : 0.0f) << "even position moved";
            }
        }
        for (u32 a = 1; a < L; a += 2)
            for (u32 b = a; b < L; b += 2) {
                double dot = 0;
                for (u32 i = 0; i < L; ++i)
                    dot += column[a][i] * column[b][i];
                ASSERT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-5) << d << ": " << a << " " << b;
            }
        // Every odd position takes part in some rotation.
        for (u32 j = 1; j < L; j += 2)
            EXPECT_NE(column[j][j], 1.0) << d << ": position " << j << " never rotated";
    }
}

TEST(PairRotationTest, RotationTablesAreSetProcessWide) {
    static const ZGLRotationTables tables{};
    const ZGLRotationTables* before = zglSetSoundRotationTables(&tables);
    EXPECT_EQ(zglGetSoundRotationTables(), &tables);
    EXPECT_EQ(zglSetSoundRotationTables(before), &tables);
    EXPECT_EQ(zglGetSoundRotationTables(), before);
}

}  // namespace
