// An audio-player implementation that plays nothing and records what it is
// told: every volume it is sent, and whether it plays.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "media/audio_player_interface.h"

namespace media_test {

class RecordingAudioPlayer : public ZerovaGL::ZGLAudioPlayerInterface {
public:
    // `deleted`, when given, is set when the player is destroyed.
    explicit RecordingAudioPlayer(std::atomic<bool>* deleted = nullptr) : deleted(deleted) {}
    ~RecordingAudioPlayer() override;

    NBXError Open(const char16_t* path, u64 flags, SSystem::SEnvironment* opener) override;
    NBXError Create(SSystem::SFileInterface* stream, bool takeOwnership, u64 flags) override;
    ZerovaGL::ZGLAudioPlayerInterface* ClonePlayer() override;
    NBXError Close() override;
    NBXError Play(u64 flags) override;
    NBXError Stop() override;
    NBXError SetLoop(bool loop, i64 start, i64 end) override;
    NBXError Pause() override;
    NBXError Restart() override;
    NBXError GetVolume(float* volumes, u32 count) override;
    NBXError SetVolume(const float* volumes, u32 count) override;
    bool IsPlaying() override { return playing.load(); }
    bool IsPaused() override { return false; }
    u32 GetSampleFrequency() override { return 44100; }
    u64 GetTotalLength() override { return 1000; }
    u64 GetPosition() override { return 0; }
    void SeekPosition(u64) override {}

    // Ends by itself (as a sound that reached its end).
    void Finish() { playing.store(false); }

    std::vector<std::vector<float>> SentVolumes();
    std::vector<float> LastVolumes();
    std::size_t SentCount();

    NBXError openResult = NBX_SUCCESS;
    std::atomic<int> opens{0};

private:
    std::atomic<bool>* deleted;
    std::atomic<bool> playing{false};
    std::mutex mutex;
    std::vector<std::vector<float>> sent;
};

}  // namespace media_test
