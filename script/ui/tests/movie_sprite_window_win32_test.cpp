// MovieSprite in a real window, playing a written AVI file through the
// system's player: with playDrawDirect the movie's frames reach the
// window's pixels at the sprite, and the end of the movie sets the end
// flag until resetEndOfDuration.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/window/core/window_win32.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/sprite_class.h"
#include "script/ui/ui_classes.h"
#include "sprite/movie/sprite_movie.h"
#include "testing/avi_writer.h"
#include "testing/eventually.h"
#include "testing/scratch_folder.h"
#include "testing/ui_driver.h"

namespace {

using script_test::ScriptMachine;

// Ten 32 x 24 frames of one colour at 25 frames a second: 400 ms.
constexpr u8 kRed = 40;
constexpr u8 kGreen = 200;
constexpr u8 kBlue = 90;

// Writes the clip into the scratch folder and returns its path. The stream is a local, so it is
// flushed and closed before the caller hands the path to the player.
std::u16string WriteMovie(nbx_test::ScratchFolder& folder) {
    nbx_test::AviWriter writer(32, 24, 25);
    for (int f = 0; f < 10; ++f)
        writer.AddFrame(kRed, kGreen, kBlue);
    const std::vector<u8> bytes = writer.Bytes();
    // Binary mode matters on Windows: text mode would write each 0x0A byte as 0x0D 0x0A and
    // corrupt the file.
    std::ofstream out(folder.PathOf(u"movie.avi"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return folder / u"movie.avi";
}

// The path as a script string literal.
std::string ScriptLiteral(const std::u16string& path) {
    std::string text = "\"";
    for (char c : script_test::Utf8(path.c_str(), path.size())) {
        // A Windows path is full of backslashes, which the script would read as escapes: C:\a has
        // to become "C:\\a". Going byte by byte is correct for UTF-8, since the bytes of a
        // multi-byte character are all 0x80 or above and cannot match either sign.
        if (c == '\\' || c == '"')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

// Allows 8 steps either way, so a wanted 40 accepts 32 to 48. The sums are done in int and do not
// wrap at 255.
bool NearlyEqual(std::uint8_t value, u8 wanted) {
    return value + 8 >= wanted && value <= wanted + 8;
}

// Whether the window shows the movie's colour at (x, y) of its client area.
bool ShowsMovieAt(HWND hwnd, int x, int y) {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    // A failed capture or a point outside the picture counts as not showing the colour. This has
    // to come before the indexing below.
    if (!nbx_test::CaptureClient(hwnd, width, height, rgba) || x >= width || y >= height)
        return false;
    // Four bytes a pixel, row after row: in a picture 160 wide, (36, 42) starts at byte (42 * 160
    // + 36) * 4 = 27024. The fourth byte is not compared.
    const std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return NearlyEqual(pixel[0], kRed) && NearlyEqual(pixel[1], kGreen) &&
           NearlyEqual(pixel[2], kBlue);
}

TEST(MovieSpriteWindow, DrawsIntoTheWindowAndFlagsTheEnd) {
    Pellion::InstallUIClasses();
    // Declared before the machine, so it is destroyed after it.
    nbx_test::ScratchFolder folder(u"movie_sprite_class");
    const std::u16string path = WriteMovie(folder);
    ScriptMachine machine(0x7F);
    ASSERT_EQ(machine
                  .Run("var w = new WindowSprite();"
                       "var shown = w.createDisplay(\"movie\", WindowSprite.modeWindow, 160, 120);"
                       "var m = new MovieSprite(); m.setPosition(20, 30); w.addChild(m);"
                       "var opened = m.openMovieFile(" +
                       ScriptLiteral(path) + ");")
                  .exception,
              "");
    ASSERT_EQ(machine.Global("shown"), "true");
    ASSERT_EQ(machine.Global("opened"), "true");
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value = machine.Machine().FindMember(ctx, u"w");
    ZerovaGL::ZGLSprite* windowSprite = Pellion::PLSpriteClass::GetSprite(value);
    // FindMember hands out a reference that must be given back. The script variable w still holds
    // the object, so windowSprite stays usable.
    ctx->ReleaseObject(value);
    ASSERT_NE(windowSprite, nullptr);
    auto* window = static_cast<ZerovaGL::ZGLAbstractWindow*>(
        windowSprite->DynamicCast(&ZerovaGL::ZGLAbstractWindow::classInfo));
    ASSERT_NE(window, nullptr);
    const HWND hwnd = static_cast<HWND>(window->GetWindowHandle());
    ASSERT_NE(hwnd, nullptr);
    value = machine.Machine().FindMember(ctx, u"m");
    auto* movie =
        SSystem::DynamicCast<ZerovaGL::ZGLSpriteMovie>(Pellion::PLSpriteClass::GetSprite(value));
    ctx->ReleaseObject(value);
    ASSERT_NE(movie, nullptr);

    EXPECT_EQ(machine.Eval("m.getMovieSize().w + \"x\" + m.getMovieSize().h"), "32x24");
    // The movie covers x 20 to 51 and y 30 to 53, so (36, 42) is its middle. Seeing another colour
    // there first proves that a later match comes from playing.
    EXPECT_FALSE(ShowsMovieAt(hwnd, 36, 42));
    EXPECT_EQ(machine.Eval("m.playMovie(MovieSprite.playDrawDirect)"), "true");
    // The player was given the window sprite's window and the sprite's place.
    EXPECT_EQ(movie->GetVideoWindow(), window);
    EXPECT_EQ(movie->GetVideoRect().x, 20);
    EXPECT_EQ(movie->GetVideoRect().y, 30);
    // Frames arrive while the movie plays and not within the playMovie call, so the window is
    // polled.
    EXPECT_TRUE(nbx_test::Eventually([&] { return ShowsMovieAt(hwnd, 36, 42); }));
    // (10, 10) lies left of and above the movie, so its colour must not show there.
    EXPECT_FALSE(ShowsMovieAt(hwnd, 10, 10));

    EXPECT_TRUE(
        nbx_test::Eventually([&] { return machine.Eval("m.hasEndedOfDuration()") == "true"; }));
    EXPECT_EQ(machine.Eval("m.hasEndedOfDuration()"), "true");
    EXPECT_EQ(machine.Eval("m.resetEndOfDuration()"), "null");
    EXPECT_EQ(machine.Eval("m.hasEndedOfDuration()"), "false");
    EXPECT_EQ(machine.Eval("m.closeMovieFile()"), "true");
    EXPECT_EQ(machine.Eval("m.getMovieSize().w"), "0");
    EXPECT_EQ(machine.Eval("w.closeDisplay()"), "true");
}

}  // namespace
