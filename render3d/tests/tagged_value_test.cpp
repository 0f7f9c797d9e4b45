/*
 * Checks a value that holds an array of typed elements, its size being the element size times the
 * count. Contents of up to 64 bytes lie inside the object, larger ones in a heap block that is
 * kept and used again while it is big enough. Set either takes the whole new value or returns
 * false and changes nothing, and Assign gives the copy a block of its own.
 */
#include "render3d/tagged_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ZerovaGL {
namespace {

TEST(TaggedValue, ElementSizesByType) {
    // Indexed by type number. Types 9 and 10 are unknown and have size 0.
    const u32 sizes[] = {4, 4, 8, 12, 16, 16, 36, 64, 4, 0, 0};
    for (u32 type = 0; type < std::size(sizes); ++type)
        EXPECT_EQ(S3DTaggedValue::ElementSize(type), sizes[type]) << type;
}

TEST(TaggedValue, SmallValuesInsideLargeOnesInAReusedBlock) {
    S3DTaggedValue value;
    EXPECT_FALSE(value.HasValue());
    std::vector<u8> bytes(4096);
    // Steps of 7 repeat only after 256 bytes, so a copy shifted by less than that shows.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i * 7);
    struct Step {
        u32 type, count;
        bool onHeap;
        bool sameBlock;  // as the step before
    } steps[] = {
        {7, 1, false, false},                      // 64 bytes: inside
        {6, 2, true, false},                       // 72 bytes: a block
        {2, 9, true, true},                        // 72 bytes: the same block
        {4, 4, false, false},                      // 64 bytes: inside again
        {6, 1, false, false}, {3, 6, true, true},  // 72 bytes: the kept block
        {7, 64, true, false},                      // 4096 bytes: a larger block
    };
    // Survives the steps stored inside the object: the sixth step is compared with the block of
    // the third.
    const void* lastBlock = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.type * 1000 + s.count);
        ASSERT_TRUE(value.Set(s.type, bytes.data(), s.count));
        EXPECT_EQ(value.GetType(), s.type);
        EXPECT_EQ(value.GetCount(), s.count);
        EXPECT_EQ(value.IsOnHeap(), s.onHeap);
        EXPECT_EQ(std::memcmp(value.GetValues(), bytes.data(), value.GetBytes()), 0);
        if (s.onHeap) {
            if (s.sameBlock) {
                EXPECT_EQ(value.GetValues(), lastBlock);
            }
            lastBlock = value.GetValues();
        }
    }
    S3DTaggedValue copy;
    ASSERT_TRUE(copy.Assign(value));
    EXPECT_EQ(copy.GetBytes(), 4096u);
    EXPECT_NE(copy.GetValues(), value.GetValues());
    EXPECT_EQ(std::memcmp(copy.GetValues(), bytes.data(), 4096), 0);
}

// A value of one 16-byte element is in place first, so a refusal that had already changed type,
// count or bytes would show.
TEST(TaggedValue, RefusalsLeaveTheValueAlone) {
    S3DTaggedValue value;
    const float one[4] = {1, 2, 3, 4};
    ASSERT_TRUE(value.Set(4, one, 1));
    struct Case {
        u32 type;
        const void* values;
        u32 count;
    } cases[] = {
        {9, one, 1},           // unknown type
        {0, nullptr, 3},       // no values
        {7, one, 0xFFFFFFFF},  // 256 GiB
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(value.Set(c.type, c.values, c.count)) << c.type;
        EXPECT_EQ(value.GetType(), 4u);
        EXPECT_EQ(value.GetCount(), 1u);
        EXPECT_EQ(std::memcmp(value.GetValues(), one, 16), 0);
    }
    // Null is refused with a count of 3 but accepted with a count of 0.
    ASSERT_TRUE(value.Set(5, nullptr, 0));  // an empty value
    EXPECT_EQ(value.GetBytes(), 0u);
}

}  // namespace
}  // namespace ZerovaGL
