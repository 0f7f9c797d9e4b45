/*
 * Ties the media player interface to its audio player base.
 */
#include "media/media_player_interface.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLMediaPlayerInterface, ZerovaGL::ZGLAudioPlayerInterface);
