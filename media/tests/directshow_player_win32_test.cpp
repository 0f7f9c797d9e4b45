// The DirectShow player on a WAV file the test writes, played through the
// process's own sound server: lengths, the stop time of a range, the end
// seen by the watcher, and the audio player's fall-back to it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "media/audio_player.h"
#include "media/directshow/directshow_audio_player.h"
#include "media/tests/monitor_capture_win32.h"
#include "runtime/thread/process_locks.h"
#include "testing/scratch_folder.h"

namespace {

using ZerovaGL::ZGLDirectShowAudioPlayer;

// A 16-bit stereo 44.1 kHz WAV file of `milliseconds` of a square tone of
// `amplitude`.
std::u16string WriteWave(const nbx_test::ScratchFolder& folder, u32 milliseconds,
                         i16 amplitude = 2000) {
    const u32 frames = 44100 * milliseconds / 1000;
    std::vector<u8> bytes;
    const auto put = [&bytes](u32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<u8>(value >> (8 * i)));
    };
    const u32 dataBytes = frames * 4;
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    put(36 + dataBytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    for (u32 i = 0; i < frames; ++i) {
        const u16 sample = static_cast<u16>((i / 50) % 2 ? amplitude : -amplitude);
        put(sample, 2);
        put(sample, 2);
    }
    std::ofstream(folder.PathOf(u"tone.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return folder / u"tone.wav";
}

class CountingPlayer : public ZGLDirectShowAudioPlayer {
public:
    void OnPlayEnd() override { ++ends; }
    std::atomic<int> ends{0};
};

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

TEST(DirectShowPlayer, StopTimeEndsPlaybackAndTheWatcherSeesTheEndOnce) {
    nbx_test::ScratchFolder folder(u"dshow");
    // Far longer than the range, so that an end seen however late on a busy
    // machine is still told from the file's own end.
    constexpr u32 kFileMilliseconds = 20000;
    const std::u16string path = WriteWave(folder, kFileMilliseconds);
    CountingPlayer player;
    ASSERT_EQ(player.Open(path.c_str(), 0, nullptr), NBX_SUCCESS);
    EXPECT_EQ(player.GetSampleFrequency(), 1000u);
    EXPECT_NEAR(static_cast<double>(player.GetTotalLength()), kFileMilliseconds, 2.0);
    const float gains[2] = {1.0f, 0.5f};
    ASSERT_EQ(player.SetVolume(gains, 2), NBX_SUCCESS);
    float read[2] = {};
    ASSERT_EQ(player.GetVolume(read, 2), NBX_SUCCESS);
    EXPECT_FLOAT_EQ(read[0], 1.0f);
    EXPECT_NEAR(read[1], 0.5f, 0.001f);

    // The watcher starts with the loop on; the range then ends at 500 ms
    // without loop.
    ASSERT_EQ(player.SetLoop(true, -1, -1), NBX_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    ASSERT_EQ(player.SetLoop(false, 0, 500), NBX_SUCCESS);
    ASSERT_TRUE(WaitFor([&] { return player.ends.load() > 0; }, kFileMilliseconds - 5000));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, kFileMilliseconds - 5000);
    EXPECT_TRUE(WaitFor([&] { return !player.IsPlaying(); }, 10000));
    Sleep(200);
    EXPECT_EQ(player.ends.load(), 1);
    EXPECT_EQ(player.Close(), NBX_SUCCESS);
    EXPECT_NE(player.Play(0), NBX_SUCCESS);
}

TEST(DirectShowPlayer, AudioPlayerFallsBackToItAndFailsOnMissingFiles) {
    nbx_test::ScratchFolder folder(u"dshow");
    const std::u16string path = WriteWave(folder, 300);
    ZerovaGL::ZGLAudioPlayer player;
    ASSERT_EQ(player.Open(path.c_str(), 0, nullptr), NBX_SUCCESS);
    EXPECT_NE(nbxCast<ZGLDirectShowAudioPlayer>(player.GetImplementation()), nullptr);
    EXPECT_EQ(player.GetSampleFrequency(), 1000u);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return !player.IsPlaying(); }, 3000));
    std::unique_ptr<ZerovaGL::ZGLAudioPlayerInterface> clone(player.ClonePlayer());
    ASSERT_NE(clone, nullptr);
    EXPECT_NEAR(static_cast<double>(clone->GetTotalLength()), 300.0, 2.0);

    ZGLDirectShowAudioPlayer missing;
    EXPECT_NE(missing.Open((folder / u"missing.wav").c_str(), 0, nullptr), NBX_SUCCESS);
    EXPECT_NE(missing.Play(0), NBX_SUCCESS);
    EXPECT_EQ(missing.GetTotalLength(), 0u);
}

TEST(DirectShowPlayer, ClosingUnderTheGraphicsLockLetsTheWatcherEnd) {
    nbx_test::ScratchFolder folder(u"dshow");
    const std::u16string path = WriteWave(folder, 2000);
    ZGLDirectShowAudioPlayer player;
    ASSERT_EQ(player.Open(path.c_str(), 0, nullptr), NBX_SUCCESS);
    ASSERT_EQ(player.SetLoop(true, 0, 300), NBX_SUCCESS);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        // Two levels held; the watcher's next check waits for the lock.
        ASSERT_EQ(SSystem::WaitProcessLock(SSystem::kInfiniteWait), NBX_SUCCESS);
        ASSERT_EQ(SSystem::WaitProcessLock(SSystem::kInfiniteWait), NBX_SUCCESS);
        Sleep(100);
        EXPECT_EQ(player.Close(), NBX_SUCCESS);
        EXPECT_EQ(SSystem::ProcessMutex.GetDepth(), 2u);
        EXPECT_TRUE(SSystem::ProcessMutex.Unlock());
        EXPECT_TRUE(SSystem::ProcessMutex.Unlock());
        closed = true;
    });
    if (!WaitFor([&] { return closed.load(); }, 10000)) {
        std::fprintf(stderr, "deadlock: Close under the graphics lock did not return\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    closer.join();
}

TEST(DirectShowPlayer, CapturedLevelFollowsAFade) {
    nbx_test::ScratchFolder folder(u"dshow");
    const std::u16string path = WriteWave(folder, 4000, 16000);
    media_test::MonitorCapture capture;
    ASSERT_TRUE(capture.Start()) << capture.Error();
    ASSERT_TRUE(capture.WaitForFirstBuffer(5000));
    ASSERT_TRUE(capture.WaitForQuiet(200, 5000)) << "the sink never fell silent";
    ZerovaGL::ZGLAudioPlayer player;
    ASSERT_EQ(player.Open(path.c_str(), 0, nullptr), NBX_SUCCESS);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    Sleep(500);
    const float silent[2] = {0.0f, 0.0f};
    player.BeginFadeVolume(silent, 2, 1000);
    Sleep(1800);
    // Recorded while the file still plays: its end is silent only through
    // the fade.
    const std::vector<i16> heard = capture.Stop();
    EXPECT_TRUE(player.IsPlaying());
    player.Stop();

    // The level of the left channel in windows of 50 ms: full, then falling
    // through levels in between, then silent. A device starved on a busy
    // machine plays stretches of silence, so a window's level is the mean of
    // its sounding samples (the square wave never crosses zero gradually).
    std::vector<double> levels;
    for (std::size_t at = 0; at + 2 * 2205 <= heard.size(); at += 2 * 2205) {
        double sum = 0;
        std::size_t sounding = 0;
        for (std::size_t i = at; i < at + 2 * 2205; i += 2) {
            sum += std::abs(static_cast<double>(heard[i]));
            sounding += heard[i] != 0 ? 1 : 0;
        }
        levels.push_back(sounding != 0 ? sum / static_cast<double>(sounding) : 0.0);
    }
    ASSERT_FALSE(levels.empty());
    const auto loudest = std::max_element(levels.begin(), levels.end());
    EXPECT_GT(*loudest, 12000.0);
    int between = 0;
    for (auto it = loudest; it != levels.end(); ++it)
        between += *it > 0.15 * *loudest && *it < 0.85 * *loudest ? 1 : 0;
    EXPECT_GE(between, 4);
    EXPECT_LT(levels.back(), 0.02 * *loudest);
}

}  // namespace
