/*
 * Each call allocates a fresh player that becomes the caller's to delete: one class serves files,
 * another serves streams.
 */
#include "media/directshow/directshow_media_player.h"
#include "media/directshow/render_media_player.h"
#include "media/media_player_fallback.h"

namespace ZerovaGL::media_platform {

ZGLMediaPlayerInterface* NewFileMediaPlayer() {
    return new ZGLDSRenderMediaPlayer();
}

ZGLMediaPlayerInterface* NewStreamMediaPlayer() {
    return new ZGLDirectShowMediaPlayer();
}

}  // namespace ZerovaGL::media_platform
