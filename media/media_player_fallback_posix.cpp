#include "media/media_player_fallback.h"

namespace ZerovaGL::media_platform {

// Without DirectShow only the engine's own movies play.
ZGLMediaPlayerInterface* NewFileMediaPlayer() {
    return nullptr;
}

ZGLMediaPlayerInterface* NewStreamMediaPlayer() {
    return nullptr;
}

}  // namespace ZerovaGL::media_platform
