// Start-up registration of the graphics classes, and the graphics core's
// list of them.
#include "graphics/object/object_registration.h"

#include "graphics/object/object_class_table.h"
#include "graphics/window/menus/joystick.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

namespace {

constexpr ZGLObjectClassRecord kSpriteClasses[] = {
    {"ZerovaGL::ZGLObject", zglNewObject<ZGLObject>},
    {"ZerovaGL::UI::ZGLJoyStick", zglNewObject<UI::ZGLJoyStick>},
    {"ZerovaGL::UI::ZGLVibrator", zglNewObject<UI::ZGLVibrator>},
    {"ZerovaGL::UI::ZGLPostureSensor", zglNewObject<UI::ZGLPostureSensor>},
};

}  // namespace

NBXError zglRegisterObjectClasses(const ZGLObjectClassRecord* records, u32 count) {
    NBXError result = NBX_SUCCESS;
    for (u32 i = 0; i < count; ++i) {
        // A name outside the table goes to the registry only.
        const SSystem::SString name(records[i].name);
        static_cast<void>(ZGLObjectClassTable::Bind(name.GetText(), records[i].factory));
        if (ZGLObject::RegisterObjectClass(records[i].name, records[i].factory) < 0)
            result = NBX_FAILURE;
    }
    return result;
}

NBXError zglRegisterGraphicsClasses() {
    return zglRegisterObjectClasses(kSpriteClasses,
                                    sizeof kSpriteClasses / sizeof kSpriteClasses[0]);
}

}  // namespace ZerovaGL
