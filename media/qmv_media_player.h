// ZGLQMVMediaPlayer: the media player of the engine's own movie format. A
// playback thread of its own runs the movie file player, presents each
// frame at its time on the millisecond clock (skipping bidirectional frames
// when late), wraps at the end or at a loop range, tells a listener about
// frames and the end, keeps a window's view refreshed, and streams the
// sound track through an embedded sound player whose listener is the
// player's sound queue.
//
// Lock order: the graphics lock (ProcessMutex), then the player's section.
// The playback thread holds neither while it waits for a frame's time;
// stopping the sound output waits for its feeder with neither held.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "media/media_player_interface.h"
#include "media/movie_file_player.h"
#include "media/sound_player.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/thread.h"

namespace ZerovaGL {

class ZGLQMVMediaPlayer : public ZGLMediaPlayerInterface, public SSystem::SProcedure {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    enum State : u32 { kClosed = 0, kOpen = 1, kPlaying = 2, kPaused = 3 };
    // Open flags of the file (read, share read).
    static constexpr u32 kOpenFlags = 0x12;
    static constexpr u64 kLockTryMilliseconds = 10;

    ZGLQMVMediaPlayer();
    // A player whose movie reader uses these decoders (tests); it deletes
    // them.
    ZGLQMVMediaPlayer(TAVIK::ZGLImageDecoder* imageDecoder, TAVIK::ZGLSoundDecoder* soundDecoder);
    ~ZGLQMVMediaPlayer() override;
    ZGLQMVMediaPlayer(const ZGLQMVMediaPlayer&) = delete;
    ZGLQMVMediaPlayer& operator=(const ZGLQMVMediaPlayer&) = delete;

    [[nodiscard]] NBXError Open(const char16_t* path, u64 flags,
                                SSystem::SEnvironment* opener) override;
    [[nodiscard]] NBXError Create(SSystem::SFileInterface* stream, bool takeOwnership,
                                  u64 flags) override;
    ZGLAudioPlayerInterface* ClonePlayer() override;
    NBXError Close() override;
    [[nodiscard]] NBXError Play(u64 flags) override;
    NBXError Stop() override;
    NBXError SetLoop(bool loop, i64 start, i64 end) override;
    NBXError Pause() override;
    NBXError Restart() override;
    NBXError GetVolume(float* volumes, u32 count) override;
    NBXError SetVolume(const float* volumes, u32 count) override;
    bool IsPlaying() override;
    bool IsPaused() override;
    u32 GetSampleFrequency() override { return 1000; }
    u64 GetTotalLength() override;
    u64 GetPosition() override;
    void SeekPosition(u64 position) override;

    NBXError GetVideoSize(u32* size) override;
    NBXError SetVideoView(ZGLAbstractWindow* window, const Rect* view, u64 flags) override;
    NBXError DrawVideo(ZGLPaintContextInterface* context, const Rect* destination, u32 paintFlags,
                       u32 transparency) override;
    ZGLMediaPlayerFrameNotification* SetNotificationListener(
        ZGLMediaPlayerFrameNotification* listener) override;

    // The playback thread's procedure.
    [[nodiscard]] NBXError Run() override;

    // The clock frames are paced on (milliseconds; the system's by
    // default). Set it before playing.
    void SetClock(std::function<u64()> clock) { clock_ = std::move(clock); }
    State GetState() const { return state_.load(); }
    // The frame now presented (under the player's section).
    u64 GetCurrentFrame();
    // The sound output: its listener is the player's sound queue.
    ZGLSoundPlayer& GetSoundOutput() { return soundOutput_; }

private:
    class MovieReader;
    class SoundStreamBuffer : public ZGLSoundPlayerListener {
    public:
        explicit SoundStreamBuffer(ZGLQMVMediaPlayer& owner) : owner_(owner) {}
        void OnStream(ZGLSoundPlayerInterface* player) override;

    private:
        ZGLQMVMediaPlayer& owner_;
    };
    struct QueuedBlock {
        std::vector<u8> bytes;
        std::size_t read = 0;
    };
    // The player's section with its owner, so that the feeder stop can
    // release exactly the levels the calling thread holds.
    class Section {
    public:
        void Lock();
        void Unlock();
        // Leaves every level the calling thread holds; returns the count.
        u32 ReleaseAll();
        void Restore(u32 levels);

    private:
        SSystem::SCriticalSection section_;
        std::atomic<std::thread::id> owner_{};
        u32 depth_ = 0;
    };
    class SectionHold;

    // The movie reader's sound hooks.
    bool OpenSoundOutput(u32 channels, u32 frequency, u32 bits);
    void CloseSoundOutput();
    void QueueSound(const void* data, u32 bytes);
    void StartSoundOutput();
    void StopSoundOutput();
    // Writes queued blocks to the output until it takes no more (graphics
    // lock held).
    void Feed(ZGLSoundPlayerInterface* player);
    void DropQueuedSound();
    // Runs `work` with every level of the graphics lock and of the section
    // that the calling thread holds released, and takes them back.
    void WithoutLocks(const std::function<void()>& work);

    // The graphics lock in tries of 10 ms; false once the stop event is set.
    bool TakeGraphicsLock();
    bool StopRequested();
    void StartThread();
    void StopThread();
    void RefreshView();
    u64 Now() const { return clock_ ? clock_() : 0; }
    NBXError OpenReader(SSystem::SFileInterface* stream, bool takeOwnership);

    std::unique_ptr<MovieReader> reader_;
    std::atomic<State> state_{kClosed};
    SSystem::SFileInterface* stream_ = nullptr;  // held by the reader
    ZGLAbstractWindow* viewWindow_ = nullptr;
    Rect viewRect_{};
    u64 viewFlags_ = 0;
    ZGLSoundPlayer soundOutput_;
    SoundStreamBuffer soundQueue_{*this};
    std::deque<QueuedBlock> queuedSound_;  // under the graphics lock
    Section section_;
    bool threadRunning_ = false;
    u64 playFlags_ = 0;
    SSystem::SThread thread_;
    SSystem::SSignalEvent stopEvent_;
    bool loop_ = false;
    i64 loopStart_ = 0;
    i64 loopEnd_ = -1;
    ZGLMediaPlayerFrameNotification* listener_ = nullptr;
    std::function<u64()> clock_;
};

}  // namespace ZerovaGL
