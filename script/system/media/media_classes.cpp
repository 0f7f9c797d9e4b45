// The registrar of the media classes.
#include "script/core/class_registrars.h"
#include "script/system/media/media_stream_classes.h"
#include "script/system/media/sound_classes.h"

namespace Pellion {

namespace {

// Creates the seven media class objects and hands them to the machine, but only for the
// kPass2Media slot; a call for another slot does nothing. InstallMediaClasses puts this function
// in the registrar table, and the classes come into being later, when it is called with that slot.
void RegisterMediaClasses(PLMachineServices& machine, PLClassSlot slot, PLClass* classOfClasses) {
    if (slot != PLClassSlot::kPass2Media)
        return;
    machine.RegisterClass(new PLSoundPlayerClass(classOfClasses, u"SoundPlayer"));
    machine.RegisterClass(new PLAudioPlayerClass(classOfClasses, u"AudioPlayer"));
    machine.RegisterClass(new PLMediaOptionalInfoClass(classOfClasses, u"MediaOptionalInfo"));
    machine.RegisterClass(new PLAudioInputStreamClass(classOfClasses, u"AudioInputStream"));
    machine.RegisterClass(new PLAudioOutputStreamClass(classOfClasses, u"AudioOutputStream"));
    machine.RegisterClass(new PLVideoInputStreamClass(classOfClasses, u"VideoInputStream"));
    machine.RegisterClass(new PLVideoOutputStreamClass(classOfClasses, u"VideoOutputStream"));
}

}  // namespace

// Creates no classes itself, so it has to run before the registrars are called.
void InstallMediaClasses() {
    NBX_IGNORE_STATUS(AddClassRegistrar(RegisterMediaClasses),
                      "the table has room for every class library");
}

}  // namespace Pellion
