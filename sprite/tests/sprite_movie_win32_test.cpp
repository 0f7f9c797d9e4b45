// The movie sprite inside a window sprite, and playing a written AVI file
// through the system's player: opening, frames reaching the sprite, the end
// of the movie, and a playing, paused movie stored and read back.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sprite/movie/sprite_movie.h"
#include "sprite/tests/support/recording_movie_player.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/window/window_sprite.h"
#include "testing/avi_writer.h"
#include "testing/eventually.h"
#include "testing/scratch_folder.h"

namespace {

using namespace ZerovaGL;

// Ten 32 x 24 frames at 25 frames a second: 400 ms.
std::u16string WriteMovie(nbx_test::ScratchFolder& folder) {
    nbx_test::AviWriter writer(32, 24, 25);
    // The largest value is 9 * 20 = 180, so the cast to u8 loses nothing and each frame differs
    // from the one before.
    for (int f = 0; f < 10; ++f)
        writer.AddFrame(static_cast<u8>(f * 20), 100, 200);
    const std::vector<u8> bytes = writer.Bytes();
    // The stream is a local object: its destructor flushes and closes the file when the function
    // returns, so callers open a complete movie.
    std::ofstream out(folder.PathOf(u"movie.avi"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return folder / u"movie.avi";
}

TEST(SpriteMovieFile, PlaysToTheEndAndTellsTheSprite) {
    nbx_test::ScratchFolder folder(u"movie_sprite");
    const std::u16string path = WriteMovie(folder);
    sprite_test::ProbeSprite parent;
    ZGLSpriteMovie movie;
    // A position away from the origin lets the video rectangle checks below tell a placed video
    // from one left at (0, 0).
    movie.SetPosition(3, 4);
    parent.AddChild(&movie);
    ASSERT_EQ(0, movie.OpenMovie(path.c_str()));
    ASSERT_TRUE(movie.HasMovie());
    i32 width = 0, height = 0;
    ASSERT_TRUE(movie.GetMovieSize(&width, &height));
    EXPECT_EQ(32, width);
    EXPECT_EQ(24, height);
    // 1000 units a second means that lengths and positions are in milliseconds.
    EXPECT_EQ(1000u, movie.GetMovieFrequency());
    EXPECT_NEAR(400.0, static_cast<double>(movie.GetMovieLength()), 50.0);
    parent.calls.clear();
    ASSERT_EQ(0, movie.PlayMovie(0, 0));
    // Playback runs in its own time, so the end is waited for instead of being checked once right
    // after the start.
    EXPECT_TRUE(nbx_test::Eventually([&] { return movie.HasEndedOfDuration(); }));
    // Frames placed the video at the sprite, outside any window sprite.
    EXPECT_EQ(nullptr, movie.GetVideoWindow());
    EXPECT_EQ(3, movie.GetVideoRect().x);
    EXPECT_EQ(4, movie.GetVideoRect().y);
    EXPECT_EQ(32, movie.GetVideoRect().w);
    EXPECT_EQ(0, movie.CloseMovie());
    EXPECT_FALSE(movie.HasMovie());
    // Both sprites are locals that the tree does not own, so the link is cut before they are
    // destroyed.
    parent.DetachChild(&movie);
}

TEST(SpriteMovieFile, StoredPlayingPausedMovieResumesAtReset) {
    nbx_test::ScratchFolder folder(u"movie_sprite");
    const std::u16string path = WriteMovie(folder);
    ZGLSpriteMovie movie;
    ASSERT_EQ(0, movie.OpenMovie(path.c_str()));
    ASSERT_EQ(0, movie.SetMovieLoop(true, -1, -1));
    ASSERT_EQ(0, movie.PlayMovie(0, 0));
    ASSERT_EQ(0, movie.PauseMovie());
    // Seeking after the pause fixes the stored position: 200 ms is the start of the sixth frame,
    // at 40 ms a frame.
    ASSERT_EQ(0, movie.SeekMovie(200));
    ASSERT_TRUE(movie.IsMoviePaused());
    // The lambda returns a value, so it has to use EXPECT: a failing ASSERT does a plain return,
    // which compiles only in a void function.
    const sprite_test::Bytes record = [&] {
        nbx_test::MemoryFile file;
        EXPECT_EQ(0, movie.WriteObject(&file));
        return file.Bytes();
    }();
    // The record was taken while the movie was open, playing and paused; closing it now leaves the
    // second sprite to work from the record alone.
    EXPECT_EQ(0, movie.CloseMovie());

    nbx_test::MemoryFile file(record);
    ZGLSpriteMovie read;
    ASSERT_EQ(0, read.ReadObject(&file));
    ASSERT_TRUE(read.HasMovie());
    EXPECT_EQ(path, std::u16string(read.GetMoviePath().GetText()));
    // The tolerance is one frame: 1000 / 25 = 40 ms.
    EXPECT_NEAR(200.0, static_cast<double>(read.GetMoviePosition()), 40.0);
    // Reading opens the movie and restores its position but does not start it. The stored playing
    // and paused states take effect in Reset.
    EXPECT_FALSE(read.IsMoviePlaying());
    ASSERT_EQ(0, read.Reset());
    EXPECT_TRUE(read.IsMoviePlaying());
    EXPECT_TRUE(read.IsMoviePaused());
    // Only the next reset resumes.
    ASSERT_EQ(0, read.StopMovie());
    ASSERT_EQ(0, read.Reset());
    EXPECT_FALSE(read.IsMoviePlaying());
}

// (Window sprites exist where engine windows do.)
TEST(SpriteMovieFile, InsideAWindowSpriteThePlayerGetsItsWindow) {
    // The log is shared with the player, so the test can still read it whatever happens to the
    // player.
    auto log = std::make_shared<sprite_test::PlayerLog>();
    ZGLWindowSprite top;
    ZGLSprite middle;
    ZGLSpriteMovie movie;
    middle.SetPosition(7, 8);
    top.AddChild(&middle);
    middle.AddChild(&movie);
    auto* player = new ZGLMediaPlayer(new sprite_test::RecordingPlayer(log), true);
    ASSERT_EQ(0, player->Open(u"movie.avi", 0, nullptr));
    movie.AttachMoviePlayer(player, SSystem::SString(u"movie.avi"));
    ASSERT_EQ(0, movie.PlayMovie(1, 0));
    ASSERT_EQ(1u, log->views.size());
    // The cast goes through ZGLWindow to pick that base of the window sprite; a base part can have
    // another address than the whole object.
    EXPECT_EQ(static_cast<ZGLAbstractWindow*>(static_cast<ZGLWindow*>(&top)), log->views[0].window);
    EXPECT_EQ(movie.GetVideoWindow(), log->views[0].window);
    // The movie itself stays at its default position, so the rectangle starts at the offset of the
    // sprite between it and the window.
    EXPECT_EQ(7, log->views[0].rect.x);
    EXPECT_EQ(8, log->views[0].rect.y);
    EXPECT_EQ(ZGLSpriteMovie::kViewPlaying, log->views[0].flags);
    EXPECT_EQ(0, movie.CloseMovie());
    middle.DetachChild(&movie);
    top.DetachChild(&middle);
}

}  // namespace
