// Writes the seeds of message_markup_fuzz (sprite/fuzz/seeds/
// message_markup_fuzz): markup with every element, and nested phrases.
#include <string>
#include <vector>

#include "testing/seed_folder.h"

namespace {

// Copies the characters one to one with no terminator. The target makes one UTF-16 unit of each
// byte and keeps those below 0x80 unchanged, so plain ASCII markup arrives as written here.
std::vector<u8> Text(const std::string& text) {
    return std::vector<u8>(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    seeds.Write("elements",
                Text("ab <font size=\"+4\" line_height=\"-2\" body_argb=\"FF00FF00\" "
                     "border_width=\"2\" align=\"right\">cd</font><br/><center>ef</center>"
                     "<ruby reading=\"xyz\">gh</ruby><a href=\"h\">link text here</a>"
                     "<speed ms_per_char=\"5\" fade=\"9\">ij<wait time=\"30\"/></speed>"
                     "<style id=\"s\">k</style><xfont id=\"p\"/><phrase>lmnop qrs</phrase>"));
    // A long run without spaces precedes phrases nested three deep, to be laid out in the target's
    // narrow writable area.
    seeds.Write("nested", Text("aaaaaaaaaaaaaaaaa<phrase>b<phrase>c<phrase>d<left>e</left>"
                               "</phrase></phrase></phrase>"));
    return seeds.Status();
}
