/*
 * Checks the media player wrapper while it holds no implementation, after Create has chosen one
 * for a stream, under run-time casts, and around a movie player handed to its constructor. The
 * movies are built in memory, so nothing is read from disk. The volume test follows a value from
 * SetVolume through Play into the fake device's buffer, and its device scope is declared before
 * the player so that it outlives it.
 */
#include "media/media_player.h"

#include <gtest/gtest.h>

#include "media/qmv_media_player.h"
#include "media/tests/fake_sound_device.h"
#include "media/tests/stamped_movie.h"
#include "runtime/object/object_cast.h"
#include "testing/eventually.h"
#include "testing/memory_file.h"

namespace {

using media_test::StampedMovieHeader;
using media_test::StampedMovieWriter;
using ZerovaGL::ZGLAudioPlayer;
using ZerovaGL::ZGLMediaPlayer;
using ZerovaGL::ZGLQMVMediaPlayer;

// A lossless movie of 300 frames in 10 s, with a sound track when asked.
// (The movie player made by the wrapper uses the real decoders, which
// refuse the stamped frames; these tests need only the records.)
std::vector<u8> Movie(bool sound) {
    StampedMovieHeader header;
    header.transformation = 0x03020000;
    header.duration = 10000;
    header.sound = sound;
    header.format = 1;  // RGB, as the real decoder wants
    StampedMovieWriter writer(header);
    for (u32 f = 0; f < 300; ++f) {
        // A block comes before every third frame: 100 blocks of 100 samples make 10000 samples,
        // which fill the 10 s at 1000 Hz.
        if (sound && f % 3 == 0)
            writer.Sound(100, true);
        writer.Frame(f == 0 ? 'I' : 'P');
    }
    return writer.Bytes();
}

// The wrapper around a movie player over the stamping decoders.
std::unique_ptr<ZGLMediaPlayer> StampedWrapper() {
    return std::make_unique<ZGLMediaPlayer>(
        new ZGLQMVMediaPlayer(new media_test::StampImageDecoder(),
                              new media_test::StampSoundDecoder()),
        true);
}

TEST(MediaPlayer, WithoutImplementationEveryOperationAnswersItsDefault) {
    ZGLMediaPlayer player;
    u32 size[2];
    float volume = 0.5f;
    EXPECT_NE(0, player.Play(0));
    EXPECT_NE(0, player.Stop());
    EXPECT_NE(0, player.Close());
    EXPECT_NE(0, player.GetVideoSize(size));
    // Unlike the calls around it, setting the view must succeed with nothing to forward to.
    EXPECT_EQ(0, player.SetVideoView(nullptr, nullptr, 0));
    EXPECT_NE(0, player.DrawVideo(nullptr, nullptr, 0, 0));
    EXPECT_EQ(nullptr, player.SetNotificationListener(nullptr));
    EXPECT_NE(0, player.GetVolume(&volume, 1));
    EXPECT_NE(0, player.SetVolume(&volume, 1));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(0u, player.GetTotalLength());
    auto clone = std::unique_ptr<ZerovaGL::ZGLAudioPlayerInterface>(player.ClonePlayer());
    ASSERT_NE(nullptr, SSystem::DynamicCast<ZGLMediaPlayer>(clone.get()));
}

TEST(MediaPlayer, EngineMoviesOpenWithTheMoviePlayerAndOthersFailCleanly) {
    ZGLMediaPlayer player;
    ASSERT_EQ(0, player.Create(new nbx_test::MemoryFile(Movie(false)), true, 0));
    ASSERT_NE(nullptr, SSystem::DynamicCast<ZGLQMVMediaPlayer>(player.GetImplementation()));
    EXPECT_EQ(10000u, player.GetTotalLength());
    // Length divided by frequency gives seconds: 10000 / 1000 is the header's 10 s, although this
    // movie has no sound.
    EXPECT_EQ(1000u, player.GetSampleFrequency());

    auto* other = new nbx_test::MemoryFile(std::vector<u8>(256, 'x'));
    bool deleted = false;
    // The watch is set before Create, because a refused stream is already deleted when Create
    // returns; `other` must not be touched after that.
    other->WatchDeletion(&deleted);
    ZGLMediaPlayer rejecting;
    EXPECT_NE(0, rejecting.Create(other, true, 0));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(nullptr, rejecting.GetImplementation());
    EXPECT_NE(0, rejecting.Play(0));
}

TEST(MediaPlayer, DownCastToAnAudioPlayerYieldsTheVolumeView) {
    ZGLMediaPlayer player;
    SSystem::SObject* object = &player;
    // The cast answers the address of the volume view rather than the wrapper's own, so code that
    // knows only audio players reaches the volume lines through it.
    EXPECT_EQ(&player.GetVolumeView(), SSystem::DynamicCast<ZGLAudioPlayer>(object));
    EXPECT_EQ(&player, SSystem::DynamicCast<ZGLMediaPlayer>(object));
    EXPECT_EQ(&player, SSystem::DynamicCast<ZerovaGL::ZGLMediaPlayerInterface>(object));
    EXPECT_TRUE(player.IsKindOf(&ZerovaGL::ZGLAudioPlayerInterface::classInfo));
}

TEST(MediaPlayer, PlayAppliesItsVolumeLineAndLineChangesReachTheSound) {
    media_test::FakeSoundDeviceScope device;
    auto player = StampedWrapper();
    ASSERT_EQ(0, player->Create(new nbx_test::MemoryFile(Movie(true)), true, 0));
    media_test::FakeSoundBuffer* buffer = device.device.last;
    ASSERT_NE(nullptr, buffer);
    const float half[2] = {0.5f, 0.5f};
    // The volume is set before Play, so the buffer's value below shows that it survives the start.
    ASSERT_EQ(0, player->SetVolume(half, 2));
    ASSERT_EQ(0, player->Play(0));
    EXPECT_EQ(ZGLAudioPlayer::kDefaultLineMask | 4u, player->GetVolumeView().GetLineMask());
    // The buffer counts hundredths of a decibel: 20 * log10(0.5) is -6.02 dB, about -602. The
    // halved line makes the factor 0.25, about -1204.
    const i32 own = buffer->GetVolume();
    EXPECT_LT(own, -500);  // 0.5: about -6 dB
    EXPECT_GT(own, -700);
    ZGLAudioPlayer::SetLineVolume(ZGLAudioPlayer::kLineComposition, 0.5f);
    const i32 lined = buffer->GetVolume();
    // The line volume is static and outlives this player. It is restored before the next ASSERT
    // can leave the test, or later tests would play at half volume.
    ZGLAudioPlayer::SetLineVolume(ZGLAudioPlayer::kLineComposition, 1.0f);
    EXPECT_LT(lined, own - 500);  // another 6 dB
    float read = 0;
    ASSERT_EQ(0, player->GetVolume(&read, 1));
    EXPECT_EQ(0.5f, read);  // the own volume, not the product
    EXPECT_EQ(0, player->Stop());
    EXPECT_EQ(0, player->Close());
}

}  // namespace
