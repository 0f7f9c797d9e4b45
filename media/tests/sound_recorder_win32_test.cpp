// The system's recorders on the process's own sound server: waveIn on the
// null sink's monitor records what the DirectSound player plays, starts and
// stops many times, and sizes its buffers; Core Audio's Read converts what
// its queue holds.
#include <gtest/gtest.h>

#include <windows.h>
#undef GetClassInfo  // the engine's, not the Win32 macros
#undef GetClassName

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "media/direct_sound_player.h"
#include "media/sound_recorder.h"
#include "media/system_sound_recorders.h"
#include "media/tests/monitor_capture_win32.h"

namespace {

using ZerovaGL::ZGLSoundFormat;
using ZerovaGL::ZGLWin32MMSoundRecorder;

constexpr ZGLSoundFormat kCdFormat{1, 44100, 2, 16};

// The index of the first device whose name holds "Monitor", or -1.
int MonitorIndex(ZerovaGL::ZGLSoundRecorderInterface& recorder) {
    std::vector<char16_t> names(4096);
    const u32 count = recorder.EnumerateDevices(names.data(), static_cast<u32>(names.size()));
    const char16_t* name = names.data();
    for (u32 i = 0; i < count; ++i) {
        const std::u16string text(name);
        if (text.find(u"Monitor") != std::u16string::npos)
            return static_cast<int>(i);
        name += text.size() + 1;
    }
    return -1;
}

TEST(WaveInRecorder, HalvesStartsAndStops) {
    ZGLWin32MMSoundRecorder recorder;
    EXPECT_NE(recorder.PrepareStream(0), NBX_SUCCESS);  // no device yet
    EXPECT_NE(recorder.Start(), NBX_SUCCESS);
    const int monitor = MonitorIndex(recorder);
    ASSERT_GE(monitor, 0);
    // A capacity shorter than the first name writes none.
    char16_t tiny[2];
    EXPECT_EQ(recorder.EnumerateDevices(tiny, 2), 0u);

    ASSERT_EQ(recorder.Open(static_cast<u32>(monitor), &kCdFormat), NBX_SUCCESS);
    ASSERT_EQ(recorder.PrepareStream(0), NBX_SUCCESS);
    EXPECT_EQ(recorder.GetHalfBytes(), 11024u);
    ASSERT_EQ(recorder.PrepareStream(1001), NBX_SUCCESS);
    EXPECT_EQ(recorder.GetHalfBytes(), 1000u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(recorder.Start(), NBX_SUCCESS) << i;
        ASSERT_TRUE(recorder.IsRecording());
        ASSERT_EQ(recorder.Start(), NBX_SUCCESS);
        ASSERT_EQ(recorder.Stop(), NBX_SUCCESS) << i;
        ASSERT_FALSE(recorder.IsRecording());
    }
    EXPECT_EQ(recorder.Stop(), NBX_SUCCESS);
    float volumes[2] = {};
    EXPECT_EQ(recorder.GetVolume(volumes, 2), NBX_SUCCESS);
    EXPECT_EQ(volumes[1], 1.0f);
    EXPECT_NE(recorder.SetVolume(volumes, 2), NBX_SUCCESS);
    EXPECT_EQ(recorder.Close(), NBX_SUCCESS);
}

TEST(WaveInRecorder, RecordsWhatTheSoundPlayerPlays) {
    ASSERT_EQ(ZerovaGL::ZGLDirectSoundPlayer::SetPrimaryFormat(&kCdFormat), NBX_SUCCESS);
    ZGLWin32MMSoundRecorder recorder;
    const int monitor = MonitorIndex(recorder);
    ASSERT_GE(monitor, 0);
    ASSERT_EQ(recorder.Open(static_cast<u32>(monitor), &kCdFormat), NBX_SUCCESS);
    ASSERT_EQ(recorder.PrepareStream(4410 * 4), NBX_SUCCESS);
    ASSERT_EQ(recorder.Start(), NBX_SUCCESS);
    std::vector<i16> heard;
    std::vector<i16> piece(4096);
    // The first buffer comes up to a second after the start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (heard.empty() && std::chrono::steady_clock::now() < deadline) {
        const u32 got = recorder.Read(piece.data(), 8192);
        heard.insert(heard.end(), piece.begin(), piece.begin() + got / 2);
        Sleep(5);
    }
    ASSERT_FALSE(heard.empty());

    // One second of a ramp, left and right alike.
    std::vector<i16> ramp(2 * 44100);
    for (u32 i = 0; i < 44100; ++i)
        ramp[2 * i] = ramp[2 * i + 1] = static_cast<i16>(i + 1);
    ZerovaGL::ZGLDirectSoundPlayer player;
    ASSERT_EQ(player.Open(&kCdFormat), NBX_SUCCESS);
    ASSERT_EQ(player.WriteStatic(ramp.data(), static_cast<u32>(ramp.size() * 2)), NBX_SUCCESS);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    // A busy machine feeds the sound server late: the second then takes
    // longer to pass, with silences between its pieces. Read until the
    // player has played it all and the ramp's last frame or half a second
    // of silence has been recorded since, however long that takes.
    const u16 lastFrame = 44100;
    u64 position = 0;
    bool played = false;
    bool lastHeard = false;
    std::size_t silentSince = 0;  // samples recorded silent since the player ended
    const auto began = std::chrono::steady_clock::now();
    const auto limit = began + std::chrono::seconds(15);
    while (!lastHeard && silentSince < 2 * 22050 && std::chrono::steady_clock::now() < limit) {
        Sleep(5);
        const u32 got = recorder.Read(piece.data(), 8192);
        heard.insert(heard.end(), piece.begin(), piece.begin() + got / 2);
        if (!played) {
            position = std::max(position, player.GetPlayingPosition());
            played = position >= lastFrame || (position > 0 && !player.IsPlaying());
            continue;
        }
        for (u32 i = 0; i < got / 2; ++i) {
            silentSince = piece[i] == 0 ? silentSince + 1 : 0;
            lastHeard = lastHeard || static_cast<u16>(piece[i]) == lastFrame;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(recorder.Stop(), NBX_SUCCESS);
    EXPECT_EQ(recorder.Close(), NBX_SUCCESS);
    EXPECT_EQ(recorder.Read(piece.data(), 8192), 0u);
    // Every buffer handed back in order (never a repeated or earlier frame:
    // stale, late or misplaced data) and none lost: most of the ramp heard
    // continuing (the sound server and the system's capture, starved, may
    // skip frames of their own).
    const media_test::RampHearing hearing = media_test::HearRamp(heard);
    EXPECT_TRUE(played) << "the player reached frame " << position << " in 15 s";
    EXPECT_EQ(hearing.backwards, 0u);
    EXPECT_GE(hearing.continuing, 30000u) << heard.size() / 2 << " frames heard in " << seconds
                                          << " s, the last frame of the ramp " << hearing.last;
}

TEST(CoreAudioRecorder, ReadConvertsWhatIsQueued) {
    ZerovaGL::ZGLWinCoreAudioRecorder recorder;
    u8 out[64];
    EXPECT_EQ(recorder.Read(out, sizeof(out)), 0u);  // not opened
    recorder.SetFormats({ZerovaGL::sound_capture::SampleKind::Float, 48000, 2, 32},
                        {1, 24000, 1, 16});
    const float frames[8] = {0.5f, 9.0f, -0.5f, 9.0f, 0.25f, 9.0f, 1.0f, 9.0f};
    recorder.QueueDeviceBytes(frames, sizeof(frames));
    i16 samples[2] = {};
    // Four device frames at half the rate: positions 0 and 1.5.
    ASSERT_EQ(recorder.Read(samples, 4), 4u);
    EXPECT_EQ(samples[0], 16384);
    EXPECT_EQ(samples[1], (-16384 + 8192) / 2);
    EXPECT_NE(recorder.Start(), NBX_SUCCESS);  // never opened
    EXPECT_NE(recorder.GetVolume(nullptr, 0), NBX_SUCCESS);
}

}  // namespace
