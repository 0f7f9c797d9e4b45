// The audio player that sprites, script classes and natives hold: it wraps
// an implementation of the audio-player interface and adds the process-wide
// mixer of 32 volume lines, a line mask per player, and timed volume fades
// stepped by one shared fade thread.
//
// The active list (players that were started and not stopped), the fade
// lists and the writing of lines are guarded by the graphics lock
// (ProcessMutex). ApplyVolume takes no lock of it and may run on any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "media/audio_player_interface.h"

namespace ZerovaGL {

class ZGLAudioPlayer : public ZGLAudioPlayerInterface {
    NBX_DECLARE_CLASS()

public:
    // Line numbers.
    static constexpr u32 kLineTotal = 0;
    static constexpr u32 kLineTotal2nd = 1;
    static constexpr u32 kLineComposition = 2;
    static constexpr u32 kLineSystem = 3;
    static constexpr u32 kLineMusic = 4;
    static constexpr u32 kLineSound = 5;
    static constexpr u32 kLineVoice = 6;
    static constexpr u32 kLineUserFirst = 7;
    static constexpr u32 kLineCount = 32;
    // Lines 0 and 1 scale every player unless its mask says otherwise.
    static constexpr u32 kDefaultLineMask = 3;
    // Volumes reach the implementation for at most this many channels.
    static constexpr u32 kMaximumChannels = 16;
    static constexpr u32 kFadeTickMilliseconds = 30;

    ZGLAudioPlayer() = default;
    // Wraps `implementation`, deleting it at the end when `owns`.
    ZGLAudioPlayer(ZGLAudioPlayerInterface* implementation, bool owns);
    ~ZGLAudioPlayer() override;

    // Forwards to the implementation. A player without one answers 1: the
    // decoding and DirectShow players that it would create are not part of
    // this library yet.
    [[nodiscard]] NBXError Open(const char16_t* path, u64 flags,
                                SSystem::SEnvironment* opener) override;
    [[nodiscard]] NBXError Create(SSystem::SFileInterface* stream, bool takeOwnership,
                                  u64 flags) override;
    // A new player owning the implementation's clone, with this player's
    // line mask and own volumes; an empty player when there is none.
    ZGLAudioPlayerInterface* ClonePlayer() override;
    NBXError Close() override;
    [[nodiscard]] NBXError Play(u64 flags) override;
    NBXError Stop() override;
    NBXError SetLoop(bool loop, i64 start, i64 end) override;
    NBXError Pause() override;
    NBXError Restart() override;
    // The own volumes; channels beyond them read 1.0. Always 0.
    NBXError GetVolume(float* volumes, u32 count) override;
    // Stores the volumes as own volumes (the list grows, never shrinks) and
    // applies them. 0, or 1 when memory runs out.
    NBXError SetVolume(const float* volumes, u32 count) override;
    bool IsPlaying() override;
    bool IsPaused() override;
    u32 GetSampleFrequency() override;
    u64 GetTotalLength() override;
    u64 GetPosition() override;
    void SeekPosition(u64 position) override;

    // Sends the own volumes (at least 2, at most 16 channels, missing ones
    // 1.0) times the line volumes of the mask to the implementation.
    void ApplyVolume();

    // Bit k set: line k scales this player. Callers apply the volume after
    // changing it.
    u32 GetLineMask() const { return lineMask.load(std::memory_order_relaxed); }
    void SetLineMask(u32 mask) { lineMask.store(mask, std::memory_order_relaxed); }

    // Fades from the own volumes to `target` over `milliseconds` while the
    // player plays; 0 ms sets the target at once.
    void BeginFadeVolume(const float* target, u32 count, u32 milliseconds);
    // Ends a running fade where it is.
    void CancelFadeVolume();
    // Ends a running fade at its target.
    void FlushFadeVolume();
    bool IsFading();

    // Process-wide line volumes; lines of 32 or more are ignored on write
    // and read 1.0. Writing re-applies the volume of every active player.
    static void SetLineVolume(u32 line, float value);
    static float GetLineVolume(u32 line);
    // Applies the volume of every active player that still plays and takes
    // the others out of the active list.
    static void ReapplyLineVolumes();
    // Whether the shared fade thread runs.
    static bool IsFadeThreadRunning();

    ZGLAudioPlayerInterface* GetImplementation() const { return implementation; }
    // Replaces the implementation (deleting an owned one) with `replacement`,
    // owned when `owns`; the player leaves the active list. The media player
    // attaches and detaches its volume view this way.
    void AttachImplementation(ZGLAudioPlayerInterface* replacement, bool owns);

private:
    // These run under the graphics lock.
    bool IsLinked() const;
    void Link();
    void Unlink();
    void ClearFade();
    bool StepFade(u32 deltaMilliseconds);
    static void StartFadeThread();
    static void FadeThreadMain(void* unused);

    ZGLAudioPlayerInterface* implementation = nullptr;
    bool ownsImplementation = false;
    std::atomic<u32> lineMask{kDefaultLineMask};
    // Own volumes, guarded by volumeMutex (taken after the graphics lock).
    std::vector<float> ownVolumes;
    std::mutex volumeMutex;
    ZGLAudioPlayer* previous = nullptr;
    ZGLAudioPlayer* next = nullptr;
    std::vector<float> fadeStart;
    std::vector<float> fadeTarget;
    u32 fadeDuration = 0;  // 0: no fade
    u32 fadeElapsed = 0;
};

}  // namespace ZerovaGL
