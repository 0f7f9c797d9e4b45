// ULCZerova2::JoyStickObject ("ZerovaGL::UI::JoyStick"): the engine's
// joystick reader held by a script. It remembers the handle of the window
// object it began its capture on, so that a restored heap captures on that
// window again.
//
// Saved form: the recorded window handle, u32 (0 for none).
#pragma once

#include "graphics/window/menus/joystick.h"
#include "natives/wrapper_class.h"

namespace ULCZerova2 {

class JoyStickObject : public Object, public ZerovaGL::UI::ZGLJoyStick {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    // Both SObject bases declare the hook; neither acts on it.
    void OnLastReferenceReleased() override {}
    const char16_t* GetScriptClassName() override;
    // Records the handle of the window's script object (0 when the window
    // is none or no script object), then begins the capture.
    int BeginCapture(ZerovaGL::ZGLAbstractWindow* window) override;
    // Forgets the recorded window, then releases the capture.
    int ReleaseCapture(ZerovaGL::ZGLAbstractWindow* window) override;
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // 1 when the 4 bytes are not all there.
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // Once every object is back: begins the capture again on the recorded
    // window when it is still a window; that result, else 0.
    [[nodiscard]] NBXError Resume(VirtualMachine* vm, Context* context) override;

    u32 captureWindow = 0;
};

}  // namespace ULCZerova2
