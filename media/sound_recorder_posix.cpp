#include "media/sound_recorder.h"

namespace ZerovaGL::media_platform {

// No capture service here.
ZGLSoundRecorderInterface* NewSystemSoundRecorder() {
    return nullptr;
}

}  // namespace ZerovaGL::media_platform
