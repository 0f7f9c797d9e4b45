// MovieSprite through scripts: every method without a movie, and the
// player's operations on a recording player (a 32 x 24 movie, 5 s long):
// who draws the frames, the loop's absent flag, volumes and volume lines,
// and the end flag that the player's notification sets.
#include <gtest/gtest.h>

#include <memory>

#include "script/tests/script_run_helpers.h"
#include "script/ui/movie_sprite_class.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/tests/support/recording_movie_player.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using sprite_test::PlayerLog;
using sprite_test::RecordingPlayer;
using ZerovaGL::ZGLMediaPlayer;
using ZerovaGL::ZGLSpriteMovie;

constexpr unsigned kMovieSpriteClassUIFlags = 0x5F;

class MovieSpriteClass : public ::testing::Test {
protected:
    // gtest calls this once for each suite, and MovieSpritePlayer inherits it, so a run of both
    // fixtures installs the UI classes twice in one process. The classes must be in place before a
    // test makes a ScriptMachine and looks them up.
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }

    // Casts the native sprite behind a script global to the movie type. The pointer is borrowed:
    // the script object owns the sprite, so a test must keep the global alive while it uses the
    // result.
    static ZGLSpriteMovie* Movie(ScriptMachine& machine, const char16_t* global) {
        return SSystem::DynamicCast<ZGLSpriteMovie>(sprite_test::SpriteOf(machine, global));
    }
};

TEST_F(MovieSpriteClass, WithoutAMovie) {
    ScriptMachine machine(kMovieSpriteClassUIFlags);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* movie = ctx->FindClass(u"MovieSprite");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->GetSuperClass(), ctx->FindClass(u"Sprite"));
    // Each case gives statements to run, an expression to evaluate and the text expected of it.
    // The cases share one machine, so m, v and size carry over to later rows and the order
    // matters. A chain of || yields false only if every call in it answers false, so one row
    // covers several methods. Reading v[0] after the refused getVolume shows that the caller's
    // array was left as it was.
    const ScriptCase cases[] = {
        {"var m = new MovieSprite(); var v = new float[2]; v[0] = 0.5;",
         "MovieSprite.playDrawDirect", "1"},
        {"", "m.playMovie()", "false"},
        {"", "m.playMovie(MovieSprite.playDrawDirect)", "false"},
        {"", "m.stopMovie() || m.pauseMovie() || m.restartMovie()", "false"},
        {"", "m.setMovieLoop(true, 0, 10)", "false"},
        {"", "m.getVolume(null, 2)", "false"},
        {"", "m.getVolume(v, 2) || m.setVolume(v, 2)", "false"},
        {"", "v[0]", "0.5"},
        {"", "m.setVolumeLine(3)", "null"},
        {"", "m.isMoviePlaying() || m.isMoviePaused() || m.hasEndedOfDuration()", "false"},
        {"", "m.getMovieFrequency() + m.getMovieLength() + m.getMoviePosition()", "0"},
        {"var size = m.getMovieSize();", "size.w + \"x\" + size.h", "0x0"},
        {"m.seekMovie(100);", "m.getMoviePosition()", "0"},
        {"", "m.closeMovieFile()", "true"},
        {"", "m.openMovieFile(\"no such movie.avi\")", "false"},
        {"", "m.getMovieSize().w + m.getMovieLength()", "0"},
        {"", "m.playMovie()", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
    EXPECT_EQ(sprite_test::CallOnWrongThis(machine, u"MovieSprite", u"playMovie"),
              "this が MovieSprite ではありません");
    EXPECT_EQ(sprite_test::CallOnWrongThis(machine, u"MovieSprite", u"hasEndedOfDuration"),
              "this が MovieSprite ではありません");
}

// Starts each test with a script variable m whose native sprite already has an opened player.
// Tests drive it through script expressions and then read what the recording player noted, either
// in log or in the fields that Recording() gives.
class MovieSpritePlayer : public MovieSpriteClass {
protected:
    // A fatal assertion in SetUp makes gtest skip the test body, so the tests can use movie
    // without checking it again.
    void SetUp() override {
        // The position is set before any playing; PlayFlagsChooseWhoDraws expects the same 10 and
        // 20 in the view rectangle.
        ASSERT_EQ(machine.Run("var m = new MovieSprite(); m.setPosition(10, 20);").exception, "");
        movie = Movie(machine, u"m");
        ASSERT_NE(movie, nullptr);
        auto* player = new ZGLMediaPlayer(new RecordingPlayer(log), true);
        // Open answers 0 on success. The player is opened first and then attached together with
        // the file's name, so no real file is read through the script's openMovieFile.
        ASSERT_EQ(0, player->Open(u"movie.avi", 0, nullptr));
        movie->AttachMoviePlayer(player, SSystem::SString(u"movie.avi"));
    }

    RecordingPlayer* Recording() const { return sprite_test::ImplementationOf(*movie); }

    ScriptMachine machine{kMovieSpriteClassUIFlags};
    std::shared_ptr<PlayerLog> log = std::make_shared<PlayerLog>();
    // Borrowed from the script object m, and never deleted here.
    ZGLSpriteMovie* movie = nullptr;
};

// Direct drawing gives the player view flags 0 (it draws each frame into
// the window); plain playing 2 (the sprite draws the frames).
TEST_F(MovieSpritePlayer, PlayFlagsChooseWhoDraws) {
    const ScriptCase cases[] = {
        {"var size = m.getMovieSize();", "size.w + \"x\" + size.h", "32x24"},
        {"", "m.getMovieLength() + \",\" + m.getMovieFrequency()", "5000,1000"},
        {"", "m.playMovie(MovieSprite.playDrawDirect)", "true"},
        {"", "m.isMoviePlaying()", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(log->views.empty());
    EXPECT_EQ(log->views.back().flags, ZGLSpriteMovie::kViewPlaying);
    EXPECT_EQ(log->views.back().rect.x, 10);
    EXPECT_EQ(log->views.back().rect.y, 20);
    ASSERT_EQ(log->plays.size(), 1u);
    // The value recorded for a play is 1 with playDrawDirect and 0 for the plain play below.
    EXPECT_EQ(log->plays[0], 1u);
    EXPECT_EQ(machine.Eval("m.playMovie()"), "true");
    EXPECT_EQ(log->views.back().flags, ZGLSpriteMovie::kViewStopped);
    ASSERT_EQ(log->plays.size(), 2u);
    EXPECT_EQ(log->plays[1], 0u);
    // Restarting hands the player the view again.
    const std::size_t views = log->views.size();
    // The count of views was taken before the pause, so the single extra view expected below
    // covers pausing and restarting together. The && runs the operation first and then asks for
    // the state it left.
    EXPECT_EQ(machine.Eval("m.pauseMovie() && m.isMoviePaused()"), "true");
    EXPECT_EQ(machine.Eval("m.restartMovie() && !m.isMoviePaused()"), "true");
    EXPECT_EQ(log->views.size(), views + 1);
    EXPECT_EQ(machine.Eval("m.stopMovie() && !m.isMoviePlaying()"), "true");
}

// The interpreter gives a native no defaults: setMovieLoop() turns the
// loop off over the whole movie.
TEST_F(MovieSpritePlayer, LoopSeekAndVolumes) {
    ASSERT_NE(Recording(), nullptr);
    EXPECT_EQ(machine.Eval("m.setMovieLoop(true, 100, 900)"), "true");
    EXPECT_TRUE(Recording()->loop);
    EXPECT_EQ(Recording()->loopStart, 100);
    EXPECT_EQ(Recording()->loopEnd, 900);
    // Called after a real range of 100 to 900, so the test sees both ends being replaced by -1 and
    // not merely left at a starting value.
    EXPECT_EQ(machine.Eval("m.setMovieLoop()"), "true");
    EXPECT_FALSE(Recording()->loop);
    EXPECT_EQ(Recording()->loopStart, -1);
    EXPECT_EQ(Recording()->loopEnd, -1);
    // The volumes are quarters, which a binary float holds exactly, so they can be compared as
    // text after the round trip; a whole float prints with a trailing point, as in "1.". In the
    // last row a count far beyond the four elements and a negative count are both refused.
    const ScriptCase cases[] = {
        {"m.seekMovie(1200);", "m.getMoviePosition()", "1200"},
        {"var v = new float[4]; v[0] = 0.25; v[1] = 0.5; v[2] = 0.75; v[3] = 1;",
         "m.setVolume(v, 4)", "true"},
        {"var w = new float[4];", "m.getVolume(w, 4)", "true"},
        {"", "w[0] + \",\" + w[1] + \",\" + w[2] + \",\" + w[3]", "0.25,0.5,0.75,1."},
        {"", "m.getVolume(w, 100000000) || m.setVolume(v, -1)", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// setVolumeLine adds a line (its low five bits) to the player's mask and
// answers no value; playMovie sets the mask anew.
TEST_F(MovieSpritePlayer, VolumeLineAddsToTheMask) {
    ZerovaGL::ZGLAudioPlayer& view = movie->GetPlayer()->GetVolumeView();
    // Taken before any change, so the test does not depend on which lines the player starts with.
    const u32 before = view.GetLineMask();
    EXPECT_EQ(machine.Eval("m.setVolumeLine(36)"), "null");
    EXPECT_EQ(view.GetLineMask(), before | 16u);
    EXPECT_EQ(machine.Eval("m.setVolumeLine(1)"), "null");
    EXPECT_EQ(view.GetLineMask(), before | 16u | 2u);
    EXPECT_EQ(machine.Eval("m.playMovie()"), "true");
    EXPECT_EQ(view.GetLineMask() & 16u, before & 16u);
}

TEST_F(MovieSpritePlayer, EndFlagUntilResetOrPlay) {
    ASSERT_NE(Recording(), nullptr);
    ASSERT_NE(Recording()->listener, nullptr);
    EXPECT_EQ(machine.Eval("m.playMovie()"), "true");
    EXPECT_EQ(machine.Eval("m.hasEndedOfDuration()"), "false");
    // Calls the listener directly, in place of a movie running to its end, so the test needs no
    // waiting.
    Recording()->listener->NotifyEnd(nullptr);
    EXPECT_EQ(machine.Eval("m.hasEndedOfDuration()"), "true");
    // Asked twice, because reading the flag must not clear it.
    EXPECT_EQ(machine.Eval("m.hasEndedOfDuration()"), "true");
    EXPECT_EQ(machine.Eval("m.resetEndOfDuration()"), "null");
    EXPECT_EQ(machine.Eval("m.hasEndedOfDuration()"), "false");
    // Raises the flag once more, so that the next line shows playMovie clearing it without help
    // from resetEndOfDuration.
    Recording()->listener->NotifyEnd(nullptr);
    EXPECT_EQ(machine.Eval("m.playMovie() && !m.hasEndedOfDuration()"), "true");
    // Closing forgets the movie and its size.
    EXPECT_EQ(machine.Eval("m.closeMovieFile()"), "true");
    EXPECT_EQ(machine.Eval("m.getMovieSize().w + \",\" + m.isMoviePlaying()"), "0,false");
}

}  // namespace
