// The wrappers of the PCM sound player ("ZerovaGL::SoundPlayer") and the
// sound recorder ("ZerovaGL::SoundRecorder"). Both hold their engine object
// (owned) and answer every record they do not know with it, so natives cast
// `this` to ZGLSoundPlayerInterface or ZGLSoundRecorderInterface. Their
// sound data is never saved: the volatile interface builds it again.
//
// Saved form: the 8-byte volatile interface; the sound player then its
// 8-byte listener reference, attached to the player again when not 0.
#pragma once

#include "media/direct_sound_player.h"
#include "media/sound_recorder.h"
#include "natives/volatile_object.h"
#include "natives/wrapper_class.h"

namespace ULCZerova2 {

class SoundPlayerObject : public ULCVolatileObject, public ZerovaGL::ZGLSoundPlayerListener {
    ULC_DECLARE_HOLDER_CLASS()

public:
    // The player is made with the wrapper; `vm` is the machine its
    // listener's calls go to.
    explicit SoundPlayerObject(VirtualMachine* vm);
    ~SoundPlayerObject() override;
    SoundPlayerObject(const SoundPlayerObject&) = delete;
    SoundPlayerObject& operator=(const SoundPlayerObject&) = delete;

    const char16_t* GetScriptClassName() override;
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;

    // Keeps the script listener (0: none) and attaches or detaches this
    // wrapper on the player; the previous reference.
    u64 SetScriptListener(u64 listener);
    // Calls method 0 of the script listener on a pooled context with the
    // listener and this wrapper's reference.
    void OnStream(ZerovaGL::ZGLSoundPlayerInterface* player) override;

    ZerovaGL::ZGLSoundPlayerInterface* GetPlayer() const { return player; }

    VirtualMachine* machine = nullptr;
    u64 scriptListener = 0;

private:
    ZerovaGL::ZGLSoundPlayerInterface* player = nullptr;
};

class SoundRecorderObject : public ULCVolatileObject {
    ULC_DECLARE_HOLDER_CLASS()

public:
    SoundRecorderObject();
    ~SoundRecorderObject() override;
    SoundRecorderObject(const SoundRecorderObject&) = delete;
    SoundRecorderObject& operator=(const SoundRecorderObject&) = delete;

    const char16_t* GetScriptClassName() override;

    ZerovaGL::ZGLSoundRecorder* GetRecorder() const { return recorder; }

private:
    ZerovaGL::ZGLSoundRecorder* recorder = nullptr;
};

}  // namespace ULCZerova2
