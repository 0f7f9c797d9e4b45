// The wrapper, factory and natives of "ZerovaGL::UI::JoyStick".
#include <cstring>

#include "graphics/window/core/abstract_window.h"
#include "natives/joystick_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "runtime/object/object_cast.h"
#include "vm/object/stream_io.h"

namespace ULCZerova2 {

// Gives scripts a joystick reader and carries its window capture across a saved heap. BeginCapture
// and ReleaseCapture keep captureWindow in step with the script's last request; Save and Load move
// just that handle, and Resume turns it back into a window and starts the capture anew. The
// natives resolve the script object in args[0], return an error text when that fails, and
// otherwise put their result in the context and return null.
ULC_IMPLEMENT_WRAPPER_CLASS(JoyStickObject, Object, ZGLJoyStick)

const char16_t* JoyStickObject::GetScriptClassName() {
    return u"ZerovaGL::UI::JoyStick";
}

int JoyStickObject::BeginCapture(ZerovaGL::ZGLAbstractWindow* window) {
    // The cast finds the script object behind the engine window, since a handle can be saved where
    // a host pointer could not. A window with no script object records 0, which leaves Resume
    // nothing to do.
    const Object* holder = SSystem::DynamicCast<Object>(window);
    captureWindow = holder ? holder->handle : 0;
    return ZGLJoyStick::BeginCapture(window);
}

int JoyStickObject::ReleaseCapture(ZerovaGL::ZGLAbstractWindow* window) {
    captureWindow = 0;
    return ZGLJoyStick::ReleaseCapture(window);
}

NBXError JoyStickObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return WriteU32(stream, captureWindow) ? 0 : 1;
}

NBXError JoyStickObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    u32 saved = 0;
    if (!ReadU32(stream, saved))
        return 1;
    // Only the number is taken here; finding the window waits for Resume, when the other objects
    // are back. A short read leaves the field as it was.
    captureWindow = saved;
    return 0;
}

NBXError JoyStickObject::Resume(VirtualMachine* vm, Context*) {
    if (captureWindow == 0 || !vm)
        return 0;
    ZerovaGL::ZGLAbstractWindow* window = nullptr;
    {
        // The lock covers the handle lookup alone and is dropped before the capture starts. A
        // handle that no longer leads to a window ends Resume with 0 and no capture.
        MachineLock hold(vm);
        window = SSystem::DynamicCast<ZerovaGL::ZGLAbstractWindow>(vm->GetObject(captureWindow));
    }
    if (!window)
        return 0;
    // This is the class's own BeginCapture, so the handle is recorded again along with the
    // capture.
    return static_cast<NBXError>(BeginCapture(window));
}

}  // namespace ULCZerova2

using ULCZerova2::JoyStickObject;
using ULCZerova2::ThisObject;
using ULCZerova2Processor::Context;

namespace {

// The window argument: a script object that is an engine window, or null.
// Cast to the window base, which is all the capture needs.
ZerovaGL::ZGLAbstractWindow* WindowArgument(Context* context, u64 slot) {
    return ULCZerova2::ObjectArgument<ZerovaGL::ZGLAbstractWindow>(context, slot);
}

}  // namespace

extern "C" {

ULCZerova2::Object* ulc_new_object_ZerovaGL_UI_JoyStick(Context*, u32) {
    return new JoyStickObject;
}

const char16_t* ulc_nakedcall_ZerovaGL_UI_JoyStick_BeginCapture(Context* context, const u64* args) {
    auto* stick = ThisObject<JoyStickObject>(context, args[0]);
    if (!stick)
        return ULC_INVALID_THIS(u"JoyStick", u"BeginCapture");
    ULCZerova2::ReturnResult(context, stick->BeginCapture(WindowArgument(context, args[1])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_UI_JoyStick_ReleaseCapture(Context* context,
                                                                  const u64* args) {
    auto* stick = ThisObject<JoyStickObject>(context, args[0]);
    if (!stick)
        return ULC_INVALID_THIS(u"JoyStick", u"ReleaseCapture");
    ULCZerova2::ReturnResult(context, stick->ReleaseCapture(WindowArgument(context, args[1])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_UI_JoyStick_PollJoyStick(Context* context, const u64* args) {
    auto* stick = ThisObject<JoyStickObject>(context, args[0]);
    if (!stick)
        return ULC_INVALID_THIS(u"JoyStick", u"PollJoyStick");
    const ULCZerova2::ScriptPointer state =
        ULCZerova2::TranslatePointer(context, args[1], sizeof(ZerovaGL::UI::ZGLJoyStick::State));
    if (!state.good)
        return ULC_INVALID_POINTER(u"joyState", u"JoyStick", u"PollJoyStick");
    // Script memory need not be aligned for floats: poll into a local
    // record and copy its bytes, only when the poll succeeded.
    ZerovaGL::UI::ZGLJoyStick::State polled;
    // The poll runs even for a null joyState, so a script can ask for the result alone.
    const int result = stick->PollJoyStick(&polled, ULCZerova2::SlotUInt32(args[2]));
    if (result == 0 && !state.IsNull())
        std::memcpy(state.host, &polled, sizeof polled);
    ULCZerova2::ReturnResult(context, result);
    return nullptr;
}

}  // extern "C"
