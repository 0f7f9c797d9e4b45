// Writes the seeds of formed_page_fuzz (sprite/fuzz/seeds/
// formed_page_fuzz): skin descriptions over the fuzz target's pictures
// "a.tvq" and "b.tvq", with a window and a page of every item kind.
#include "testing/seed_folder.h"

// Builds each seed from a common head of resources and styles plus its own window or pages, and
// returns the folder's status. The target packs the text as "system.inf", builds a page for each
// id directly under the skin and a button for each style id, so ids must agree between the parts.
int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    // The src names must match the package entries the target adds. It also gives items a picture
    // by the resource id "b".
    static constexpr char kResources[] =
        "<resource><image id='a' src='a.tvq'/><image id='b' src='b.tvq'/></resource>";
    // The items below refer to these ids in their style attributes. The target tries each style as
    // a button, whatever its kind.
    static constexpr char kStyles[] =
        "<declare_style>"
        "<style id='push'><arrange type='radio'/><normal image='a'/><pushed image='b'/></style>"
        "<style id='frame'><image upper_left='a' upper='a' upper_right='a' left='a' pane='b' "
        "right='a' under_left='a' under='a' under_right='a'/></style>"
        "<style id='text'><arrange width='40' height='12'/><font size='10'/></style>"
        "<style id='bar'><arrange type='horz'/><frame left='a' way='b' right='a'/>"
        "<bar left='b' way='b' right='b'/></style>"
        "<style id='scroll'><arrange type='vert'/><normal bar='a' column='b'/></style>"
        "<style id='story'><font size='10'/></style>"
        "<style id='entry' type='edit_text'><font size='10'/><arrange type='single'/></style>"
        "</declare_style>";
    // The skin element stays open here; every seed closes it itself.
    const std::string skin = std::string("<skin>") + kResources + kStyles;
    // The rectangle stays inside picture "a", which the target makes 8 by 8.
    seeds.Write("window", skin +
                              "<window id='w' bg='a:RECT(0,0,8,6)'><image id='i' rsrc='b' x='1'/>"
                              "<rectangle id='r' width='5' height='4' color='0xFF00FF00'/>"
                              "</window></skin>");
    // Button "b2" targets "i", which comes last on the page, so the reference points forward. The
    // br tag is escaped because a raw "<" is not allowed in an attribute value.
    seeds.Write("page", skin +
                            "<page id='p' width='64' height='48' x='2'>"
                            "<button id='b1' style='push' width='20' height='10' text='OK'/>"
                            "<button id='b2' style='push' group='false' tab_stop='true'>"
                            "<command><status_reflection target='i'><pushed image='b'/>"
                            "</status_reflection></command></button>"
                            "<static_frame id='f' style='frame' width='30' height='20'/>"
                            "<static_text id='t' style='text' text='Hi'/>"
                            "<progress_bar id='g' style='bar' width='40'/>"
                            "<scroll_bar id='s' style='scroll' width='30'/>"
                            "<smart_text id='v' style='story' width='40' height='20' "
                            "text='one&lt;br/&gt;two' scroll_bar='s'/>"
                            "<edit_text id='e' style='entry' width='50' height='14' "
                            "item_name='Name' text='abc'/>"
                            "<image id='i' rsrc='a' scroll_bar='s'/></page></skin>");
    // Two pages in one skin; the second has a width but no height and no items.
    seeds.Write("unbuffered", skin +
                                  "<page id='u' buffered='false'><rectangle width='3' height='3'/>"
                                  "</page><page id='bad' width='9'/></skin>");
    return seeds.Status();
}
