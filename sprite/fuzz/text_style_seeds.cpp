// Writes the seeds of text_style_fuzz (sprite/fuzz/seeds/text_style_fuzz):
// a style with every part, and a vertical one with a border.
#include <string>
#include <vector>

#include "testing/seed_folder.h"

namespace {

std::vector<u8> Text(const std::string& text) {
    return std::vector<u8>(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    seeds.Write("full", Text(R"(<style>
<arrange box_align="right vcenter" align="accordance" line_height="20" indent="8"
 pitch="0" tab_pitch="32" left="4" top="2" width="60" height="90"/>
<font face="Nope;LetterTest" size="16" bold="true" italic="false"/>
<text color="0xFF8040" transparency="0"/>
<shadow color="0x202020" transparency="64" x="2" y="2"/>
</style>)"));
    seeds.Write("vertical_border", Text(R"(<style>
<arrange align="top" width="40" height="40"/>
<border color="0xFF" transparency="0"/>
</style>)"));
    return seeds.Status();
}
