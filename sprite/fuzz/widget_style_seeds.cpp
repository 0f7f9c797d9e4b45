// Writes the seeds of widget_style_fuzz (sprite/fuzz/seeds/
// widget_style_fuzz): a button style, a frame style, a progress bar and a
// scroll bar layout, each over the fuzz target's pictures "a" and "b".
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    seeds.Write("button",
                "<style width='40' height='20'><arrange type='check'/><mask image='a' rect='true'/>"
                "<normal image='a' color='0xFF102030'><font size='12'/></normal>"
                "<focus image='b:RECT(0,0,8,3)'/><active_pushed color='7'/></style>");
    seeds.Write("frame",
                "<style width='100' height='60'><image upper_left='a' upper='a' upper_right='a' "
                "left='a' pane='b' right='a' under_left='a' under='a' under_right='a'/></style>");
    seeds.Write("progress",
                "<style width='100'><arrange type='horz' bar_x='2' bar_y='1'/>"
                "<frame left='a' way='b' right='a'/><bar left='a:RECT(0,0,4,4)' way='b' "
                "right='a'/></style>");
    seeds.Write("scroll_bar",
                "<style width='120' height='300'><arrange type='vert'/>"
                "<track left='1' top='2' right='1' bottom='2' x='0' y='2' width='8' height='4'/>"
                "<stretchable/><normal bar='a' column='a' progress='b'/>"
                "<tracking bar='b' column='a:RECT(0,1,8,6)'/></style>");
    return seeds.Status();
}
