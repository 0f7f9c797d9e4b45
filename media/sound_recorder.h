// The sound recorder callers create: on its first EnumerateDevices or Open
// it makes the system's recorder (Core Audio when the system has an active
// capture endpoint, waveIn otherwise) and forwards to it; without one every
// operation answers its failure value.
#pragma once

#include "media/sound_recorder_interface.h"

namespace ZerovaGL {

class ZGLSoundRecorder : public ZGLSoundRecorderInterface {
    NBX_DECLARE_CLASS()

public:
    ZGLSoundRecorder() = default;
    // Wraps `implementation`, deleting it at the end when `owns`.
    ZGLSoundRecorder(ZGLSoundRecorderInterface* implementation, bool owns);
    ~ZGLSoundRecorder() override;
    ZGLSoundRecorder(const ZGLSoundRecorder&) = delete;
    ZGLSoundRecorder& operator=(const ZGLSoundRecorder&) = delete;

    u32 EnumerateDevices(char16_t* names, u32 capacity) override;
    [[nodiscard]] NBXError Open(u32 device, const ZGLSoundFormat* format) override;
    NBXError Close() override;
    [[nodiscard]] NBXError PrepareStream(u32 bytes) override;
    u32 Read(void* destination, u32 bytes) override;
    [[nodiscard]] NBXError Start() override;
    NBXError Stop() override;
    NBXError GetVolume(float* volumes, u32 count) override;
    NBXError SetVolume(const float* volumes, u32 count) override;
    bool IsRecording() override;

    ZGLSoundRecorderInterface* GetImplementation() const { return implementation; }

private:
    bool MakeImplementation();

    ZGLSoundRecorderInterface* implementation = nullptr;
    bool ownsImplementation = false;
};

namespace media_platform {
// The system's recorder, owned by the caller, or null where there is none.
ZGLSoundRecorderInterface* NewSystemSoundRecorder();
}  // namespace media_platform

}  // namespace ZerovaGL
