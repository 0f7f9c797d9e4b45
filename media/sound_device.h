// The sound device behind the DirectSound player: the process-wide output
// device and its secondary buffers. DirectSound on Windows; elsewhere there
// is no system device, and tests install a device of their own.
#pragma once

#include <memory>

#include "base/types.h"
#include "media/sound_format.h"
#include "media/sound_ring.h"

namespace ZerovaGL::sound_output {

// One secondary buffer: a ring of bytes the device plays from its cursor.
// Copies into it (RingBufferSink) that fail to lock are skipped.
class SoundBuffer : public RingBufferSink {
public:
    virtual u32 Size() const = 0;
    [[nodiscard]] virtual bool Play(bool looping) = 0;
    virtual bool Stop() = 0;
    // The play cursor, a byte offset in the buffer; false when unreadable.
    [[nodiscard]] virtual bool GetCursor(u32* cursor) = 0;
    [[nodiscard]] virtual bool SetCursor(u32 cursor) = 0;
    // A lost buffer (the device was taken away) must be restored before it
    // is written or started; its contents are then gone.
    virtual bool IsLost() = 0;
    virtual bool Restore() = 0;
    // Volume and pan in hundredths of a decibel; a failed read gives 0.
    virtual i32 GetVolume() = 0;
    virtual i32 GetPan() = 0;
    [[nodiscard]] virtual bool SetVolumePan(i32 volume, i32 pan) = 0;
};

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Sets the format the device mixes to; what the device answers is not
    // reported.
    virtual void SetPrimaryFormat(const ZGLSoundFormat& format) = 0;
    // A silent buffer of `bytes` in the format (linear PCM); null when the
    // device refuses it.
    virtual std::unique_ptr<SoundBuffer> CreateBuffer(const ZGLSoundFormat& format, u32 bytes) = 0;
};

// The process-wide device, or null before one was opened.
SoundDevice* CurrentSoundDevice();
// Opens the system's device once (again after a failure) and sets its
// primary format: 0, or 1 when there is no device.
NBXError OpenSoundDevice(const ZGLSoundFormat& format);
// Makes `device` the process-wide one (null: none) and returns the previous
// one; the caller keeps ownership of both. For tests.
SoundDevice* ReplaceSoundDevice(SoundDevice* device);

// The platform's part: the system's device with its primary buffer, or null
// when there is none (always null where there is no DirectSound).
std::unique_ptr<SoundDevice> CreateSystemSoundDevice();

}  // namespace ZerovaGL::sound_output
