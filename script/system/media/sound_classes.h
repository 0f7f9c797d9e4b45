// The sound classes of the media group (0x8): SoundPlayer with its nested
// Format record and Listener bridge, and AudioPlayer. They wrap the media
// library's players and enter every machine initialised after
// InstallMediaClasses.
#pragma once

#include "media/sound_player_interface.h"
#include "runtime/object/reference.h"
#include "script/class/class.h"
#include "script/core/generic_object.h"

namespace Pellion {

class PLMachineServices;

class PLSoundPlayerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    // The wrapper's engine player, or null after raising
    // "this が SoundPlayer ではありません".
    static ZerovaGL::ZGLSoundPlayerInterface* CastThis(PLContext* ctx, PLObject* self);

    // "SoundPlayer.Format": format, frequency, channels, bitsPerSample.
    class FormatClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };

    // "SoundPlayer.Listener": its instances are the bridges below.
    class ListenerClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };

    // A script object that is also the sound output's listener: each
    // request for data runs the script's "onStream" in a fresh context.
    class Listener : public PLGenericObject, public ZerovaGL::ZGLSoundPlayerListener {
        PL_DECLARE_CLASS()

    public:
        Listener(PLMachineServices* machine, PLClass* cls);
        // Takes itself off the player it was last set on, when that lives.
        ~Listener() override;

        void OnStream(ZerovaGL::ZGLSoundPlayerInterface* player) override;
        // Remembers the player this listener is set on.
        void SetPlayer(ZerovaGL::ZGLSoundPlayerInterface* player);

        PLObject* Clone(PLContext* ctx) override;
        PLObject* Instantiate(PLContext* ctx) override;

    private:
        PLMachineServices* machine_;
        SSystem::SSyncReference player_;
    };
};

class PLAudioPlayerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

// Installs the media classes' registrar (once per process is enough).
void InstallMediaClasses();

}  // namespace Pellion
