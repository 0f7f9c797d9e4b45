// ULCZerova2::AudioPlayerObject ("ZerovaGL::AudioPlayer"): a sound-file
// player a script holds. Its player (owned, none until a file opens) is the
// engine's decoding player or, for files the engine's decoders do not read,
// the system's player; every record the wrapper does not know is answered
// by it.
//
// Saved form: that of every volatile object (the player is not saved).
#pragma once

#include "media/audio_player_interface.h"
#include "natives/volatile_object.h"
#include "natives/wrapper_class.h"

namespace SSystem {
class SEnvironment;
}

namespace ULCZerova2 {

class AudioPlayerObject : public ULCVolatileObject {
    ULC_DECLARE_HOLDER_CLASS()

public:
    AudioPlayerObject() = default;
    ~AudioPlayerObject() override;
    AudioPlayerObject(const AudioPlayerObject&) = delete;
    AudioPlayerObject& operator=(const AudioPlayerObject&) = delete;

    const char16_t* GetScriptClassName() override;

    // The held player's Open; when it fails (or there is none), a new
    // decoding player, then the system's player. When every one fails the
    // wrapper keeps no player and the decoding player's code is returned.
    [[nodiscard]] virtual NBXError OpenPlayer(const char16_t* path, u64 flags,
                                              SSystem::SEnvironment* opener);
    // The same chain with Create on a stream the caller keeps; the stream
    // goes back to where it was after each failed attempt. 1 for null.
    [[nodiscard]] virtual NBXError CreatePlayer(SSystem::SFileInterface* stream, u64 flags);
    // A new wrapper of the same class holding the player's clone (or none).
    virtual AudioPlayerObject* ClonePlayerObject();
    // The player's Close; 0 without one.
    virtual NBXError ClosePlayer();

    ZerovaGL::ZGLAudioPlayerInterface* GetPlayer() const { return player; }

    const char16_t* scriptClassName = u"ZerovaGL::AudioPlayer";

protected:
    // Deletes the held player and holds this one (null: none).
    void Attach(ZerovaGL::ZGLAudioPlayerInterface* newPlayer);

private:
    ZerovaGL::ZGLAudioPlayerInterface* player = nullptr;
};

}  // namespace ULCZerova2
