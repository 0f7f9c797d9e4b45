// The interface of every media player: an audio player that also has
// pictures. Positions and lengths are milliseconds (GetSampleFrequency
// reads 1000). A player reports the video size, draws its current frame
// into a paint context or keeps a window's view refreshed, and tells a
// listener when a new frame is there and when the movie (or its loop range)
// ends.
#pragma once

#include "base/types.h"
#include "media/audio_player_interface.h"
#include "pixel/image_buffer.h"

namespace ZerovaGL {

class ZGLAbstractWindow;
class ZGLMediaPlayerInterface;
class ZGLPaintContextInterface;

// Called by a player on a thread of its own: a listener takes the graphics
// lock itself where it needs it (the lock is recursive), expects no exact
// count of calls, and never calls back into the same player's Stop, Pause,
// Close or SeekPosition from here.
class ZGLMediaPlayerFrameNotification {
public:
    virtual ~ZGLMediaPlayerFrameNotification() = default;
    // A new picture is there to be shown.
    virtual void NotifyFrame(ZGLMediaPlayerInterface* player) = 0;
    // Playback reached the end of the movie or of its loop range.
    virtual void NotifyEnd(ZGLMediaPlayerInterface* player) = 0;
};

class ZGLMediaPlayerInterface : public ZGLAudioPlayerInterface {
    NBX_DECLARE_CLASS()

public:
    // View flags of SetVideoView (neither bit: the player draws the frame
    // into the window's render context itself).
    static constexpr u64 kViewPostUpdate = 0x1;
    static constexpr u64 kViewUpdateWindow = 0x2;

    // {width, height} of the picture: 0 when a frame exists, else non-zero.
    virtual NBXError GetVideoSize(u32* size) = 0;
    // Where the player shows its pictures by itself; a null window turns
    // the view off. 0.
    virtual NBXError SetVideoView(ZGLAbstractWindow* window, const Rect* view, u64 flags) = 0;
    // The current frame scaled into `destination`: 0 drawn, non-zero
    // without a frame or when drawing fails.
    virtual NBXError DrawVideo(ZGLPaintContextInterface* context, const Rect* destination,
                               u32 paintFlags, u32 transparency) = 0;
    // Returns the previous listener.
    virtual ZGLMediaPlayerFrameNotification* SetNotificationListener(
        ZGLMediaPlayerFrameNotification* listener) = 0;
};

}  // namespace ZerovaGL
