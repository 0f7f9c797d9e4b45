// Writes the seeds of psd_reader_fuzz (graphics/fuzz/seeds/psd_reader_fuzz):
// a document with a layer of every kind, a layer tree and a grey document.
#include "graphics/tests/support/psd_samples.h"
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    namespace psd = graphics_test::psd;
    seeds.Write("layers", psd::Write(psd::Sample()));
    seeds.Write("tree", psd::Write(psd::Tree()));
    seeds.Write("grey", psd::Write(psd::Grey()));
    return seeds.Status();
}
