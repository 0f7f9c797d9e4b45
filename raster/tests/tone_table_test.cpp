// Tone tables against their formulas, level by level, for every type.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "raster/e3d_device.h"

namespace {

using Table = std::array<u8, 256>;

// The curves as written: brightness, contrast, offset.
int Expected(u32 type, int level, int i) {
    switch (type) {
        case 0:
            if (level > 0) {
                const int v = std::min(level, 256);
                // Moves i toward 255 in 256ths: level 256 gives (255 * 256) >> 8 = 255 for every
                // entry, while level 1 gives (i * 255) >> 8, so entry 255 becomes 254.
                return ((v - 1) * 256 + i * (256 - v)) >> 8;
            }
            // The factor stops at 0, so every level from -256 down gives an all-zero table.
            return (i * std::max(256 + level, 0)) >> 8;
        case 1: {
            const int v = std::clamp(level, -256, 256);
            const int c = (v >> 1) + 127 + (v < 0 ? 1 : 0);
            // The difference can fall below zero: level 255 has c = 254, so entry 255 gives (65024
            // - 65025) >> 8 = -1, which the mask turns into 255.
            return ((c * 256 - i * v) >> 8) & 0xFF;
        }
        default:
            return std::clamp(i + level, 0, 255);
    }
}

TEST(ToneTable, NamedLevelsGiveTheirCurves) {
    struct Case {
        u32 type;
        int level;
        int (*entry)(int i);
    };
    // Type 7 is expected to succeed at level 0 with the identity, although
    // UnknownTypeLeavesTheTable expects it to be refused at level 5.
    const Case cases[] = {
        {0, 0, [](int i) { return i; }},     {1, 0, [](int) { return 127; }},
        {2, 0, [](int i) { return i; }},     {0, 256, [](int) { return 255; }},
        {0, 1000, [](int) { return 255; }},  {0, -256, [](int) { return 0; }},
        {0, -100000, [](int) { return 0; }}, {1, 256, [](int i) { return 255 - i; }},
        {1, -256, [](int i) { return i; }},  {2, -300, [](int) { return 0; }},
        {2, 300, [](int) { return 255; }},   {7, 0, [](int i) { return i; }},
    };
    for (const Case& c : cases) {
        Table t{};
        ASSERT_EQ(e3dMakeToneTable(t.data(), c.level, c.type), 0);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(t[i], c.entry(i))
                << "type " << c.type << " level " << c.level << " entry " << i;
    }
}

TEST(ToneTable, EveryLevelFollowsItsFormula) {
    for (u32 type = 0; type < 3; ++type)
        for (int level = -300; level <= 300; ++level) {
            // Zeroed anew for each level, so that an unwritten entry can't pass on the value of
            // the level before.
            Table t{};
            ASSERT_EQ(e3dMakeToneTable(t.data(), level, type), 0);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(t[i], Expected(type, level, i)) << type << " " << level << " " << i;
        }
}

TEST(ToneTable, PassAndKeepTablesOfATransparency) {
    // Pass scales by 256 - t and keep by t, both in 256ths and rounded down separately. The steps
    // of 17 end at 255, so t = 256 isn't tried.
    for (int t = 0; t <= 256; t += 17) {
        Table pass{}, keep{};
        ASSERT_EQ(e3dMakeToneTable(pass.data(), -t, 0), 0);
        ASSERT_EQ(e3dMakeToneTable(keep.data(), t - 256, 0), 0);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(pass[i], (i * (256 - t)) >> 8);
            EXPECT_EQ(keep[i], (i * t) >> 8);
        }
    }
}

TEST(ToneTable, UnknownTypeLeavesTheTable) {
    Table t;
    t.fill(0xAB);
    EXPECT_EQ(e3dMakeToneTable(t.data(), 5, 7), 1);
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](u8 b) { return b == 0xAB; }));
}

}  // namespace
