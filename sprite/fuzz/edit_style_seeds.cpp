// Writes the seeds of edit_style_fuzz (sprite/fuzz/seeds/edit_style_fuzz):
// a style in each description format and an "option" command.
#include "testing/seed_folder.h"

// Each Write call stores one named XML text, and the final Status becomes the exit code; if Usage
// returns true, the program ends before writing. The fuzz target feeds every top-level element to
// both style readers and to InvokeCommand, so one root element per seed reaches all three.
int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    // The line break is written as character references because an XML parser turns a literal one
    // in an attribute into a space.
    seeds.Write("edit_text2",
                "<style width='80' height='48' text='one two&#13;&#10;three'>"
                "<font face='LetterTest' size='16'/><sel_text color='0x102030'/>"
                "<edit flags='multi_line line_wrap accept_return accept_tab auto_indent "
                "multi_line_tab underbar_caret' caret_width='3' caret_interval='500' "
                "caret_color='0xFF00FF00' sel_back_color='0xFF0000FF'/>"
                "<ime_font face='LetterTest' size='20'/></style>");
    // Has no text attribute, so the target falls back to its own two-line default.
    seeds.Write("edit_text",
                "<style type='edit_text' width='100' height='30'><arrange type='single'/>"
                "<font face='LetterTest' size='12'/><caret width='1' interval='800' color='0xFF'/>"
                "<edit bottom='13' color='0xFFFFFF' sel_color='0'/><ime_font size='0'/></style>");
    seeds.Write("option",
                "<option width='50' height='50' deny='return tab alphabet' "
                "accept='tab' wordwrap='1' auto_indent='1' line_tab_indent='1' tab='24' "
                "text='&#9;a&#13;&#10;&#9;b'/>");
    return seeds.Status();
}
