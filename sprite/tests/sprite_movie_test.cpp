// The movie sprite over a recording player: opening and closing, what the
// player is told about the sprite's place, the notifications (also while
// another thread holds the graphics lock), painting, copies and the stored
// form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "raster/tests/support/recording_painter.h"
#include "runtime/thread/process_locks.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/movie/sprite_movie.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/recording_movie_player.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace sprite_movie_test {
namespace {

using namespace ZerovaGL;
using sprite_test::ImplementationOf;
using sprite_test::MovieScene;
using sprite_test::PlayerLog;
using sprite_test::RecordingPlayer;

// Operations that need a player return 1 when there is none, while closing succeeds with nothing
// to close. A failed open must leave the sprite as empty as before.
TEST(SpriteMovie, WithoutAMovieEveryOperationDeclines) {
    ZGLSpriteMovie movie;
    EXPECT_FALSE(movie.HasMovie());
    EXPECT_EQ(1, movie.PlayMovie(0, 0));
    EXPECT_EQ(1, movie.SetMovieLoop(true, -1, -1));
    EXPECT_EQ(1, movie.SeekMovie(10));
    EXPECT_EQ(1, movie.StopMovie());
    EXPECT_EQ(1, movie.PauseMovie());
    EXPECT_EQ(1, movie.RestartMovie());
    EXPECT_EQ(1, movie.SetVolumeLine(8));
    EXPECT_FALSE(movie.IsMoviePlaying());
    EXPECT_EQ(0u, movie.GetMovieLength());
    // Starting at -1 shows that both sizes are set to zero even though the call returns false.
    i32 width = -1, height = -1;
    EXPECT_FALSE(movie.GetMovieSize(&width, &height));
    EXPECT_EQ(0, width);
    EXPECT_EQ(0, height);
    EXPECT_NE(0, movie.OpenMovie(u"no such movie.avi"));
    EXPECT_FALSE(movie.HasMovie());
    EXPECT_EQ(0, movie.CloseMovie());
    // Frames from a player the sprite no longer has change nothing.
    movie.NotifyFrame(nullptr);
    EXPECT_EQ(nullptr, movie.GetVideoWindow());
}

// The player gets a new view only when the place differs from the one last sent. The sprite stands
// at (10, 20) in a parent at (5, 5), so the first view is at (15, 25), with the movie's own size.
TEST(SpriteMovie, FramesHandThePlayerTheSpritesPlaceOnlyWhenItMoves) {
    MovieScene scene;
    i32 width = 0, height = 0;
    EXPECT_TRUE(scene.movie.GetMovieSize(&width, &height));
    EXPECT_EQ(32, width);
    EXPECT_EQ(24, height);
    // Goes through the listener the player holds, the way a player reports its frames; later
    // frames call the sprite directly.
    ImplementationOf(scene.movie)->listener->NotifyFrame(nullptr);
    ASSERT_EQ(1u, scene.log->views.size());
    const PlayerLog::View first = scene.log->views[0];
    EXPECT_EQ(nullptr, first.window);  // not inside any window sprite
    EXPECT_EQ(15, first.rect.x);
    EXPECT_EQ(25, first.rect.y);
    EXPECT_EQ(32, first.rect.w);
    EXPECT_EQ(24, first.rect.h);
    EXPECT_EQ(ZGLSpriteMovie::kViewStopped, first.flags);
    EXPECT_FALSE(scene.parent.calls.empty());  // each frame repaints the sprite
    scene.movie.NotifyFrame(nullptr);
    EXPECT_EQ(1u, scene.log->views.size());
    // Moving an ancestor moves the video.
    scene.parent.SetPosition(50, 5);
    scene.movie.NotifyFrame(nullptr);
    ASSERT_EQ(2u, scene.log->views.size());
    // The parent's new 50 plus the sprite's own 10.
    EXPECT_EQ(60, scene.log->views[1].rect.x);
    scene.movie.SetZoom(2, 1);
    scene.movie.NotifyFrame(nullptr);
    ASSERT_EQ(3u, scene.log->views.size());
    // Doubling the width alone gives about 64 by 24; the loose bounds leave room for rounding in
    // the transformed rectangle.
    EXPECT_GT(scene.log->views[2].rect.w, 60);
    EXPECT_LT(scene.log->views[2].rect.h, 30);
}

// The lowest flag bit selects the view: 1 and 3 give playing, 0 gives stopped. The flags
// themselves reach the player unchanged. The view is sent by PlayMovie itself, without waiting for
// a frame.
TEST(SpriteMovie, PlayFlagsChooseTheViewAndClearTheEnd) {
    MovieScene scene;
    struct Case {
        u64 flags;
        u64 view;
    } const cases[] = {{1, ZGLSpriteMovie::kViewPlaying},
                       {0, ZGLSpriteMovie::kViewStopped},
                       {3, ZGLSpriteMovie::kViewPlaying}};
    for (const Case& c : cases) {
        // Sets the end mark before every case, so that it is PlayMovie that has to clear it.
        scene.movie.NotifyEnd(nullptr);
        EXPECT_TRUE(scene.movie.HasEndedOfDuration());
        ASSERT_EQ(0, scene.movie.PlayMovie(c.flags, 0));
        EXPECT_FALSE(scene.movie.HasEndedOfDuration());
        EXPECT_EQ(c.flags, scene.log->plays.back());
        EXPECT_EQ(c.view, scene.log->views.back().flags) << c.flags;
    }
    scene.movie.NotifyEnd(nullptr);
    scene.movie.ResetEndOfDuration();
    EXPECT_FALSE(scene.movie.HasEndedOfDuration());
    // Neither the end notification nor clearing its mark stops the player, which is still in the
    // state the last play call left.
    EXPECT_TRUE(scene.movie.IsMoviePlaying());
}

// A frame that arrives while another thread holds the graphics lock (which
// may be waiting for the player) gives up instead of waiting for it.
TEST(SpriteMovie, FramesDoNotWaitForABusyGraphicsLock) {
    MovieScene scene;
    {
        // This thread keeps the lock until the block closes, and joins the player inside it. If
        // the frame waited for the lock, neither thread could go on and the test would hang.
        SpriteLock held;
        std::thread player([&] { scene.movie.NotifyFrame(nullptr); });
        player.join();
        EXPECT_TRUE(scene.log->views.empty());
    }
    // With the lock free the next frame sends the view, so a skipped frame merely delays the
    // update.
    std::thread player([&] { scene.movie.NotifyFrame(nullptr); });
    player.join();
    EXPECT_EQ(1u, scene.log->views.size());
}

TEST(SpriteMovie, PaintDrawsTheFrameUnderTheSpritesTransformation) {
    MovieScene scene;
    raster_test::RecordingPainter painter;
    // The sprite is painted directly, not through its parent, so the transformation holds its own
    // position, (10, 20), and the destination just the video's size.
    scene.movie.Paint(&painter, nullptr, -1);
    ASSERT_EQ(1u, scene.log->drawn.size());
    const PlayerLog::Drawn drawn = scene.log->drawn[0];
    EXPECT_EQ(32, drawn.destination.w);
    EXPECT_EQ(24, drawn.destination.h);
    EXPECT_EQ(10.0f, drawn.affine.a13);
    EXPECT_EQ(20.0f, drawn.affine.a23);
    ZGLAffine after = {};
    // Asking for the current transformation fails once the stack is empty, which shows that
    // painting took back what it pushed.
    EXPECT_NE(NBX_SUCCESS, painter.CurrentAffine(&after));  // popped again
    scene.movie.SetVisible(false);
    scene.movie.Paint(&painter, nullptr, -1);
    EXPECT_EQ(1u, scene.log->drawn.size());
    // The rectangle covers the video.
    ZGLRect rect;
    ASSERT_TRUE(scene.movie.GetRectangle(&rect));
    EXPECT_EQ(10, rect.left);
    EXPECT_EQ(20, rect.top);
    // Edges are included: 10 + 32 - 1 = 41 and 20 + 24 - 1 = 43. The rectangle is in the parent's
    // coordinates and is given even while the sprite is hidden.
    EXPECT_EQ(41, rect.right);
    EXPECT_EQ(43, rect.bottom);
}

// The copy gets a player of its own, cloned from the first, with play, pause, loop and position
// carried over.
TEST(SpriteMovie, CopiesCloneThePlayerAndItsState) {
    MovieScene scene;
    ASSERT_EQ(0, scene.movie.SetMovieLoop(true, 100, 900));
    ASSERT_EQ(0, scene.movie.PlayMovie(1, 0));
    ASSERT_EQ(0, scene.movie.PauseMovie());
    ASSERT_EQ(0, scene.movie.SeekMovie(1234));
    std::unique_ptr<ZGLObject> duplicate(scene.movie.Duplicate());
    auto* copy = SSystem::DynamicCast<ZGLSpriteMovie>(duplicate.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(1, scene.log->clones);
    ASSERT_TRUE(copy->HasMovie());
    RecordingPlayer* twin = ImplementationOf(*copy);
    EXPECT_NE(ImplementationOf(scene.movie), twin);
    EXPECT_TRUE(twin->playing);
    EXPECT_TRUE(twin->paused);
    EXPECT_TRUE(twin->loop);
    EXPECT_EQ(900, twin->loopEnd);
    EXPECT_EQ(1234u, twin->position);
    EXPECT_EQ(1u, scene.log->plays.back());
    // The clone must report to the copy; with the old listener its frames would go to the original
    // sprite. The cast selects the copy's notification base, whose address can differ from that of
    // the sprite.
    EXPECT_EQ(twin->listener, static_cast<ZGLMediaPlayerFrameNotification*>(copy));
    EXPECT_EQ(std::u16string(u"movie.avi"), std::u16string(copy->GetMoviePath().GetText()));
}

// The movie's part of the stored form, after the sprite's.
struct MovieTail {
    std::vector<u8> path;
    u32 flags, mask;
    i64 position;
    float volumes[8];
    i64 loopStart, loopEnd;
};

TEST(SpriteMovie, StoredFormRecordsThePlayersState) {
    ASSERT_EQ(0, zglRegisterSpriteClasses());
    MovieScene scene;
    ASSERT_EQ(0, scene.movie.SetMovieLoop(true, 100, 900));
    ASSERT_EQ(0, scene.movie.PlayMovie(0, 0));
    ASSERT_EQ(0, scene.movie.PauseMovie());
    ASSERT_EQ(0, scene.movie.SeekMovie(777));
    ASSERT_EQ(0, scene.movie.SetVolumeLine(0x21));
    const float half[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_EQ(0, scene.movie.SetVolume(half, 8));
    nbx_test::MemoryFile file;
    ASSERT_EQ(0, scene.movie.WriteObject(&file));
    const std::vector<u8> bytes = file.Bytes();
    // path: 9 units of "movie.avi"; then 4 + 4 + 8 + 32 + 16 bytes.
    ASSERT_GE(bytes.size(), 4u + 18u + 64u);
    // The last 64 bytes have a fixed layout, so they are found from the end without knowing how
    // long the sprite's part is. The path before them takes a 4-byte length and 18 bytes of text,
    // 22 in all.
    const u8* tail = bytes.data() + bytes.size() - 64;
    const u8* path = tail - 22;
    EXPECT_EQ(9u, nbxLoadLE32(path));
    EXPECT_EQ(u'm', nbxLoadLE16(path + 4));
    // The bits are 1, 2 and 0x10. The playing bit is set although PlayMovie was given flags 0.
    EXPECT_EQ(0x13u, nbxLoadLE32(tail));  // playing, paused, loop
    EXPECT_EQ(0x21u, nbxLoadLE32(tail + 4));
    EXPECT_EQ(777u, nbxLoadLE64(tail + 8));
    // Volumes start at byte 16 with 4 bytes each; this is the sixth of the eight.
    EXPECT_EQ(0.5f, nbxLoadLEF32(tail + 16 + 4 * 5));
    EXPECT_EQ(100u, nbxLoadLE64(tail + 48));
    EXPECT_EQ(900u, nbxLoadLE64(tail + 56));

    // A sprite without a movie stores no path, stopped, full volumes.
    ZGLSpriteMovie empty;
    nbx_test::MemoryFile plain;
    ASSERT_EQ(0, empty.WriteObject(&plain));
    const std::vector<u8> none = plain.Bytes();
    const u8* end = none.data() + none.size() - 64;
    // A missing path is stored as this length alone with no text after it, so it lies directly
    // before the fixed part.
    EXPECT_EQ(0xFFFFFFFFu, nbxLoadLE32(end - 4));
    EXPECT_EQ(0u, nbxLoadLE32(end));
    EXPECT_EQ(1u, nbxLoadLE32(end + 4));
    EXPECT_EQ(1.0f, nbxLoadLEF32(end + 16));
    // An unset loop start is -1, read here as an unsigned number.
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFu, nbxLoadLE64(end + 48));

    // Reading it back: a movie that does not open leaves none, and the form
    // still reads; any part cut short fails.
    nbx_test::MemoryFile again(none);
    ZGLSpriteMovie read;
    EXPECT_EQ(0, read.ReadObject(&again));
    EXPECT_FALSE(read.HasMovie());
    nbx_test::MemoryFile lost(bytes);
    ZGLSpriteMovie missing;
    EXPECT_EQ(0, missing.ReadObject(&lost));
    EXPECT_FALSE(missing.HasMovie());
    // The cuts fall in different fields: 1 and 8 in the loop end, 30 among the volumes, 63 after
    // the first byte of the flags. 70 takes the whole fixed part and 6 bytes of the path, leaving
    // six of its nine units.
    for (size_t cut : {1u, 8u, 30u, 63u, 70u}) {
        nbx_test::MemoryFile shortened(std::vector<u8>(bytes.begin(), bytes.end() - cut));
        ZGLSpriteMovie partial;
        EXPECT_EQ(1, partial.ReadObject(&shortened)) << cut;
    }
}

}  // namespace
}  // namespace sprite_movie_test
