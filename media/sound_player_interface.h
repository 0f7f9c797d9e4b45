// The interface of a PCM sound player and the listener that feeds a
// streaming one.
#pragma once

#include "base/types.h"
#include "media/sound_format.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class ZGLSoundPlayerInterface;

// Asked by a streaming player for more data: the listener answers by calling
// Write on the player it is given (zero or more times) and returns. The
// player keeps a plain pointer: detach it (SetListener(nullptr)) before
// destroying the listener.
class ZGLSoundPlayerListener {
public:
    virtual ~ZGLSoundPlayerListener() = default;
    virtual void OnStream(ZGLSoundPlayerInterface* player) = 0;
};

// Results are 0 for success and non-zero for failure unless stated.
// Positions are sample frames; SeekPosition takes a byte offset.
class ZGLSoundPlayerInterface : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] virtual NBXError Open(const ZGLSoundFormat* format) = 0;
    virtual NBXError Close() = 0;
    // The whole sound at once, played from memory.
    [[nodiscard]] virtual NBXError WriteStatic(const void* data, u32 bytes) = 0;
    // A ring of `bytes` (0: the default size) filled through Write.
    [[nodiscard]] virtual NBXError PrepareStream(u32 bytes) = 0;
    // The bytes accepted; the caller offers the rest again later.
    virtual u32 Write(const void* data, u32 bytes) = 0;
    // Bit 0 of the flags: loop (whole sounds only).
    [[nodiscard]] virtual NBXError Play(u64 flags) = 0;
    virtual NBXError Stop() = 0;
    virtual NBXError Pause() = 0;
    virtual NBXError Restart() = 0;
    // Linear gains per channel.
    virtual NBXError GetVolume(float* volumes, u32 count) = 0;
    virtual NBXError SetVolume(const float* volumes, u32 count) = 0;
    virtual bool IsPlaying() = 0;
    virtual bool IsPaused() = 0;
    virtual u64 GetPlayingPosition() = 0;
    virtual NBXError SeekPosition(u64 byteOffset) = 0;
    // Returns the previous listener.
    virtual ZGLSoundPlayerListener* SetListener(ZGLSoundPlayerListener* listener) = 0;
};

}  // namespace ZerovaGL
