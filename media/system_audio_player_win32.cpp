/*
 * Hands out an unopened DirectShow player, or null when memory for it runs out.
 */
#include <new>

#include "media/directshow/directshow_audio_player.h"
#include "media/system_audio_player.h"

namespace ZerovaGL::media_platform {

ZGLAudioPlayerInterface* NewSystemAudioPlayer() {
    return new (std::nothrow) ZGLDirectShowAudioPlayer();
}

}  // namespace ZerovaGL::media_platform
