// ZGLDSRenderMediaPlayer: plays a movie through a DirectShow filter graph
// whose video ends in the engine's own frame renderer ("Renderer"), so that
// each picture becomes an engine image that paint contexts draw anywhere.
// A path is rendered by the system's graph; an engine stream (an archive
// entry) is read through the engine's source filter ("SourceFile").
//
// Each new frame notifies the listener, or without one is drawn into the
// host window's paint context, on the graph's streaming thread under the
// graphics lock (taken in 10 ms tries, given up while Stop runs). The end
// of the stream stops playback, or restarts the loop on a thread of its
// own: seeking on the streaming thread would flush that very thread.
#pragma once

#include "media/directshow/directshow_system_win32.h"

#include <atomic>
#include <string>

#include "media/media_player_interface.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/thread.h"

namespace ZerovaGL {

class ZGLDSFileSource;

class ZGLDSRenderMediaPlayer : public ZGLMediaPlayerInterface {
    NBX_DECLARE_CLASS()

public:
    class Filter;
    class InputPin;
    class PosPassThru;
    class EnumPins;
    class EnumMediaTypes;

    static constexpr u64 kLockTryMilliseconds = 10;

    ZGLDSRenderMediaPlayer();
    ~ZGLDSRenderMediaPlayer() override;
    ZGLDSRenderMediaPlayer(const ZGLDSRenderMediaPlayer&) = delete;
    ZGLDSRenderMediaPlayer& operator=(const ZGLDSRenderMediaPlayer&) = delete;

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

    // Called by the renderer filter on the streaming thread.
    void OnNewFrame();
    void OnEndOfStream();

    Filter* GetRenderer() const { return renderer_; }
    IGraphBuilder* GetGraph() const { return graph_; }

private:
    class LoopRestart;

    NBXError BuildGraph(ZGLDSFileSource* source);
    void QueryGraphInterfaces();
    void ReleaseGraph();
    // The graphics lock in 10 ms tries; false once Stop runs.
    bool TakeGraphicsLockUnlessStopping();
    NBXError RunGraph(bool clearPlaying);
    void RestartLoop();
    void WaitForLoopRestart();

    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IVideoWindow* videoWindow_ = nullptr;
    IBasicAudio* audio_ = nullptr;
    IBasicVideo* video_ = nullptr;
    IMediaPosition* position_ = nullptr;
    IMediaEvent* events_ = nullptr;
    ZGLDSFileSource* source_ = nullptr;
    Filter* renderer_ = nullptr;
    HANDLE stopEvent_ = nullptr;
    std::u16string fileName_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> paused_{false};
    bool loop_ = false;
    i64 loopStart_ = 0;
    i64 loopEnd_ = -1;
    ZGLAbstractWindow* window_ = nullptr;
    Rect view_{};
    ZGLMediaPlayerFrameNotification* listener_ = nullptr;
    // The loop restart runs on a thread of its own (see above).
    SSystem::SThread loopThread_;
    LoopRestart* loopProcedure_ = nullptr;
    std::atomic<bool> loopPending_{false};
};

}  // namespace ZerovaGL
