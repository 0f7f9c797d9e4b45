// The registrar of the graphics classes.
#include "script/core/class_registrars.h"
#include "script/system/graphics/image_classes.h"

namespace Pellion {

namespace {

void RegisterGraphicsClasses(PLMachineServices& machine, PLClassSlot slot,
                             PLClass* classOfClasses) {
    switch (slot) {
        case PLClassSlot::kPass2Graphics:
            machine.RegisterClass(new PLImageClass(classOfClasses, u"Image"));
            machine.RegisterClass(new PLPaintContextClass(classOfClasses, u"PaintContext"));
            break;
        default:
            break;
    }
}

}  // namespace

void InstallGraphicsClasses() {
    NBX_IGNORE_STATUS(AddClassRegistrar(RegisterGraphicsClasses),
                      "the table has room for every class library");
}

}  // namespace Pellion
