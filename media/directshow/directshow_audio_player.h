// The audio player of files the engine's own decoders do not read:
// DirectShow builds a graph for the file and plays it, with any video window
// hidden. A watcher thread checks every 33 ms for the end and for the end of
// a loop range. Positions are milliseconds.
#pragma once

#include <atomic>

#include "media/audio_player_interface.h"
#include "runtime/string/string.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/thread.h"

struct IGraphBuilder;
struct IMediaControl;
struct IVideoWindow;
struct IBasicAudio;
struct IMediaPosition;
struct IMediaEvent;

namespace ZerovaGL {

class ZGLDirectShowAudioPlayer : public ZGLAudioPlayerInterface, public SSystem::SProcedure {
    NBX_DECLARE_CLASS()

public:
    ZGLDirectShowAudioPlayer();
    ~ZGLDirectShowAudioPlayer() override;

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
    bool IsPaused() override { return paused.load(); }
    u32 GetSampleFrequency() override { return 1000; }
    u64 GetTotalLength() override;
    u64 GetPosition() override;
    void SeekPosition(u64 milliseconds) override;

    // One check of the watcher, under the graphics lock: true when playback
    // has ended and the watcher should stop.
    virtual bool CheckEvents();
    // Called at each end (of the file, or of the loop range); derived
    // players report it.
    virtual void OnPlayEnd();

    // The watcher's procedure.
    [[nodiscard]] NBXError Run() override;

    const SSystem::SString& GetPath() const { return path; }

protected:
    // For players that add the video of the same graph.
    IGraphBuilder* Graph() const { return graph; }
    IMediaControl* MediaControl() const { return control; }
    IVideoWindow* VideoWindow() const { return videoWindow; }
    bool IsLooping() const { return loop.load(); }
    // Playback runs and is not paused (Play's last step).
    void MarkRunning() {
        running = true;
        paused = false;
    }
    // Starts the watcher, again when it has ended.
    void StartWatcher();

private:
    void StopWatcher();
    void ReleaseInterfaces();

    SSystem::SString path;
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> loop{false};
    std::atomic<i64> loopStart{-1};
    std::atomic<i64> loopEnd{-1};
    bool watcherRunning = false;
    SSystem::SThread watcher;
    SSystem::SSignalEvent watcherStop;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IVideoWindow* videoWindow = nullptr;
    IBasicAudio* audio = nullptr;
    IMediaPosition* position = nullptr;
    IMediaEvent* events = nullptr;
};

}  // namespace ZerovaGL
