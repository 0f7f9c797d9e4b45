// The sound players on a device whose cursor the test moves: the forwarder,
// whole sounds with their guard frame, the streaming ring's placement and
// positions, volume and the failures of each operation.
#include <gtest/gtest.h>

#include <vector>

#include "media/direct_sound_player.h"
#include "media/sound_player.h"
#include "media/tests/fake_sound_device.h"

namespace {

using media_test::FakeSoundDeviceScope;
using ZerovaGL::ZGLDirectSoundPlayer;
using ZerovaGL::ZGLSoundFormat;
using ZerovaGL::ZGLSoundPlayer;

// Runs the forwarding player and the DirectSound player on a fake device, whose cursor, buffer
// loss and read failures the tests set by hand, so positions can be checked exactly.
// FakeSoundDeviceScope supplies the device, and its last buffer is the one made by WriteStatic or
// PrepareStream. Each step is then compared on both sides, in what the player answers and in what
// the buffer holds. Calls go Open, then WriteStatic or PrepareStream, then Play; operations out of
// that order are expected to fail. Frames are 4 bytes, so a position is a byte count divided by
// four.
constexpr ZGLSoundFormat kCdFormat{1, 44100, 2, 16};

class NullListener : public ZerovaGL::ZGLSoundPlayerListener {
public:
    void OnStream(ZerovaGL::ZGLSoundPlayerInterface*) override {}
};

TEST(SoundPlayerForwarder, AnswersFailuresUntilOpenedThenForwards) {
    ZGLSoundPlayer player;
    float gains[2] = {7, 7};
    u8 byte = 0;
    // Closing a player that was never opened succeeds, unlike the operations that need an
    // implementation.
    EXPECT_EQ(player.Close(), NBX_SUCCESS);
    EXPECT_NE(player.WriteStatic(&byte, 1), NBX_SUCCESS);
    EXPECT_NE(player.PrepareStream(0), NBX_SUCCESS);
    EXPECT_EQ(player.Write(&byte, 1), 0u);
    EXPECT_NE(player.Play(0), NBX_SUCCESS);
    EXPECT_NE(player.Stop(), NBX_SUCCESS);
    EXPECT_NE(player.Pause(), NBX_SUCCESS);
    EXPECT_NE(player.Restart(), NBX_SUCCESS);
    EXPECT_NE(player.GetVolume(gains, 2), NBX_SUCCESS);
    EXPECT_NE(player.SetVolume(gains, 2), NBX_SUCCESS);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.IsPaused());
    EXPECT_EQ(player.GetPlayingPosition(), 0u);
    EXPECT_NE(player.SeekPosition(0), NBX_SUCCESS);
    // The cast looks through the forwarder to its implementation: null here, but the DirectSound
    // player once Open has made one.
    EXPECT_EQ(nbxCast<ZGLDirectSoundPlayer>(&player), nullptr);
    EXPECT_FALSE(player.IsKindOf(&ZGLDirectSoundPlayer::classInfo));
    EXPECT_TRUE(player.IsKindOf(&ZerovaGL::ZGLSoundPlayerInterface::classInfo));

    // The listener is remembered and handed to the implementation Open makes.
    NullListener first;
    NullListener second;
    EXPECT_EQ(player.SetListener(&first), nullptr);
    ASSERT_EQ(player.Open(&kCdFormat), NBX_SUCCESS);
    auto* implementation = nbxCast<ZGLDirectSoundPlayer>(&player);
    ASSERT_NE(implementation, nullptr);
    EXPECT_EQ(static_cast<ZerovaGL::ZGLSoundPlayerInterface*>(implementation),
              player.GetImplementation());
    EXPECT_EQ(implementation->SetListener(&second), &first);
    // The forwarder answers with the listener it remembers itself, not with the one set directly
    // on the implementation. It still passes the null on, which is why the next line no longer
    // finds second.
    EXPECT_EQ(player.SetListener(nullptr), &first);
    EXPECT_EQ(implementation->SetListener(nullptr), nullptr);
}

TEST(DirectSoundPlayer, WithoutADeviceNothingPlays) {
    media_test::FakeSoundDevice* none = nullptr;
    auto* previous = ZerovaGL::sound_output::ReplaceSoundDevice(none);
    ZGLDirectSoundPlayer player;
    u8 bytes[8] = {};
    // Open needs only a format; the missing device shows when a buffer has to be made.
    EXPECT_EQ(player.Open(&kCdFormat), NBX_SUCCESS);
    EXPECT_NE(player.WriteStatic(bytes, 8), NBX_SUCCESS);
    EXPECT_NE(player.PrepareStream(0), NBX_SUCCESS);
    EXPECT_NE(player.Play(0), NBX_SUCCESS);
    EXPECT_EQ(player.GetPlayingPosition(), 0u);
    EXPECT_NE(player.Open(nullptr), NBX_SUCCESS);
    // The checks above are EXPECT rather than ASSERT, so a failure still reaches this line and
    // later tests get their device back.
    ZerovaGL::sound_output::ReplaceSoundDevice(previous);
}

TEST(DirectSoundPlayer, WholeSoundHasAGuardFrameAndEndsAtCursorZero) {
    FakeSoundDeviceScope scope;
    ZGLDirectSoundPlayer player;
    ASSERT_EQ(player.Open(&kCdFormat), NBX_SUCCESS);
    const std::vector<u8> sound = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(player.WriteStatic(sound.data(), 12), NBX_SUCCESS);
    media_test::FakeSoundBuffer* buffer = scope.device.last;
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Size(), 16u);
    EXPECT_EQ(buffer->Read(0, 16),
              (std::vector<u8>{1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(player.Write(sound.data(), 4), 0u);

    ASSERT_EQ(player.Play(1), NBX_SUCCESS);
    EXPECT_TRUE(buffer->looping.load());
    // Play starts behind the guard frame at byte 4, so the first position is 4 / 4 = 1 and 0 is
    // left to mean ended.
    EXPECT_EQ(player.GetPlayingPosition(), 1u);
    EXPECT_TRUE(player.IsPlaying());
    // The seek offset is in bytes of the sound, and the guard frame is added: 8 + 4 = 12, which is
    // frame 3.
    ASSERT_EQ(player.SeekPosition(8), NBX_SUCCESS);
    EXPECT_EQ(buffer->Cursor(), 12u);
    EXPECT_EQ(player.GetPlayingPosition(), 3u);

    // A cursor of 0 is the end: the sound no longer plays, pausing there
    // keeps the last frame and resumes from it.
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    EXPECT_FALSE(buffer->looping.load());
    buffer->MoveCursor(0);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetPlayingPosition(), 0u);
    ASSERT_EQ(player.Pause(), NBX_SUCCESS);
    EXPECT_NE(player.Pause(), NBX_SUCCESS);
    EXPECT_TRUE(player.IsPaused());
    // A paused sound still counts as playing, although the device buffer has stopped.
    EXPECT_TRUE(player.IsPlaying());
    // The cursor at 0 is taken as the last frame of the 16-byte buffer: (16 - 4) / 4 = 3.
    EXPECT_EQ(player.GetPlayingPosition(), 3u);
    EXPECT_FALSE(buffer->playing.load());
    ASSERT_EQ(player.Restart(), NBX_SUCCESS);
    EXPECT_EQ(buffer->Cursor(), 12u);
    EXPECT_NE(player.Restart(), NBX_SUCCESS);

    // A lost buffer gets its bytes back before it plays again.
    buffer->Lose();
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    // Byte 4 is where the sound itself begins, after the guard frame.
    EXPECT_EQ(buffer->Read(4, 4), (std::vector<u8>{1, 2, 3, 4}));

    ASSERT_EQ(player.Stop(), NBX_SUCCESS);
    EXPECT_NE(player.Stop(), NBX_SUCCESS);
    EXPECT_EQ(player.Close(), NBX_SUCCESS);
    EXPECT_NE(player.Play(0), NBX_SUCCESS);
    EXPECT_EQ(player.GetPlayingPosition(), 0u);
}

TEST(DirectSoundPlayer, StreamWritesLandAheadOfTheCursorAndPositionsCountPasses) {
    FakeSoundDeviceScope scope;
    ZGLDirectSoundPlayer player;
    ASSERT_EQ(player.Open(&kCdFormat), NBX_SUCCESS);
    u8 data[1024];
    // Values run from 1 to 251, so written data cannot be mistaken for silence.
    for (u32 i = 0; i < 1024; ++i)
        data[i] = static_cast<u8>(i % 251 + 1);
    EXPECT_EQ(player.Write(data, 4), 0u);  // before PrepareStream
    ASSERT_EQ(player.PrepareStream(1000), NBX_SUCCESS);
    media_test::FakeSoundBuffer* buffer = scope.device.last;
    ASSERT_NE(buffer, nullptr);
    // Half of 1000 is 500, rounded up to a multiple of 8.
    EXPECT_EQ(buffer->Size(), 1008u);  // halves of 504 bytes
    EXPECT_NE(player.SeekPosition(0), NBX_SUCCESS);

    // Data written before Play is dropped.
    EXPECT_EQ(player.Write(data, 100), 100u);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    EXPECT_NE(player.Play(0), NBX_SUCCESS);
    EXPECT_TRUE(buffer->looping.load());
    EXPECT_EQ(buffer->Read(0, 4), (std::vector<u8>{0, 0, 0, 0}));

    // In the played half data starts 176 bytes past the cursor (44.1 kHz
    // stereo 16-bit); the skipped bytes stay silent.
    buffer->MoveCursor(40);
    // The lead from cursor 40 ends at 212, and the next frame boundary is 216, so these 100 bytes
    // fill half 0 up to 316.
    EXPECT_EQ(player.Write(data, 100), 100u);
    EXPECT_EQ(buffer->Read(40 + 176, 4), (std::vector<u8>{1, 2, 3, 4}));
    EXPECT_EQ(buffer->Read(40 + 172, 4), (std::vector<u8>{0, 0, 0, 0}));
    // The rest of half 0, then all of half 1; half 0 is played, so no more.
    EXPECT_EQ(player.Write(data, 1024), 504u - 316u + 504u);
    EXPECT_EQ(player.Write(data, 4), 0u);
    EXPECT_EQ(player.GetPlayingPosition(), 10u);

    // The cursor moves into half 1: half 0 is cleared and takes data again;
    // back in half 0 one whole ring has passed.
    buffer->MoveCursor(600);
    // Still the first pass: 600 / 4 = 150.
    EXPECT_EQ(player.GetPlayingPosition(), 150u);
    EXPECT_EQ(buffer->Read(216, 4), (std::vector<u8>{0, 0, 0, 0}));
    // With the cursor in half 1, the emptied half 0 needs no lead and takes all 504 bytes.
    EXPECT_EQ(player.Write(data, 1024), 504u);
    buffer->MoveCursor(8);
    // One pass of 1008 bytes plus 8 makes 1016 / 4 = 254.
    EXPECT_EQ(player.GetPlayingPosition(), 254u);

    ASSERT_EQ(player.Pause(), NBX_SUCCESS);
    // While paused the position comes from the saved place, so moving the device cursor changes
    // nothing, and Restart puts it back to 8.
    buffer->MoveCursor(300);
    EXPECT_EQ(player.GetPlayingPosition(), 254u);
    ASSERT_EQ(player.Restart(), NBX_SUCCESS);
    EXPECT_EQ(buffer->Cursor(), 8u);
    EXPECT_TRUE(buffer->playing.load());

    // An unreadable cursor reads position 0.
    buffer->failCursorReads = true;
    EXPECT_EQ(player.GetPlayingPosition(), 0u);
    buffer->failCursorReads = false;
    ASSERT_EQ(player.Stop(), NBX_SUCCESS);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(buffer->playing.load());
}

TEST(DirectSoundPlayer, VolumeAndPanFollowTheGains) {
    FakeSoundDeviceScope scope;
    ZGLDirectSoundPlayer player;
    ASSERT_EQ(player.Open(&kCdFormat), NBX_SUCCESS);
    const float pair[2] = {1.0f, 0.5f};
    EXPECT_NE(player.SetVolume(pair, 2), NBX_SUCCESS);  // no buffer yet
    ASSERT_EQ(player.PrepareStream(0), NBX_SUCCESS);
    media_test::FakeSoundBuffer* buffer = scope.device.last;
    // A size of 0 selects the default of two halves of 65536 bytes.
    EXPECT_EQ(buffer->Size(), 131072u);

    struct Case {
        std::vector<float> gains;
        i32 volume;
        i32 pan;
    };
    // The rows share one buffer, so the empty row must also undo the pan of 10000 left by the row
    // before it.
    const Case cases[] = {
        {{1.0f, 0.5f}, 0, -602}, {{0.0f, 0.0f}, -10000, 0}, {{0.0f, 1.0f}, 0, 10000}, {{}, 0, 0},
        {{0.5f}, -602, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(player.SetVolume(c.gains.data(), static_cast<u32>(c.gains.size())), NBX_SUCCESS);
        EXPECT_EQ(buffer->GetVolume(), c.volume) << c.gains.size();
        EXPECT_EQ(buffer->GetPan(), c.pan) << c.gains.size();
    }
    ASSERT_EQ(player.SetVolume(pair, 2), NBX_SUCCESS);
    float out[3] = {9, 9, 9};
    ASSERT_EQ(player.GetVolume(out, 3), NBX_SUCCESS);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // The gain is read back through the whole-number pan of -602, which gives about 0.50003, so an
    // exact comparison would fail.
    EXPECT_NEAR(out[1], 0.5f, 0.001f);
    // Only two gains exist; the third element keeps what the caller had there.
    EXPECT_EQ(out[2], 9.0f);
}

}  // namespace
