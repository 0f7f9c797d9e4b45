#include "media/sound_device.h"

namespace ZerovaGL::sound_output {

// No DirectSound here: only a device a test installs plays.
std::unique_ptr<SoundDevice> CreateSystemSoundDevice() {
    return nullptr;
}

}  // namespace ZerovaGL::sound_output
