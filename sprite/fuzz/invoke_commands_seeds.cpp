// Writes the seeds of invoke_commands_fuzz (sprite/fuzz/seeds/
// invoke_commands_fuzz): the two commands with every attribute, a comment
// and an unknown element, and a text that does not parse.
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    seeds.Write("basic_flag",
                "<basic_flag hit_transparency=\"true\" modal_first=\"false\" "
                "modal_end=\"true\"/>");
    seeds.Write("input", "<!-- keys off --><input key=\"false\" wheel=\"true\"/>");
    seeds.Write("unknown", "<input key=\"true\"/><other a=\"1\">text</other>");
    seeds.Write("broken", "<input key=\"false\"><basic_flag");
    return seeds.Status();
}
