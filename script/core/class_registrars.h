// Class libraries above the script machine (the media, graphics and sprite
// classes) enter their classes through registrars: functions that the
// machine calls at fixed places of its optional groups' registration, in
// registration order. A place is visited only when the machine's set-up
// flags hold every bit it names, and the machine initialises each pass
// after its last place.
#pragma once

#include "base/types.h"
#include "script/core/machine_services.h"

namespace Pellion {

enum class PLClassSlot : u32 {
    kPass1Text,      // 0x2, after Window
    kPass1System,    // 0x1, after RandomAccessFile
    kPass2Text,      // 0x2, after the file classes: Dialog
    kPass2Graphics,  // 0x10, after the geometry: Vector3D .. PaintContext
    kPass2Sprite,    // 0x10 and 0x40: Sprite .. SpriteAction
    kPass2Media,     // 0x8: SoundPlayer .. VideoOutputStream
    kPass3Model,     // 0x10 and 0x20: Vector3D4 .. ModelBuffer
    kPass3Sprite,    // 0x10 and 0x40: ImageComposition .. VirtualInput
    kPass4Sprite,    // 0x10 and 0x40: SkinManager, MessageSprite, MovieSprite
};

// Registers (PLMachineServices::RegisterClass) the library's classes of
// the place.
using PLClassRegistrar = void (*)(PLMachineServices& machine, PLClassSlot slot,
                                  PLClass* classOfClasses);

// Installs a registrar for every machine initialised from now on
// (process-wide; installing one twice changes nothing). False when the
// table of registrars is full.
[[nodiscard]] bool AddClassRegistrar(PLClassRegistrar registrar);
// Runs the installed registrars for the place, in installation order.
void RunClassRegistrars(PLMachineServices& machine, PLClassSlot slot, PLClass* classOfClasses);

}  // namespace Pellion
