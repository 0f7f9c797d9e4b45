// Writes the seeds of exe_image_file_fuzz (base/fuzz/seeds/
// exe_image_file_fuzz): small PE32 and PE32+ images with resource trees of
// named and numbered entries, one with the resource section first.
#include <algorithm>

#include "base/tests/pe_builder_helpers.h"
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    using namespace pe_builder;
    std::vector<Resource> small = SampleResources();
    for (Resource& r : small)
        r.data.resize(std::min<std::size_t>(r.data.size(), 24));
    seeds.Write("sample_pe32", Build(small, {.pe64 = false}).bytes);
    seeds.Write("sample_pe64", Build(small, {.pe64 = true}).bytes);
    seeds.Write("numbered_pe64", Build({{Number(10), Number(1), 0x0409, Pattern(8, 1)}}).bytes);
    seeds.Write("rsrc_first_pe32",
                Build({{Name(u"RT_RCDATA"), Name(u"IDR_ARCHIVE"), 0x0411, Pattern(12, 2)}},
                      {.pe64 = false, .signatureOffset = 0x40, .resourceSectionFirst = true})
                    .bytes);
    return seeds.Status();
}
