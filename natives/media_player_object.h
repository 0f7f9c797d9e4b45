// ULCZerova2::MediaPlayerObject ("ZerovaGL::MediaPlayer"): a movie player a
// script holds. It is an audio-player wrapper whose player is always an
// engine media player (made with the wrapper), and it is that player's
// frame listener: each new frame and the end of the movie call methods 0
// and 1 of the script's notification listener on a pooled context.
//
// Saved form: the 8-byte volatile interface, then the 8-byte listener
// reference (0: none).
#pragma once

#include <atomic>

#include "media/media_player.h"
#include "natives/audio_player_object.h"

namespace ULCZerova2 {

class MediaPlayerObject : public AudioPlayerObject,
                          public ZerovaGL::ZGLMediaPlayerFrameNotification {
    ULC_DECLARE_HOLDER_CLASS()

public:
    // A new media player; `vm` is the machine notifications go to.
    explicit MediaPlayerObject(VirtualMachine* vm);
    ~MediaPlayerObject() override;
    MediaPlayerObject(const MediaPlayerObject&) = delete;
    MediaPlayerObject& operator=(const MediaPlayerObject&) = delete;

    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;

    // The held player's Open; when it fails, a new media player on volume
    // line 2. When both fail the wrapper keeps no player and the second
    // code is returned.
    [[nodiscard]] NBXError OpenPlayer(const char16_t* path, u64 flags,
                                      SSystem::SEnvironment* opener) override;
    // The same with Create; the stream goes back to where it was before
    // the second attempt. 1 for null.
    [[nodiscard]] NBXError CreatePlayer(SSystem::SFileInterface* stream, u64 flags) override;
    // A new media wrapper on the same machine, with the same class name,
    // holding the player's clone (or none).
    AudioPlayerObject* ClonePlayerObject() override;

    // The held media player, null without one.
    ZerovaGL::ZGLMediaPlayer* GetMediaPlayer() const;

    // Keeps the script listener (0: none) and attaches or detaches this
    // wrapper on the player; the previous reference.
    u64 SetScriptListener(u64 listener);
    u64 GetScriptListener() const { return scriptListener; }

    void NotifyFrame(ZerovaGL::ZGLMediaPlayerInterface* player) override;
    void NotifyEnd(ZerovaGL::ZGLMediaPlayerInterface* player) override;

    VirtualMachine* machine = nullptr;

private:
    // Method `slot` of the script listener with the listener and this
    // wrapper's reference.
    void Notify(int slot);
    // After a successful open the player may run a new implementation: the
    // script's listener is attached to it.
    NBXError Opened(NBXError code);

    std::atomic<u64> scriptListener{0};
};

}  // namespace ULCZerova2
