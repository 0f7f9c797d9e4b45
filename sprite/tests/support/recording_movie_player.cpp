// The class record of the recording player.
#include "sprite/tests/support/recording_movie_player.h"

NBX_IMPLEMENT_CLASS(sprite_test::RecordingPlayer, ZerovaGL::ZGLMediaPlayerInterface);
