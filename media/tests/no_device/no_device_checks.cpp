// Every player and recorder on a machine without a sound device (this
// program runs with no sound server and no ALSA configuration): each one
// answers a failure, and nothing hangs or crashes.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <vector>

#include "media/audio_player.h"
#include "media/direct_sound_player.h"
#include "media/directshow/directshow_audio_player.h"
#include "media/sound_player.h"
#include "media/sound_recorder.h"
#include "media/system_sound_recorders.h"
#include "testing/scratch_folder.h"

namespace {

using ZerovaGL::ZGLSoundFormat;

// The one format both tests ask for, 44100 Hz in stereo with 16 bits a sample, so a refusal points
// at the absent device and not at an unusual request.
constexpr ZGLSoundFormat kCdFormat{1, 44100, 2, 16};

// The checks are EXPECT, not ASSERT, so the calls after a failed one still run: each must answer
// for itself on a player that never got a device.
TEST(NoSoundDevice, PlayersFailCleanly) {
    EXPECT_NE(ZerovaGL::ZGLDirectSoundPlayer::SetPrimaryFormat(&kCdFormat), NBX_SUCCESS);
    // The same call again: a first failure must not leave anything behind that makes the second
    // one hang or report success.
    EXPECT_NE(ZerovaGL::ZGLDirectSoundPlayer::SetPrimaryFormat(&kCdFormat), NBX_SUCCESS);

    ZerovaGL::ZGLSoundPlayer sound;
    const std::vector<u8> bytes(4000, 1);
    // Opening succeeds even here; the missing device shows itself in the calls that follow.
    EXPECT_EQ(sound.Open(&kCdFormat), NBX_SUCCESS);
    EXPECT_NE(sound.WriteStatic(bytes.data(), 4000), NBX_SUCCESS);
    EXPECT_NE(sound.PrepareStream(0), NBX_SUCCESS);
    // Write answers a count and not a status, so failure reads as 0 of the 4000 bytes taken.
    EXPECT_EQ(sound.Write(bytes.data(), 4000), 0u);
    EXPECT_NE(sound.Play(0), NBX_SUCCESS);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.GetPlayingPosition(), 0u);

    // A valid WAV file that DirectShow cannot render without a device.
    nbx_test::ScratchFolder folder(u"nodevice");
    std::vector<u8> wave = {'R', 'I', 'F',  'F',  0xB4, 1,   0,    0,    'W', 'A', 'V',
                            'E', 'f', 'm',  't',  ' ',  16,  0,    0,    0,   1,   0,
                            2,   0,   0x44, 0xAC, 0,    0,   0x10, 0xB1, 2,   0,   4,
                            0,   16,  0,    'd',  'a',  't', 'a',  0x90, 1,   0,   0};
    wave.resize(wave.size() + 400, 0);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the players below open it.
    std::ofstream(folder.PathOf(u"tone.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()),
               static_cast<std::streamsize>(wave.size()));
    ZerovaGL::ZGLAudioPlayer audio;
    EXPECT_NE(audio.Open((folder / u"tone.wav").c_str(), 0, nullptr), NBX_SUCCESS);
    EXPECT_NE(audio.Play(0), NBX_SUCCESS);
    EXPECT_FALSE(audio.IsPlaying());
    ZerovaGL::ZGLDirectShowAudioPlayer directShow;
    EXPECT_NE(directShow.Open((folder / u"tone.wav").c_str(), 0, nullptr), NBX_SUCCESS);
    EXPECT_NE(directShow.Play(0), NBX_SUCCESS);
    EXPECT_EQ(directShow.GetTotalLength(), 0u);
}

TEST(NoSoundDevice, RecordersFailCleanly) {
    std::vector<char16_t> names(1024);
    u8 bytes[64];

    ZerovaGL::ZGLWin32MMSoundRecorder waveIn;
    // The count passed is the buffer's length in char16_t units, not in bytes; the answer is 0 as
    // there is no device to name.
    EXPECT_EQ(waveIn.EnumerateDevices(names.data(), 1024), 0u);
    // Device 0 is asked for although the enumeration found none, and the recorder is then used as
    // if it had opened.
    EXPECT_NE(waveIn.Open(0, &kCdFormat), NBX_SUCCESS);
    EXPECT_NE(waveIn.PrepareStream(0), NBX_SUCCESS);
    EXPECT_NE(waveIn.Start(), NBX_SUCCESS);
    // As with Write, a recorder that never started hands over 0 bytes and not an error code.
    EXPECT_EQ(waveIn.Read(bytes, 64), 0u);

    ZerovaGL::ZGLWinCoreAudioRecorder coreAudio;
    EXPECT_NE(coreAudio.Open(0, &kCdFormat), NBX_SUCCESS);
    EXPECT_NE(coreAudio.Start(), NBX_SUCCESS);
    EXPECT_EQ(coreAudio.Read(bytes, 64), 0u);

    ZerovaGL::ZGLSoundRecorder recorder;
    EXPECT_EQ(recorder.EnumerateDevices(names.data(), 1024), 0u);
    EXPECT_NE(recorder.Open(0, &kCdFormat), NBX_SUCCESS);
    EXPECT_NE(recorder.Start(), NBX_SUCCESS);
    EXPECT_EQ(recorder.Read(bytes, 64), 0u);
    EXPECT_FALSE(recorder.IsRecording());
}

}  // namespace
