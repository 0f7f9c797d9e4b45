// The interface of every player of sound files and streams: loop points,
// pause, seek and per-channel volume.
#pragma once

#include "base/types.h"
#include "runtime/object/object.h"

namespace SSystem {
class SEnvironment;
class SFileInterface;
}  // namespace SSystem

namespace ZerovaGL {

// Results are 0 for success and non-zero for failure unless stated.
// Positions and lengths count the units GetSampleFrequency names per
// second: sample frames for sound files, milliseconds (1000) for the
// DirectShow and movie players. Volumes are linear gains per channel.
class ZGLAudioPlayerInterface : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // Open modes of the decoding player (the low byte of the flags).
    static constexpr u64 kModeOpenAuto = 0;
    static constexpr u64 kModeOpenStatic = 1;
    static constexpr u64 kModeOpenAutoStatic = 2;
    static constexpr u64 kModeOpenDynamicOnMemory = 3;
    static constexpr u64 kModeOpenDynamicRead = 4;
    static constexpr u64 kModeOpenMask = 255;

    // `opener` opens the file when given (may be null).
    [[nodiscard]] virtual NBXError Open(const char16_t* path, u64 flags,
                                        SSystem::SEnvironment* opener) = 0;
    [[nodiscard]] virtual NBXError Create(SSystem::SFileInterface* stream, bool takeOwnership,
                                          u64 flags) = 0;
    // A new player of the same kind on the same source, not started; null
    // when impossible.
    virtual ZGLAudioPlayerInterface* ClonePlayer() = 0;
    virtual NBXError Close() = 0;
    [[nodiscard]] virtual NBXError Play(u64 flags) = 0;
    virtual NBXError Stop() = 0;
    // Start and end -1: the defaults.
    virtual NBXError SetLoop(bool loop, i64 start, i64 end) = 0;
    virtual NBXError Pause() = 0;
    virtual NBXError Restart() = 0;
    virtual NBXError GetVolume(float* volumes, u32 count) = 0;
    virtual NBXError SetVolume(const float* volumes, u32 count) = 0;
    virtual bool IsPlaying() = 0;
    virtual bool IsPaused() = 0;
    virtual u32 GetSampleFrequency() = 0;
    virtual u64 GetTotalLength() = 0;
    virtual u64 GetPosition() = 0;
    virtual void SeekPosition(u64 position) = 0;
};

}  // namespace ZerovaGL
