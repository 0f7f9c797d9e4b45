#include "media/system_audio_player.h"

namespace ZerovaGL::media_platform {

// No system media framework here: only the engine's decoders play.
ZGLAudioPlayerInterface* NewSystemAudioPlayer() {
    return nullptr;
}

}  // namespace ZerovaGL::media_platform
