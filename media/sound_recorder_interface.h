// The interface of a sound recorder: PCM captured from an input device into
// a queue that the caller drains at its own pace.
#pragma once

#include "base/types.h"
#include "media/sound_format.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class ZGLSoundRecorderInterface : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // Writes the device names one after another, each with its NUL, while
    // they fit (a name that does not fit is cut and not counted); returns
    // the number of names written.
    virtual u32 EnumerateDevices(char16_t* names, u32 capacity) = 0;
    [[nodiscard]] virtual NBXError Open(u32 device, const ZGLSoundFormat* format) = 0;
    virtual NBXError Close() = 0;
    // Bytes per capture buffer (0: the default).
    [[nodiscard]] virtual NBXError PrepareStream(u32 bytes) = 0;
    // Bytes of the requested format read.
    virtual u32 Read(void* destination, u32 bytes) = 0;
    [[nodiscard]] virtual NBXError Start() = 0;
    virtual NBXError Stop() = 0;
    virtual NBXError GetVolume(float* volumes, u32 count) = 0;
    virtual NBXError SetVolume(const float* volumes, u32 count) = 0;
    virtual bool IsRecording() = 0;
};

namespace sound_capture {
// Appends `name` (with its NUL) at `*used` of `names` when it fits; when it
// does not, what fits of it is written and false is returned.
bool AppendDeviceName(char16_t* names, u32 capacity, u32* used, const char16_t* name);
}  // namespace sound_capture

}  // namespace ZerovaGL
