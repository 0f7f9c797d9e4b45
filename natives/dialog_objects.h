// The wrappers of the environment's progress dialog and of the vibrator:
// ULCZerova2::ProgressiveDialogObject ("SSystem::ProgressiveDialog") is an
// SProgressiveDialog, ULCZerova2::VibratorObject ("ZerovaGL::UI::Vibrator")
// a ZGLVibrator. Neither saves any state; destroying the dialog closes its
// window and thread.
#pragma once

#include "environment/dialogs/progressive_dialog.h"
#include "graphics/window/menus/joystick.h"
#include "natives/wrapper_class.h"

namespace ULCZerova2 {

class ProgressiveDialogObject : public Object, public SSystem::SProgressiveDialog {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    const char16_t* GetScriptClassName() override;
};

class VibratorObject : public Object, public ZerovaGL::UI::ZGLVibrator {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    // Both SObject bases declare the hook; neither acts on it.
    void OnLastReferenceReleased() override {}
    const char16_t* GetScriptClassName() override;
};

}  // namespace ULCZerova2
