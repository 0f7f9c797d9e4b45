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
// The windowed player of streams is not part of this library yet: null.
ZGLMediaPlayerInterface* NewStreamMediaPlayer();

}  // namespace ZerovaGL::media_platform
