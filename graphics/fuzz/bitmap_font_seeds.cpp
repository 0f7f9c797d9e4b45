// Writes the seeds of bitmap_font_fuzz (graphics/fuzz/seeds/bitmap_font_fuzz):
// a file of two sets with a chunk the loader skips, and a set with a kana.
#include "graphics/tests/support/bitmap_font_samples.h"
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    seeds.Write("two_sets", graphics_test::font::TwoSets());
    seeds.Write("kana", graphics_test::font::Kana());
    return seeds.Status();
}
