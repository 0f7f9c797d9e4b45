// The sound player other code creates and embeds: it forwards to an
// implementation made on the first Open (the DirectSound player) and
// answers the failure values until then.
#pragma once

#include "media/sound_player_interface.h"

namespace ZerovaGL {

class ZGLSoundPlayer : public ZGLSoundPlayerInterface {
public:
    // The class record as NBX_DECLARE_CLASS gives it, with the kind-of test
    // and down-cast of the forwarder below.
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }

    ZGLSoundPlayer() = default;
    // Wraps `implementation`, deleting it at the end when `owns`.
    ZGLSoundPlayer(ZGLSoundPlayerInterface* implementation, bool owns);
    ~ZGLSoundPlayer() override;
    ZGLSoundPlayer(const ZGLSoundPlayer&) = delete;
    ZGLSoundPlayer& operator=(const ZGLSoundPlayer&) = delete;

    // Kind-of tests and down-casts to a class other than this one's and its
    // bases' reach the implementation (false and null without one).
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    [[nodiscard]] NBXError Open(const ZGLSoundFormat* format) override;
    NBXError Close() override;
    [[nodiscard]] NBXError WriteStatic(const void* data, u32 bytes) override;
    [[nodiscard]] NBXError PrepareStream(u32 bytes) override;
    u32 Write(const void* data, u32 bytes) override;
    [[nodiscard]] NBXError Play(u64 flags) override;
    NBXError Stop() override;
    NBXError Pause() override;
    NBXError Restart() override;
    NBXError GetVolume(float* volumes, u32 count) override;
    NBXError SetVolume(const float* volumes, u32 count) override;
    bool IsPlaying() override;
    bool IsPaused() override;
    u64 GetPlayingPosition() override;
    NBXError SeekPosition(u64 byteOffset) override;
    ZGLSoundPlayerListener* SetListener(ZGLSoundPlayerListener* listener) override;

    ZGLSoundPlayerInterface* GetImplementation() const { return implementation; }

private:
    ZGLSoundPlayerListener* listener = nullptr;
    ZGLSoundPlayerInterface* implementation = nullptr;
    bool ownsImplementation = false;
};

}  // namespace ZerovaGL
