/*
 * Implements the runtime class record of the abstract player interface, derived from SObject.
 */
#include "media/audio_player_interface.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLAudioPlayerInterface, SSystem::SObject);
