// Writes the seeds of filter_description_fuzz (sprite/fuzz/seeds/
// filter_description_fuzz): a description with every device and key form,
// one whose entries are all malformed, and one without a filter element.
#include "testing/seed_folder.h"

// Stores three filter descriptions under their names and returns the folder's status as the exit
// code, or returns early without writing if Usage is true. The target reads each one as prefilter
// and as postfilter, and requires the same result from both.
int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    // The last two entries map 66 to 65 and 65 to 66, a loop that the one before them leads into;
    // the target checks that every mapping still ends. 1048641 is 0x100041, so its low 16 bits are
    // 65 again.
    seeds.Write("every_form",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<filter>\n"
                "<key_assign><input device=\"joystick\" device_number=\"0\" key=\"button:2\"/>"
                "<output device=\"keyboard\" key=\"RETURN\"/></key_assign>\n"
                "<key_assign><input device=\"command\" command=\"ID_APP_BACK\"/>"
                "<output device=\"keyboard\" key=\"ESC\"/></key_assign>\n"
                "<key_assign><input device=\"keyboard\" key=\"ascii:a\"/>"
                "<output device=\"signal\" command=\"page\\ok\"/></key_assign>\n"
                "<key_assign><input device=\"mouse\" key=\"LBUTTON\"/>"
                "<output device=\"joystick\" device_number=\"1\" key=\"up\"/></key_assign>\n"
                "<key_assign><input device=\"keyboard\" key=\"code:1048641\"/>"
                "<output device=\"keyboard\" key=\"code:66\"/></key_assign>\n"
                "<key_assign><input device=\"keyboard\" key=\"code:66\"/>"
                "<output device=\"keyboard\" key=\"code:65\"/></key_assign>\n"
                "<key_assign><input device=\"keyboard\" key=\"code:65\"/>"
                "<output device=\"keyboard\" key=\"code:66\"/></key_assign>\n"
                "</filter>\n");
    // The entries differ in what is wrong: an unknown device, button number 32, no output, and an
    // output that repeats its input in lower case.
    seeds.Write("malformed",
                "<filter><key_assign><input device=\"pad\" key=\"ESC\"/>"
                "<output device=\"keyboard\" key=\"ESC\"/></key_assign>"
                "<key_assign><input device=\"joystick\" key=\"button:32\"/>"
                "<output device=\"keyboard\" key=\"TAB\"/></key_assign>"
                "<key_assign><input device=\"keyboard\" key=\"HOME\"/></key_assign>"
                "<key_assign><input device=\"keyboard\" key=\"END\"/>"
                "<output device=\"keyboard\" key=\"end\"/></key_assign></filter>");
    // The root tag is one letter longer than the expected one, so a match by prefix would show.
    seeds.Write("no_filter", "<filters><key_assign/></filters>");
    return seeds.Status();
}
