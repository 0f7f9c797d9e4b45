// The audio player's forwarding, own volumes, line mask and the
// process-wide volume lines.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "media/audio_decoding_player.h"
#include "media/audio_player.h"
#include "media/tests/recording_audio_player.h"

namespace ZerovaGL {
namespace {

using media_test::RecordingAudioPlayer;
using Volumes = std::vector<float>;

// Every test leaves the process-wide lines as it found them (all 1.0).
class AudioPlayerLineTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs even when a failed assertion ended the test early, so a changed line cannot spill
        // over into the next test.
        for (u32 line = 0; line < ZGLAudioPlayer::kLineCount; ++line)
            ZGLAudioPlayer::SetLineVolume(line, 1.0f);
    }
};

TEST(AudioPlayerTest, WithoutImplementationEveryOperationFails) {
    ZGLAudioPlayer player;
    EXPECT_EQ(player.Play(0), NBX_FAILURE);
    EXPECT_EQ(player.Stop(), NBX_FAILURE);
    EXPECT_EQ(player.Close(), NBX_FAILURE);
    EXPECT_EQ(player.SetLoop(true, 0, -1), NBX_FAILURE);
    EXPECT_EQ(player.Pause(), NBX_FAILURE);
    EXPECT_EQ(player.Restart(), NBX_FAILURE);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.IsPaused());
    EXPECT_EQ(player.GetSampleFrequency(), 0u);
    EXPECT_EQ(player.GetTotalLength(), 0u);
    EXPECT_EQ(player.GetPosition(), 0u);
    // Returns nothing to check; it just has to do no harm without an implementation.
    player.SeekPosition(5);
    const float half[2] = {0.5f, 0.5f};
    // The volumes belong to the player itself, so they can be set and read without an
    // implementation. The third channel was never set and reads 1.0.
    EXPECT_EQ(player.SetVolume(half, 2), NBX_SUCCESS);
    float out[3] = {};
    EXPECT_EQ(player.GetVolume(out, 3), NBX_SUCCESS);
    EXPECT_EQ(Volumes(out, out + 3), (Volumes{0.5f, 0.5f, 1.0f}));
    std::unique_ptr<ZGLAudioPlayerInterface> clone(player.ClonePlayer());
    // The clone of an empty player is another empty player, not null.
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Play(0), NBX_FAILURE);
}

TEST(AudioPlayerTest, OpenTriesTheDecodersThenTheSystemPlayer) {
    // No decoder reads the file: the decoding player is dropped again, and
    // the system's player (where there is one) stays attached, failed too.
    ZGLAudioPlayer opened;
    EXPECT_NE(opened.Open(u"missing.wav", 0, nullptr), NBX_SUCCESS);
    // Holds on every platform, whether the system's player was attached or there is none.
    EXPECT_EQ(nbxCast<ZerovaGL::ZGLAudioDecodingPlayer>(opened.GetImplementation()), nullptr);
    EXPECT_NE(opened.Play(0), NBX_SUCCESS);
    // Streams have no fall-back: the decoding player stays.
    ZGLAudioPlayer created;
    EXPECT_NE(created.Create(nullptr, false, 0), NBX_SUCCESS);
    // Unlike after Open, the decoding player is still attached, and it is the one that refuses to
    // play below.
    EXPECT_NE(nbxCast<ZerovaGL::ZGLAudioDecodingPlayer>(created.GetImplementation()), nullptr);
    EXPECT_NE(created.Play(0), NBX_SUCCESS);
}

TEST(AudioPlayerTest, OwnVolumesGrowAndNeverShrink) {
    ZGLAudioPlayer player(new RecordingAudioPlayer(), true);
    float out[4];
    ASSERT_EQ(player.GetVolume(out, 4), NBX_SUCCESS);
    EXPECT_EQ(Volumes(out, out + 4), (Volumes{1, 1, 1, 1}));
    const float three[3] = {0.3f, 0.4f, 0.5f};
    ASSERT_EQ(player.SetVolume(three, 3), NBX_SUCCESS);
    const float one = 0.9f;
    // Changes channel 0 alone: 0.4 and 0.5 stay as they were, and the fourth channel, never set,
    // reads 1.0.
    ASSERT_EQ(player.SetVolume(&one, 1), NBX_SUCCESS);
    ASSERT_EQ(player.GetVolume(out, 4), NBX_SUCCESS);
    EXPECT_EQ(Volumes(out, out + 4), (Volumes{0.9f, 0.4f, 0.5f, 1.0f}));
}

TEST(AudioPlayerTest, OwnedImplementationIsDeletedAndBorrowedOneKept) {
    // Declared ahead of the recorders because their destruction sets these flags.
    std::atomic<bool> ownedGone{false}, borrowedGone{false};
    auto* borrowed = new RecordingAudioPlayer(&borrowedGone);
    {
        ZGLAudioPlayer owner(new RecordingAudioPlayer(&ownedGone), true);
        ZGLAudioPlayer borrower(borrowed, false);
        // Both players are still playing when the block ends, so their destructors have to deal
        // with a running sound.
        ASSERT_EQ(owner.Play(0), NBX_SUCCESS);
        ASSERT_EQ(borrower.Play(0), NBX_SUCCESS);
    }
    EXPECT_TRUE(ownedGone.load());
    EXPECT_FALSE(borrowedGone.load());
    // The borrower left it alone, so the test has to free it, while `borrowedGone` is still alive.
    delete borrowed;
}

TEST(AudioPlayerTest, CloneOwnsTheImplementationsCloneWithMaskAndVolumes) {
    ZGLAudioPlayer player(new RecordingAudioPlayer(), true);
    player.SetLineMask(3 | 1u << 5);
    const float volumes[3] = {0.25f, 0.5f, 0.75f};
    ASSERT_EQ(player.SetVolume(volumes, 3), NBX_SUCCESS);
    std::unique_ptr<ZGLAudioPlayerInterface> clone(player.ClonePlayer());
    // The clone is a whole player around an implementation of its own, not a bare copy of the
    // implementation.
    auto* copy = nbxCast<ZGLAudioPlayer>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetImplementation(), nullptr);
    // Sharing one implementation would have both owners delete it.
    EXPECT_NE(copy->GetImplementation(), player.GetImplementation());
    EXPECT_EQ(copy->GetLineMask(), 3u | 1u << 5);
    float out[3];
    ASSERT_EQ(copy->GetVolume(out, 3), NBX_SUCCESS);
    EXPECT_EQ(Volumes(out, out + 3), Volumes(volumes, volumes + 3));
}

TEST(AudioPlayerTest, OpenForwardsAndAppliesTheVolume) {
    auto* impl = new RecordingAudioPlayer();
    // A value easily told apart, to show that Open returns the implementation's own result
    // unchanged.
    impl->openResult = 7;
    ZGLAudioPlayer player(impl, true);
    EXPECT_EQ(player.Open(u"a.wav", 0, nullptr), 7);
    EXPECT_EQ(impl->opens.load(), 1);
    // Two channels at full level, although no volume was ever set: Open sends them itself.
    EXPECT_EQ(impl->LastVolumes(), (Volumes{1.0f, 1.0f}));
}

TEST_F(AudioPlayerLineTest, AppliedVolumeIsOwnVolumesTimesTheMasksLines) {
    struct Case {
        const char* name;
        u32 mask;
        Volumes own;
        std::vector<std::pair<u32, float>> lines;
        Volumes sent;
    };
    const Volumes seventeen(17, 0.5f);
    const Case cases[] = {
        {"new player", 3, {}, {}, {1.0f, 1.0f}},
        {"one value still sends two channels", 3, {0.8f}, {}, {0.8f, 1.0f}},
        {"lines 0 and 1 by default", 3, {1.0f, 0.5f}, {{0, 0.5f}, {1, 0.5f}}, {0.25f, 0.125f}},
        {"line 3 outside the mask", 3, {1.0f, 1.0f}, {{3, 0.5f}}, {1.0f, 1.0f}},
        {"line 3 in the mask", 3 | 8, {1.0f, 1.0f, 1.0f}, {{3, 0.5f}}, {0.5f, 0.5f, 0.5f}},
        {"empty mask ignores lines 0 and 1", 0, {0.5f}, {{0, 0.0f}}, {0.5f, 1.0f}},
        {"line 31", 1u << 31, {1.0f}, {{31, 0.25f}}, {0.25f, 0.25f}},
        {"at most 16 channels", 3, seventeen, {{0, 0.5f}}, Volumes(16, 0.25f)},
    };
    for (const Case& c : cases) {
        // Set before the player exists, so it has to look the lines up when it applies its volume
        // and cannot rely on being told of a change.
        for (const auto& [line, value] : c.lines)
            ZGLAudioPlayer::SetLineVolume(line, value);
        auto* impl = new RecordingAudioPlayer();
        ZGLAudioPlayer player(impl, true);
        player.SetLineMask(c.mask);
        if (!c.own.empty()) {
            ASSERT_EQ(player.SetVolume(c.own.data(), static_cast<u32>(c.own.size())), NBX_SUCCESS);
        }
        player.ApplyVolume();
        EXPECT_EQ(impl->LastVolumes(), c.sent) << c.name;
        // Puts the lines back between the rows; otherwise the 0.5 of one row would scale the
        // volumes of the next.
        TearDown();
    }
}

TEST_F(AudioPlayerLineTest, LineChangeReachesPlayingPlayersOfItsMaskAtOnce) {
    auto* inMaskImpl = new RecordingAudioPlayer();
    auto* outOfMaskImpl = new RecordingAudioPlayer();
    auto* stoppedImpl = new RecordingAudioPlayer();
    auto* endedImpl = new RecordingAudioPlayer();
    ZGLAudioPlayer inMask(inMaskImpl, true), outOfMask(outOfMaskImpl, true),
        stopped(stoppedImpl, true), ended(endedImpl, true);
    inMask.SetLineMask(3 | 8);
    stopped.SetLineMask(3 | 8);
    ended.SetLineMask(3 | 8);
    for (ZGLAudioPlayer* player : {&inMask, &outOfMask, &stopped, &ended})
        ASSERT_EQ(player->Play(0), NBX_SUCCESS);
    ASSERT_EQ(stopped.Stop(), NBX_SUCCESS);
    endedImpl->Finish();  // reached its end: still listed, no longer playing
    // Counted after Play and Stop, which may send volumes themselves, so that just the line
    // changes are measured.
    const std::size_t stoppedSent = stoppedImpl->SentCount();
    const std::size_t endedSent = endedImpl->SentCount();

    ZGLAudioPlayer::SetLineVolume(ZGLAudioPlayer::kLineSystem, 0.5f);
    EXPECT_EQ(ZGLAudioPlayer::GetLineVolume(ZGLAudioPlayer::kLineSystem), 0.5f);
    EXPECT_EQ(inMaskImpl->LastVolumes(), (Volumes{0.5f, 0.5f}));
    EXPECT_EQ(outOfMaskImpl->LastVolumes(), (Volumes{1.0f, 1.0f}));
    EXPECT_EQ(stoppedImpl->SentCount(), stoppedSent);
    EXPECT_EQ(endedImpl->SentCount(), endedSent);

    // The ended player left the active list: later changes pass it by too.
    ZGLAudioPlayer::SetLineVolume(ZGLAudioPlayer::kLineSystem, 0.25f);
    // 0.25 and not 0.125: the own volumes are multiplied by the line's present value, not by what
    // was sent last.
    EXPECT_EQ(inMaskImpl->LastVolumes(), (Volumes{0.25f, 0.25f}));
    EXPECT_EQ(endedImpl->SentCount(), endedSent);

    // A stopped player takes the line on its next start.
    ASSERT_EQ(stopped.Play(0), NBX_SUCCESS);
    // The 0.5 in between never reached it; Play sends the product with the latest value.
    EXPECT_EQ(stoppedImpl->LastVolumes(), (Volumes{0.25f, 0.25f}));
}

TEST_F(AudioPlayerLineTest, LinesFromThirtyTwoOnAreIgnored) {
    auto* impl = new RecordingAudioPlayer();
    ZGLAudioPlayer player(impl, true);
    // With all 32 bits set, a line number that wrapped round, such as 33 to 1, would reach this
    // playing player and be seen in the count.
    player.SetLineMask(~0u);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    const std::size_t sent = impl->SentCount();
    for (u32 line : {32u, 33u, 0xFFFFFFFFu}) {
        ZGLAudioPlayer::SetLineVolume(line, 0.1f);
        // Numbers out of range read as the neutral 1.0, not as the 0.1 just written.
        EXPECT_EQ(ZGLAudioPlayer::GetLineVolume(line), 1.0f) << line;
    }
    EXPECT_EQ(impl->SentCount(), sent);
    // None of the ignored writes may have landed on a real line either.
    for (u32 line = 0; line < ZGLAudioPlayer::kLineCount; ++line)
        EXPECT_EQ(ZGLAudioPlayer::GetLineVolume(line), 1.0f) << line;
}

}  // namespace
}  // namespace ZerovaGL
