/*
 * Checks the helpers behind draw order against fixed results: sort words for depth and material,
 * an in-place sort of keyed entries, and the merge of two spheres. The sort tests share one
 * scheme: Entries gives each key its own item tag, S3DSortByKey works on one copy, and
 * ExpectSorted holds the result against the untouched one. The long runs are sorted on a second
 * thread, which gets its data through a BigSort and must end before the result is read.
 */
#include "render3d/render_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/thread/thread.h"
#include "graphics/object/smart_image.h"
#include "pixel/image_buffer.h"
#include "render3d/material.h"
#include "testing/xorshift_random.h"

namespace ZerovaGL {
namespace {

TEST(SortKeyWords, FartherDepthsComeFirst) {
    const float depths[] = {-1e30f, -5, -0.5f, -0.0f, 0.0f, 0.25f, 1, 100, 1e30f};
    for (size_t i = 1; i < std::size(depths); ++i)
        EXPECT_GE(S3DDepthSortWord(depths[i - 1]), S3DDepthSortWord(depths[i])) << depths[i];
    // The loop lets neighbours tie, as -0 and 0 may, so a constant word would pass it; this strict
    // check rules that out.
    EXPECT_GT(S3DDepthSortWord(1), S3DDepthSortWord(2));
}

TEST(SortKeyWords, MaterialClassesOrderTheGroups) {
    ZGLSmartImage opaque, withAlpha;
    ASSERT_EQ(opaque.CreateImage(2, 2, formatRGB, 32, 0, 1, 0), 0);
    ASSERT_EQ(withAlpha.CreateImage(2, 2, formatARGB, 32, 0, 1, 0), 0);
    // Returns a heap material that the caller deletes. The texture may be null; with
    // texture_mapping set, that makes the case of a mapped material without an image.
    auto material = [](u64 flags, u32 mul, ZGLImageObject* texture) {
        auto* m = new S3DMaterial;
        S3DSurfaceAttribute a;
        a.flagsShading = flags;
        a.colorBase.rgbMul = mul;
        m->SetSurfaceAttribute(a);
        m->SetTexture(texture, 0, 0, 1, 0);
        return m;
    };
    const std::uintptr_t id = 0x12345678;  // hash 0x1234 ^ 0x5678 = 0x444C
    // With this flag the low 16 bits hold the hash of the id where they would be FFFF: the white
    // untextured case goes from 0x0300FFFF to 0x0300444C.
    const u64 bit33 = u64{1} << 33;
    struct Case {
        const char* name;
        u64 flags;
        u32 mul;
        ZGLImageObject* texture;
        bool transparent;
        // The top byte outranks the hash when words are compared: 0x0100444C sorts before
        // 0x0200FFFF, and the depth-flag cases (0x13, 0x20) come after the others whatever their
        // id.
        u32 expected;
    } cases[] = {
        {"untextured black", 0, 0, nullptr, false, 0x0100444C},
        {"untextured coloured", 0, 0xFFFFFF, nullptr, false, 0x0300FFFF},
        {"coloured, hashed", bit33, 0xFFFFFF, nullptr, false, 0x0300444C},
        {"textured opaque", texture_mapping, 0xFFFFFF, &opaque, false, 0x0100444C},
        {"textured alpha", texture_mapping, 0, &withAlpha, false, 0x0300FFFF},
        {"textured, no image", texture_mapping, 0, nullptr, false, 0x0300FFFF},
        {"translucent state", 0, 0, nullptr, true, 0x0300FFFF},
        {"alpha hint", hint_of_alpha, 0, nullptr, false, 0x0200FFFF},
        {"full alpha hint", hint_of_full_alpha, 0xFFFFFF, nullptr, false, 0x0100444C},
        {"no z write", no_write_zbuffer | hint_of_half_alpha, 0, nullptr, true, 0x13000000},
        {"no z buffer, hashed", no_zbuffer | no_write_zbuffer | bit33, 0, nullptr, false,
         0x2000444C},
    };
    for (const Case& c : cases) {
        S3DMaterial* m = material(c.flags, c.mul, c.texture);
        EXPECT_EQ(S3DMaterialSortWord(m, id, c.transparent), c.expected) << c.name;
        delete m;
    }
}

// The item is the index plus one, cast to a pointer. It is a tag that is compared but never
// dereferenced, and it stays unique when keys repeat.
std::vector<S3DSortEntry> Entries(const std::vector<u64>& keys) {
    std::vector<S3DSortEntry> out;
    for (size_t i = 0; i < keys.size(); ++i)
        out.push_back({keys[i], reinterpret_cast<void*>(i + 1)});
    return out;
}

// Sorted ascending, and the same pairs as before.
void ExpectSorted(std::vector<S3DSortEntry> before, const std::vector<S3DSortEntry>& after) {
    for (size_t i = 1; i < after.size(); ++i)
        ASSERT_LE(after[i - 1].key, after[i].key) << i;
    auto byItem = [](const S3DSortEntry& a, const S3DSortEntry& b) { return a.item < b.item; };
    std::vector<S3DSortEntry> sortedAfter = after;
    std::sort(before.begin(), before.end(), byItem);
    std::sort(sortedAfter.begin(), sortedAfter.end(), byItem);
    // Tags are unique, so ordering both lists by tag pairs each entry with its former self; a
    // lost, doubled or mixed-up pair shows here. Entries with equal keys may change places, since
    // stability is not required.
    for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(before[i].item, sortedAfter[i].item);
        ASSERT_EQ(before[i].key, sortedAfter[i].key);
    }
}

TEST(PrimitiveSort, RunsOfEverySizeAndShape) {
    nbx_test::Random random(45);
    for (u32 n = 0; n <= 40; ++n) {
        for (int shape = 0; shape < 4; ++shape) {
            std::vector<u64> keys(n);
            for (u32 i = 0; i < n; ++i) {
                switch (shape) {
                    case 0:
                        keys[i] = random.Next();
                        break;
                    case 1:
                        keys[i] = i;
                        break;
                    case 2:
                        keys[i] = n - i;
                        break;
                    default:
                        keys[i] = random.Below(3);
                        break;
                }
            }
            auto entries = Entries(keys);
            auto sorted = entries;
            // For n = 0 the vector is empty and its data pointer may be null, so the sort has to
            // accept that with a count of zero.
            S3DSortByKey(sorted.data(), n);
            SCOPED_TRACE(n);
            SCOPED_TRACE(shape);
            ExpectSorted(entries, sorted);
        }
    }
}

// Carries the entries through the thread's untyped parameter. It must outlive the thread, which
// sorts them in place.
struct BigSort {
    std::vector<S3DSortEntry> entries;
};

u32 SortOnThread(NBXThread*, void* parameter) {
    auto* work = static_cast<BigSort*>(parameter);
    S3DSortByKey(work->entries.data(), static_cast<u32>(work->entries.size()));
    return 0;
}

// 100 000 equal, rising and falling keys on a 256 KiB stack: the depth of
// recursion stays small and the time near n log n.
TEST(PrimitiveSort, LongDegenerateRunsOnASmallStack) {
    for (int shape = 0; shape < 3; ++shape) {
        std::vector<u64> keys(100000);
        for (u32 i = 0; i < keys.size(); ++i)
            keys[i] = shape == 0 ? 7 : shape == 1 ? i : 100000 - i;
        BigSort work{Entries(keys)};
        const auto before = work.entries;
        NBXThread thread;
        ASSERT_EQ(thread.Begin(256 * 1024, 0, SortOnThread, &work), 0);
        thread.WaitForEnd();
        // Starts at 1 so that a call which leaves it unwritten cannot pass for the thread's own
        // result of 0.
        u32 code = 1;
        ASSERT_EQ(thread.GetExitCode(&code), 0);
        EXPECT_EQ(code, 0u);
        SCOPED_TRACE(shape);
        ExpectSorted(before, work.entries);
    }
}

TEST(SphereMerge, GrowsToHoldBoth) {
    struct Case {
        float c[3];
        double r;
        float c2[3];
        double r2;
        float centre[3];
        double radius;
    } cases[] = {
        {{1, 2, 3}, 2, {1, 2, 3}, 5, {1, 2, 3}, 5},    // same centre: the larger
        {{0, 0, 0}, 1, {4, 0, 0}, 1, {2, 0, 0}, 3},    // apart
        {{0, 0, 0}, 10, {1, 0, 0}, 1, {0, 0, 0}, 10},  // inside: unchanged
        {{0, 0, 0}, 1, {0, 3, 0}, 5, {0, 3, 0}, 5},    // the second holds the first
        {{0, 0, 0}, 0, {0, 0, 0}, 0, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        float centre[3] = {c.c[0], c.c[1], c.c[2]};
        double r = c.r;
        // Centre and radius are both input and output, hence the copies. For the spheres 4 apart
        // with radius 1, the union runs from -1 to 5 on x, which gives centre 2 and radius 3. In
        // the all-zero case the centres coincide, so dividing by their distance would yield NaN.
        S3DMergeSphere(centre, r, c.c2, c.r2);
        EXPECT_DOUBLE_EQ(r, c.radius) << c.r << " " << c.r2;
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(centre[k], c.centre[k]);
    }
}

}  // namespace
}  // namespace ZerovaGL
