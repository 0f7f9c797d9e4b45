// ZGLDirectShowMediaPlayer: plays a movie file through a DirectShow graph
// and lets the system's video window show the picture, placed as a child
// window over the display area of an engine window. The graph work is the
// DirectShow audio player's; this class adds the video window, its layout,
// a listener told on every periodic check, and runs every graph call that
// creates or touches the video window on the host window's UI thread.
//
// A UI-synchronous call ends when the host window goes away, and its
// procedure lives until both the caller and the UI thread are done with it.
#pragma once

#include <atomic>

#include "media/directshow/directshow_audio_player.h"
#include "media/media_player_interface.h"
#include "runtime/string/string.h"

struct IBasicVideo;

namespace ZerovaGL {

class ZGLDirectShowMediaPlayer : public ZGLMediaPlayerInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Its own records and its bases'; any other goes to the embedded audio
    // player (which answers for itself and its procedure part).
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // A waiting UI-synchronous call looks this often whether the host
    // window still exists.
    static constexpr u64 kWindowCheckMilliseconds = 50;
    static constexpr i64 kLayoutPeriodMilliseconds = 1000;
    // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
    static constexpr long kVideoWindowStyle = 0x56000000;

    ZGLDirectShowMediaPlayer();
    ~ZGLDirectShowMediaPlayer() override;
    ZGLDirectShowMediaPlayer(const ZGLDirectShowMediaPlayer&) = delete;
    ZGLDirectShowMediaPlayer& operator=(const ZGLDirectShowMediaPlayer&) = delete;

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

    // The system's video window of the graph (null without one), for tests
    // that look at its placement.
    IVideoWindow* GetVideoWindow() const;

private:
    class Engine;
    class UICall;
    using Step = NBXError (ZGLDirectShowMediaPlayer::*)();

    // Runs `step` on the host window's UI thread (on this thread without a
    // host) and answers its result; 1 when the window refuses it or goes
    // away first.
    NBXError CallOnUIThread(Step step);
    NBXError OpenStep();
    NBXError PlayStep();
    NBXError LayoutStep();
    // The watcher's periodic check and end hook.
    void PeriodicCheck();
    void NotifyEnd();

    Engine* engine_;
    IBasicVideo* basicVideo_ = nullptr;
    std::atomic<ZGLAbstractWindow*> window_{nullptr};
    Rect view_{};
    SSystem::SString fileName_;
    SSystem::SEnvironment* environment_ = nullptr;
    std::atomic<u64> lastLayout_{0};
    std::atomic<ZGLMediaPlayerFrameNotification*> listener_{nullptr};
};

}  // namespace ZerovaGL
