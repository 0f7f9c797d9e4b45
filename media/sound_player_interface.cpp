/*
 * Implements the sound player interface's class record, based on SSystem::SObject.
 */
#include "media/sound_player_interface.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSoundPlayerInterface, SSystem::SObject);
