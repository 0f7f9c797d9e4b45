// Writes the seeds of skin_package_fuzz (sprite/fuzz/seeds/skin_package_fuzz):
// a package with a picture in a sub-folder, a broken picture, a sound,
// styles and pages, and one with a description only.
#include "sprite/tests/support/skin_package.h"
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    using sprite_test::Utf8Bytes;
    const char description[] = R"(<skin><resource>
<image id="pic" src="img\pic.tvq"/><image id="broken" src="b.tvq"/>
<sound id="snd" src="s.wav" way="auto"/></resource>
<declare_style><style id="a"><font size="20"/></style></declare_style>
<page id="b" width="64"/><window id="a" bg="pic"/></skin>)";
    seeds.Write("full", sprite_test::SkinPackage(
                            {{u"system.inf", Utf8Bytes(description)},
                             {u"b.tvq", std::vector<u8>(30, 9)},
                             {u"s.wav", std::vector<u8>(16, 0)}},
                            u"img", {{u"pic.tvq", sprite_test::SolidPicture(8, 8, 0xFF00FF00)}}));
    seeds.Write("description_only",
                sprite_test::SkinPackage({{u"system.inf", Utf8Bytes("<skin/>")}}));
    return seeds.Status();
}
