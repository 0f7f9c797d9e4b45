// The system's media players that ZGLMediaPlayer falls back to for formats
// other than the engine's own movies: a file through a DirectShow graph
// with the engine's renderer, and a stream through the system's windowed
// player. Null where the system has none.
#pragma once

namespace ZerovaGL {
class ZGLMediaPlayerInterface;
}  // namespace ZerovaGL

namespace ZerovaGL::media_platform {

ZGLMediaPlayerInterface* NewFileMediaPlayer();
ZGLMediaPlayerInterface* NewStreamMediaPlayer();

}  // namespace ZerovaGL::media_platform
