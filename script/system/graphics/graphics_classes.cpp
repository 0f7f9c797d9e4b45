// The registrar of the graphics classes.
#include "script/core/class_registrars.h"
#include "script/system/graphics/image_classes.h"
#include "script/system/graphics/model_classes.h"

namespace Pellion {

namespace {

// Registers the image, painting and 3D classes in groups, each when the machine reaches the slot
// for it. InstallGraphicsClasses only adds this function to the registrar table, so it has to run
// before the machine that should know these classes is initialized. Slots without graphics classes
// fall through to the default and do nothing.
void RegisterGraphicsClasses(PLMachineServices& machine, PLClassSlot slot,
                             PLClass* classOfClasses) {
    switch (slot) {
        case PLClassSlot::kPass2Graphics:
            // The class objects are made anew at each call, so machines do not share them. The
            // script names given here are what scripts and signatures use, as in "new Image()".
            machine.RegisterClass(new PLVector3DClass(classOfClasses, u"Vector3D"));
            machine.RegisterClass(new PLColor3DClass(classOfClasses, u"Color3D"));
            machine.RegisterClass(new PLImageClass(classOfClasses, u"Image"));
            machine.RegisterClass(new PLPaintContextClass(classOfClasses, u"PaintContext"));
            break;
        case PLClassSlot::kPass3Model:
            machine.RegisterClass(new PLVector3D4Class(classOfClasses, u"Vector3D4"));
            machine.RegisterClass(new PLTextureLibraryClass(classOfClasses, u"TextureLibrary"));
            machine.RegisterClass(new PLSurfaceAttributeClass(classOfClasses, u"SurfaceAttribute"));
            machine.RegisterClass(new PLMaterialClass(classOfClasses, u"Material"));
            machine.RegisterClass(new PLMaterialLibraryClass(classOfClasses, u"MaterialLibrary"));
            machine.RegisterClass(new PLModelBufferClass(classOfClasses, u"ModelBuffer"));
            break;
        case PLClassSlot::kPass3Sprite:
            machine.RegisterClass(new PLImageCompositionClass(classOfClasses, u"ImageComposition"));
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
