// Writes the seeds of description_fuzz (base/fuzz/seeds/description_fuzz):
// one document written back in every mode. The target reads its first byte
// as the mode and the second as the default encoding.
#include <string>

#include "base/tests/description_test_util.h"
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    using description_test::ReadBytes;
    using description_test::WriteBytes;
    EDescription document;
    if (ReadBytes(document,
                  "<setup><directory path=\"C:\\Games\\Title\" created=\"1\">"
                  "<file path=\"game.exe\"/><!-- 注記 --><note>a b&amp;c &#x41; "
                  "&#128512;\n日本語</note></directory><e k=v k2/></setup>",
                  0) != NBX_SUCCESS)
        return 1;
    seeds.Write("mode0_utf8", std::string("\x00\x01", 2) + WriteBytes(document, 0, 0));
    seeds.Write("mode1_utf8", std::string("\x01\x01", 2) + WriteBytes(document, 0, 1));
    seeds.Write("mode2_utf8", std::string("\x02\x01", 2) + WriteBytes(document, 0, 2));
    seeds.Write("mode2_sjis", std::string("\x02\x00", 2) + WriteBytes(document, 0, 2, 0));
    seeds.Write("mode2_utf16", std::string("\x02\x04", 2) + WriteBytes(document, 1, 2, 4));
    return seeds.Status();
}
