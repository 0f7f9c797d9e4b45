// The DirectSound player on the process's own sound server: what it plays
// is recorded from the null sink's monitor.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

#include "media/direct_sound_player.h"
#include "media/sound_player.h"
#include "media/tests/monitor_capture_win32.h"

namespace {

using ZerovaGL::ZGLDirectSoundPlayer;
using ZerovaGL::ZGLSoundFormat;
using ZerovaGL::ZGLSoundPlayer;
using ZerovaGL::ZGLSoundPlayerInterface;

constexpr ZGLSoundFormat kOutputCdFormat{1, 44100, 2, 16};

template <class Condition>
bool WaitFor(Condition condition, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(5);
    }
    return true;
}

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZGLDirectSoundPlayer::SetPrimaryFormat(&kOutputCdFormat), NBX_SUCCESS);
    }
};

TEST_F(SoundOutput, WholeSoundPlaysToItsEndAndReadsZero) {
    ZGLSoundPlayer player;
    ASSERT_EQ(player.Open(&kOutputCdFormat), NBX_SUCCESS);
    std::vector<i16> tone(44100 / 5 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<i16>((i / 2) % 100 < 50 ? 8000 : -8000);
    ASSERT_EQ(player.WriteStatic(tone.data(), static_cast<u32>(tone.size() * 2)), NBX_SUCCESS);
    const float gains[2] = {1.0f, 0.5f};
    ASSERT_EQ(player.SetVolume(gains, 2), NBX_SUCCESS);
    float read[2] = {};
    ASSERT_EQ(player.GetVolume(read, 2), NBX_SUCCESS);
    EXPECT_FLOAT_EQ(read[0], 1.0f);
    EXPECT_NEAR(read[1], 0.5f, 0.001f);

    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_GE(player.GetPlayingPosition(), 1u);
    EXPECT_LT(player.GetPlayingPosition(), 44100u / 5);
    EXPECT_TRUE(WaitFor([&] { return !player.IsPlaying(); }, 3000));
    EXPECT_EQ(player.GetPlayingPosition(), 0u);
    EXPECT_EQ(player.Close(), NBX_SUCCESS);
}

// Writes stereo frames whose samples count up by one, in odd chunks.
class RampListener : public ZerovaGL::ZGLSoundPlayerListener {
public:
    void OnStream(ZGLSoundPlayerInterface* player) override {
        for (;;) {
            while (pending.size() < 1234) {
                const u8 low = static_cast<u8>(next & 0xFF);
                const u8 high = static_cast<u8>(next >> 8);
                pending.insert(pending.end(), {low, high, low, high});
                ++next;
            }
            const u32 taken = player->Write(pending.data(), 1234);
            pending.erase(pending.begin(), pending.begin() + taken);
            if (taken < 1234)
                return;
        }
    }

private:
    std::vector<u8> pending;
    u16 next = 0;
};

TEST_F(SoundOutput, StreamedRampIsHeardUnbroken) {
    media_test::MonitorCapture capture;
    ASSERT_TRUE(capture.Start()) << capture.Error();
    ASSERT_TRUE(capture.WaitForFirstBuffer(5000));
    ASSERT_TRUE(capture.WaitForQuiet(200, 5000)) << "the sink never fell silent";

    ZGLSoundPlayer player;
    RampListener listener;
    player.SetListener(&listener);
    ASSERT_EQ(player.Open(&kOutputCdFormat), NBX_SUCCESS);
    ASSERT_EQ(player.PrepareStream(0), NBX_SUCCESS);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    // Two seconds of sound, however long a busy machine takes to play them.
    const bool played = WaitFor([&] { return player.GetPlayingPosition() >= 2 * 44100u; }, 15000);
    const u64 position = player.GetPlayingPosition();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(player.Stop(), NBX_SUCCESS);
    player.SetListener(nullptr);
    const std::vector<i16> heard = capture.Stop();

    // The cursor runs, never ahead of the time by more than the device's
    // buffer, and the ramp is heard in order: never a repeated or earlier
    // frame (stale or misplaced data), and at least a second of it in two
    // (a busy machine may starve the device now and then).
    EXPECT_TRUE(played) << position;
    EXPECT_LT(position, 44100u * (seconds + 2));
    const media_test::RampHearing hearing = media_test::HearRamp(heard);
    EXPECT_EQ(hearing.backwards, 0u);
    EXPECT_GE(hearing.continuing, 44100u) << heard.size() / 2 << " frames heard";
}

}  // namespace
