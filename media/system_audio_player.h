// The audio player of the system's media framework, which plays the files
// the engine's own decoders do not read: DirectShow on Windows, none
// elsewhere.
#pragma once

#include "media/audio_player_interface.h"

namespace ZerovaGL::media_platform {

// A new, unopened player owned by the caller, or null where there is none.
ZGLAudioPlayerInterface* NewSystemAudioPlayer();

}  // namespace ZerovaGL::media_platform
