// Volume fades: the shared fade thread steps every playing player towards
// its target, and ends by itself once no player fades.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "media/audio_player.h"
#include "media/tests/recording_audio_player.h"
#include "testing/eventually.h"

namespace ZerovaGL {
namespace {

using media_test::RecordingAudioPlayer;
using nbx_test::Eventually;
using Volumes = std::vector<float>;

class AudioPlayerFadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fade thread is shared by the whole process. One still winding down from the test
        // before would upset the checks that none is running, so each test starts only after it
        // has ended.
        ASSERT_TRUE(Eventually([] { return !ZGLAudioPlayer::IsFadeThreadRunning(); }));
    }
};

TEST_F(AudioPlayerFadeTest, LevelFollowsTheFadeToItsTarget) {
    auto* impl = new RecordingAudioPlayer();
    // The player owns the recorder from here on, so `impl` may be used only as long as the player
    // lives.
    ZGLAudioPlayer player(impl, true);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    const float silence[2] = {0.0f, 0.0f};
    // Long enough that a loaded machine still sees ticks inside it.
    player.BeginFadeVolume(silence, 2, 3000);
    EXPECT_TRUE(player.IsFading());
    ASSERT_TRUE(Eventually([&] { return !player.IsFading(); }));
    // The fade's end alone is not enough: with the thread gone too, nothing more can be sent while
    // the list is looked through.
    ASSERT_TRUE(Eventually([] { return !ZGLAudioPlayer::IsFadeThreadRunning(); }));

    const std::vector<Volumes> sent = impl->SentVolumes();
    // Room for the full level, at least one step on the way and the target.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.back(), (Volumes{0.0f, 0.0f}));
    int between = 0;
    for (std::size_t i = 1; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].size(), 2u);
        EXPECT_EQ(sent[i][0], sent[i][1]);
        EXPECT_LE(sent[i][0], sent[i - 1][0]) << "step " << i;
        // Counts the levels strictly between full and silent. A jump straight from 1 to 0 would
        // pass the check for falling levels, but leaves this count at 0.
        between += sent[i][0] > 0.0f && sent[i][0] < 1.0f;
    }
    EXPECT_GT(between, 0);
    float own[2];
    // The fade moves the player's own volumes and not just what is sent, so they end at the target
    // as well.
    ASSERT_EQ(player.GetVolume(own, 2), NBX_SUCCESS);
    EXPECT_EQ(Volumes(own, own + 2), (Volumes{0.0f, 0.0f}));
}

TEST_F(AudioPlayerFadeTest, ZeroDurationSetsTheTargetAndStartsNoThread) {
    auto* impl = new RecordingAudioPlayer();
    ZGLAudioPlayer player(impl, true);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    const float target[3] = {0.2f, 0.4f, 0.6f};
    player.BeginFadeVolume(target, 3, 0);
    EXPECT_FALSE(player.IsFading());
    // Can be checked at once, without waiting, because SetUp made sure no thread was left over.
    EXPECT_FALSE(ZGLAudioPlayer::IsFadeThreadRunning());
    EXPECT_EQ(impl->LastVolumes(), Volumes(target, target + 3));
}

TEST_F(AudioPlayerFadeTest, TargetShorterThanOwnVolumesNeverStepsButFlushes) {
    auto* impl = new RecordingAudioPlayer();
    ZGLAudioPlayer player(impl, true);
    const float own[3] = {0.2f, 0.3f, 0.4f};
    ASSERT_EQ(player.SetVolume(own, 3), NBX_SUCCESS);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    const std::size_t sent = impl->SentCount();
    const float target[2] = {1.0f, 1.0f};
    // A minute is far longer than the test runs, so the fade cannot end by itself and whatever
    // changes the level is the flush.
    player.BeginFadeVolume(target, 2, 60000);
    // The thread finds nothing to step and ends; the fade stays pending.
    ASSERT_TRUE(Eventually([] { return !ZGLAudioPlayer::IsFadeThreadRunning(); }));
    EXPECT_TRUE(player.IsFading());
    EXPECT_EQ(impl->SentCount(), sent);
    player.FlushFadeVolume();
    EXPECT_FALSE(player.IsFading());
    // The flush writes the two targets over the first two volumes and leaves the third at its own
    // 0.4.
    EXPECT_EQ(impl->LastVolumes(), (Volumes{1.0f, 1.0f, 0.4f}));
}

TEST_F(AudioPlayerFadeTest, FlushAppliesTheTargetAndCancelKeepsTheLevel) {
    const float target[2] = {0.5f, 0.25f};
    {
        auto* impl = new RecordingAudioPlayer();
        ZGLAudioPlayer player(impl, true);
        player.BeginFadeVolume(target, 2, 60000);  // not playing: never stepped
        player.FlushFadeVolume();
        EXPECT_FALSE(player.IsFading());
        float own[2];
        ASSERT_EQ(player.GetVolume(own, 2), NBX_SUCCESS);
        EXPECT_EQ(Volumes(own, own + 2), Volumes(target, target + 2));
        EXPECT_EQ(impl->LastVolumes(), Volumes(target, target + 2));
    }
    {
        auto* impl = new RecordingAudioPlayer();
        ZGLAudioPlayer player(impl, true);
        player.BeginFadeVolume(target, 2, 60000);
        // Counted after the fade began, so that a volume sent by the cancel itself would show.
        const std::size_t sent = impl->SentCount();
        player.CancelFadeVolume();
        EXPECT_FALSE(player.IsFading());
        EXPECT_EQ(impl->SentCount(), sent);
        float own[2];
        ASSERT_EQ(player.GetVolume(own, 2), NBX_SUCCESS);
        // The player never played, so no step was taken and both volumes are still the 1.0 of a
        // new player.
        EXPECT_EQ(Volumes(own, own + 2), (Volumes{1.0f, 1.0f}));
        player.FlushFadeVolume();  // nothing left to flush
        EXPECT_EQ(impl->SentCount(), sent);
    }
}

// A stopped player is stepped by nobody; starting it again resumes the fade
// (and starts the thread, which had ended).
TEST_F(AudioPlayerFadeTest, FadeWaitsWhileStoppedAndResumesOnPlay) {
    auto* impl = new RecordingAudioPlayer();
    ZGLAudioPlayer player(impl, true);
    const float silence[2] = {0.0f, 0.0f};
    player.BeginFadeVolume(silence, 2, 300);
    ASSERT_TRUE(Eventually([] { return !ZGLAudioPlayer::IsFadeThreadRunning(); }));
    EXPECT_TRUE(player.IsFading());
    const std::size_t sent = impl->SentCount();
    // Gives a stray step time to show itself; the count must not move while the player is stopped.
    nbx::platform::SleepMilliseconds(100);
    EXPECT_EQ(impl->SentCount(), sent);

    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return !player.IsFading(); }));
    EXPECT_EQ(impl->LastVolumes(), (Volumes{0.0f, 0.0f}));
}

// Players destroyed and stopped while the thread steps others.
TEST_F(AudioPlayerFadeTest, PlayersComeAndGoWhileFading) {
    const float silence[2] = {0.0f, 0.0f};
    auto* keptImpl = new RecordingAudioPlayer();
    ZGLAudioPlayer kept(keptImpl, true);
    ASSERT_EQ(kept.Play(0), NBX_SUCCESS);
    // The rounds below sleep about 310 ms in all, so this fade normally outlasts them and keeps
    // the thread busy while the other players come and go.
    kept.BeginFadeVolume(silence, 2, 1500);
    for (int round = 0; round < 20; ++round) {
        ZGLAudioPlayer brief(new RecordingAudioPlayer(), true);
        ASSERT_EQ(brief.Play(0), NBX_SUCCESS);
        brief.BeginFadeVolume(silence, 2, 1000);
        // The two waits vary how far the thread has got. Both are far shorter than the 1000 ms
        // fade, so `brief` normally goes in the middle of it.
        nbx::platform::SleepMilliseconds(round % 3 == 0 ? 35 : 5);
        // Even rounds stop the player first, odd ones destroy it while it still plays and fades.
        if (round % 2 == 0) {
            ASSERT_EQ(brief.Stop(), NBX_SUCCESS);
        }
    }
    ASSERT_TRUE(Eventually([&] { return !kept.IsFading(); }));
    EXPECT_EQ(keptImpl->LastVolumes(), (Volumes{0.0f, 0.0f}));
}

// Lines written on one thread while others start, stop, fade and set the
// volume of their players: every player ends at its own volume times the
// final lines.
TEST_F(AudioPlayerFadeTest, LinesAndPlayersChangeOnSeveralThreads) {
    constexpr int kPlayers = 3;
    RecordingAudioPlayer* impls[kPlayers];
    std::vector<std::unique_ptr<ZGLAudioPlayer>> players;
    for (auto& impl : impls) {
        impl = new RecordingAudioPlayer();
        players.push_back(std::make_unique<ZGLAudioPlayer>(impl, true));
        players.back()->SetLineMask(3 | 1u << ZGLAudioPlayer::kLineMusic);
    }
    std::thread lines([] {
        // Runs through 0.0 to 0.9 again and again. The write after the loop settles the line at
        // 0.5, the factor the final check counts on.
        for (int i = 0; i < 200; ++i)
            ZGLAudioPlayer::SetLineVolume(ZGLAudioPlayer::kLineMusic, (i % 10) / 10.0f);
        ZGLAudioPlayer::SetLineVolume(ZGLAudioPlayer::kLineMusic, 0.5f);
    });
    std::vector<std::thread> users;
    for (int p = 0; p < kPlayers; ++p) {
        // `p` is captured by value because the loop goes on changing it while the thread runs.
        users.emplace_back([&, p] {
            ZGLAudioPlayer& player = *players[p];
            const float quiet[2] = {0.25f, 0.25f};
            for (int i = 0; i < 100; ++i) {
                ASSERT_EQ(player.Play(0), NBX_SUCCESS);
                if (i % 7 == 0)
                    player.BeginFadeVolume(quiet, 2, 40);
                const float level[2] = {1.0f, static_cast<float>(i % 4) / 4.0f};
                ASSERT_EQ(player.SetVolume(level, 2), NBX_SUCCESS);
                if (i % 3 == 0)
                    (void)player.Stop();
            }
            // A fade left pending would go on moving the volumes after the threads are joined. The
            // Play below is needed too: the last round, i = 99, divides by 3 and so ended with a
            // Stop.
            player.CancelFadeVolume();
            ASSERT_EQ(player.Play(0), NBX_SUCCESS);
        });
    }
    lines.join();
    for (auto& user : users)
        user.join();
    for (int p = 0; p < kPlayers; ++p) {
        // With all threads joined, the own volumes and the line are settled, and this sends their
        // product once more.
        players[p]->ApplyVolume();
        float own[2];
        // Read back and not assumed: the fade begun at i = 98 may have moved the levels before it
        // was cancelled.
        ASSERT_EQ(players[p]->GetVolume(own, 2), NBX_SUCCESS);
        EXPECT_EQ(impls[p]->LastVolumes(), (Volumes{own[0] * 0.5f, own[1] * 0.5f})) << p;
    }
    // Destroys the recorders as well, so `impls` must not be used after this.
    players.clear();
    EXPECT_TRUE(Eventually([] { return !ZGLAudioPlayer::IsFadeThreadRunning(); }));
    // The lines outlive the test, and this fixture does not put them back.
    ZGLAudioPlayer::SetLineVolume(ZGLAudioPlayer::kLineMusic, 1.0f);
}

}  // namespace
}  // namespace ZerovaGL
