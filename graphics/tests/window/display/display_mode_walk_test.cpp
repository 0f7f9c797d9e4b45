/*
 * Checks the mode walk on plain lists, with no display involved. Each case gives a list and a
 * wanted mode; FromList feeds the list to the walk by index, and the test compares the level
 * returned and the index taken.
 */
#include "graphics/window/display/display_mode_walk.h"

#include <gtest/gtest.h>

#include <vector>

namespace display_mode_walk_test {
namespace {

using namespace ZerovaGL;

// The context must point to a vector of exactly this type, since the cast is unchecked. False past
// the end means there are no more modes.
bool FromList(void* context, u32 index, ZGLModeEntry* out) {
    const auto& list = *static_cast<const std::vector<ZGLModeEntry>*>(context);
    if (index >= list.size())
        return false;
    *out = list[index];
    return true;
}

struct WalkCase {
    const char* name;
    std::vector<ZGLModeEntry> modes;
    ZGLModeEntry wanted;
    // 0: nothing large enough; 1: a larger size; 2: exact size, too few bits; 3: enough bits,
    // other frequency; 4: exact.
    int level;
    u32 taken;
};

TEST(DisplayModeWalk, LevelsAndTakenMode) {
    const WalkCase cases[] = {
        {"larger, then exact size with fewer bits",
         {{1024, 768, 32, 60}, {800, 600, 16, 60}},
         {800, 600, 32, 60},
         2,
         1},
        {"nothing large enough", {{640, 480, 32, 60}}, {800, 600, 32, 60}, 0, 0},
        {"smallest larger mode wins",
         {{1280, 1024, 32, 60}, {1024, 768, 32, 60}, {1600, 1200, 32, 60}},
         {800, 600, 32, 60},
         1,
         1},
        {"same size, matching bits replaces",
         {{1024, 768, 16, 60}, {1024, 768, 32, 60}, {1024, 768, 8, 60}},
         {800, 600, 32, 60},
         1,
         1},
        {"enough bits, other frequency",
         {{800, 600, 32, 75}, {800, 600, 16, 60}},
         {800, 600, 32, 60},
         3,
         0},
        {"exact match stops the walk",
         {{800, 600, 32, 75}, {800, 600, 32, 60}, {800, 600, 32, 60}},
         {800, 600, 32, 60},
         4,
         1},
    };
    for (const WalkCase& c : cases) {
        // No list is 99 long, so an index left unwritten shows up.
        u32 taken = 99;
        // The context is a non-const void pointer, hence the copy.
        auto modes = c.modes;
        EXPECT_EQ(zglWalkDisplayModes(FromList, &modes, c.wanted.width, c.wanted.height,
                                      c.wanted.bits, c.wanted.frequency, &taken),
                  c.level)
            << c.name;
        if (c.level != 0) {
            EXPECT_EQ(taken, c.taken) << c.name;
        }
    }
}

}  // namespace
}  // namespace display_mode_walk_test
