#include "startup/engine_startup.h"

#include "environment/update/version_condition.h"
#include "graphics/object/object_registration.h"
#include "jit/jit_driver.h"
#include "model3d/scene/scene_registration.h"
#include "natives/native_declarations.h"
#include "render3d/opengl/opengl_registration.h"
#include "render3d/window/standard_window_producer.h"
#include "runtime/object/runtime_startup.h"
#include "script/machine/version_conditions.h"
#include "script/ui/ui_classes.h"
#include "sprite/sprite_registration.h"
#include "startup/platform_parts.h"

namespace nbx {

namespace {

bool RegisterEverything() {
    if (!SSystem::InitializeRuntime())
        return false;
    ULCZerova2JIT::InstallNativeCompiler();
    ULCZerova2::RegisterBindingNatives();
    ZerovaGL::RegisterOpenGLRenderer();
    ZerovaGL::RegisterStandardWindowProducer();
    ZerovaGL::SetVersionConditionEvaluator(&Pellion::MakeVersionConditions);
    // Every registration runs even when one fails: a class that could not be
    // stored is the only one missing.
    const NBXError graphics = ZerovaGL::zglRegisterGraphicsClasses();
    const NBXError sprites = ZerovaGL::zglRegisterSpriteClasses();
    const NBXError scenes = ZerovaGL::zglRegisterSceneClasses();
    // The sprite classes' registrar brings the image and media classes' own
    // before it.
    Pellion::InstallUIClasses();
    RegisterPlatformClasses();
    return graphics == NBX_SUCCESS && sprites == NBX_SUCCESS && scenes == NBX_SUCCESS;
}

}  // namespace

bool StartEngine() {
    static const bool started = RegisterEverything();
    return started;
}

}  // namespace nbx
