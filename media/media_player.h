// ZGLMediaPlayer: the media player that sprites and natives hold. It opens
// a file or stream with the engine's movie player first and falls back to
// the system's players for other formats, and plays through a volume view:
// an embedded audio player on the same implementation that carries the own
// volumes, the line mask and the fades, so that movie sound obeys the same
// volume lines as other sounds. A down-cast to ZGLAudioPlayer yields that
// view.
#pragma once

#include <functional>

#include "media/audio_player.h"
#include "media/media_player_interface.h"

namespace ZerovaGL {

class ZGLMediaPlayer : public ZGLMediaPlayerInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Besides its own records, those of ZGLAudioPlayer through the view.
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    ZGLMediaPlayer() = default;
    // Wraps `implementation`, deleting it at the end when `owns`.
    ZGLMediaPlayer(ZGLMediaPlayerInterface* implementation, bool owns);
    ~ZGLMediaPlayer() override;
    ZGLMediaPlayer(const ZGLMediaPlayer&) = delete;
    ZGLMediaPlayer& operator=(const ZGLMediaPlayer&) = delete;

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
    u32 GetSampleFrequency() override;
    u64 GetTotalLength() override;
    u64 GetPosition() override;
    void SeekPosition(u64 position) override;

    NBXError GetVideoSize(u32* size) override;
    NBXError SetVideoView(ZGLAbstractWindow* window, const Rect* view, u64 flags) override;
    NBXError DrawVideo(ZGLPaintContextInterface* context, const Rect* destination, u32 paintFlags,
                       u32 transparency) override;
    ZGLMediaPlayerFrameNotification* SetNotificationListener(
        ZGLMediaPlayerFrameNotification* listener) override;

    ZGLMediaPlayerInterface* GetImplementation() const { return implementation; }
    ZGLAudioPlayer& GetVolumeView() { return view; }
    u32 GetVolumeLine() const { return volumeLine; }
    void SetVolumeLine(u32 line) { volumeLine = line; }

private:
    // Opens with the implementation there is (the engine's movie player when
    // none), then with `fallback` when that fails; see Open.
    NBXError OpenEither(const std::function<NBXError(ZGLMediaPlayerInterface*)>& attempt,
                        ZGLMediaPlayerInterface* (*fallback)(),
                        const std::function<void()>& beforeFallback);
    void ReleaseStream();

    ZGLMediaPlayerInterface* implementation = nullptr;
    bool ownsImplementation = false;
    ZGLAudioPlayer view;
    u32 volumeLine = ZGLAudioPlayer::kLineComposition;
    // A stream handed over by Create: implementations read it without
    // owning it, so that a failed attempt leaves it for the next one.
    SSystem::SFileInterface* ownedStream = nullptr;
};

}  // namespace ZerovaGL
