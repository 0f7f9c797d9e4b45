// Call-backs into compiled scripts: the engine reports an event to a script
// *interface object* (a script object whose first 8 bytes hold the address
// of its table of 8-byte method addresses) by calling one of its methods.
//
// A window call-back takes the graphics lock, runs the method on the
// machine's one call-back thread with the argument slots {interface,
// owner's reference, event values...} and answers true when the method
// returns a non-zero value. Texts and records the method reads are copied
// onto the call-back thread's script stack for the call and popped after.
// Nothing is called without an owner, an interface or a standard machine;
// a call-back that an earlier one on the same machine started (the thread
// is busy) is refused with false, which keeps the outer call intact.
//
// The callers here turn engine listener calls into such calls for a
// window's owner object; the window object embeds them.
#pragma once

#include "base/types.h"
#include "graphics/window/core/window_listeners.h"
#include "runtime/thread/procedure.h"
#include "vm/object/vm_object.h"

namespace ULCZerova2 {

// A text (UTF-16, NUL-terminated; null is empty) or a record copied to the
// script stack for one call; its script address goes to argument slot
// `slot` (none when negative), and `address` keeps it for reading the
// record back. A record may hold the address of an earlier copy
// (`pointsAt`) at `pointerOffset`.
struct CallbackCopy {
    const void* data = nullptr;
    u32 size = 0;  // records only
    bool text = false;
    int slot = -1;
    int pointsAt = -1;
    u32 pointerOffset = 0;
    u64 address = 0;
};

// Who is told: the owner (its reference goes to window scripts), the
// machine that made it and the script interface (0: none).
struct CallbackTarget {
    Object* owner = nullptr;
    VirtualMachine* machine = nullptr;
    u64 interface = 0;

    // The owner's script reference: its handle in the upper half.
    u64 OwnerReference() const { return owner ? u64{owner->handle} << 32 : 0; }
};

// Calls method `method` of the target's interface with `args` (slot 0 is
// set to the interface). `readBack` runs after the call while the copies
// are still on the stack. The method's 64-bit result; 0 when nothing was
// called.
u64 CallWindowScript(const CallbackTarget& target, int method, u64* args, int count,
                     CallbackCopy* copies = nullptr, int copyCount = 0,
                     void (*readBack)(Object* owner, CallbackCopy* copies, void* data) = nullptr,
                     void* readBackData = nullptr);

// The events of the window's listener interfaces, as script calls. Mouse
// and window calls pass the owner's reference in slot 1.
namespace window_events {
void Paint(const CallbackTarget& target, u64 renderContext);
void Timer(const CallbackTarget& target, u64 tick);
bool MouseMove(const CallbackTarget& target, i32 x, i32 y, u64 buttons);
void MouseLeave(const CallbackTarget& target, u64 buttons);
bool MouseWheel(const CallbackTarget& target, i32 delta, i32 x, i32 y, u64 buttons);
bool ButtonDown(const CallbackTarget& target, i32 x, i32 y, u64 buttons);
bool ButtonUp(const CallbackTarget& target, i32 x, i32 y, u64 buttons);
bool DoubleClick(const CallbackTarget& target, i32 x, i32 y, u64 buttons);
bool KeyDown(const CallbackTarget& target, u32 virtualKey, u64 shiftState);
bool KeyUp(const CallbackTarget& target, u32 virtualKey, u64 shiftState);
void FocusGained(const CallbackTarget& target);
void FocusLost(const CallbackTarget& target);
bool Character(const CallbackTarget& target, char16_t character);
// The script fills the 176-byte composition-window record; on true its
// first 40 bytes come back into `layout`, with the face name's script
// address made a host pointer (null when it maps nowhere).
bool CompositionWindow(const CallbackTarget& target, ZerovaGL::ZGLIMECompositionLayout* layout);
bool CompositionEnded(const CallbackTarget& target);
// The 24-byte composition-string record {u32 kind, u32 0, u64 text, u32 0,
// u32 length} with the text copied before it.
bool CompositionString(const CallbackTarget& target, const ZerovaGL::ZGLIMECompositionText* text);
bool Command(const CallbackTarget& target, const char16_t* name, i64 first, i64 second);
}  // namespace window_events

// The paint listener of a window object: method 0 with the reference of
// the window's render-context object, after pointing that object at the
// context the window paints with.
class ScriptPaintCaller : public ZerovaGL::ZGLPaintInterface {
public:
    void OnPaint(ZerovaGL::ZGLAbstractWindow* window,
                 ZerovaGL::ZGLPaintContextInterface* renderContext) override;

    CallbackTarget target;
    u64 renderContext = 0;
};

// The mouse listener of a window object: its first six operations call
// methods 0-5; the per-button ones stay the engine's.
class ScriptMouseCaller : public ZerovaGL::ZGLMouseInterface {
public:
    bool OnMouseMove(ZerovaGL::ZGLAbstractWindow*, i32 x, i32 y, u64 buttons, void*) override;
    void OnMouseLeave(ZerovaGL::ZGLAbstractWindow*, u64 buttons, void*) override;
    bool OnMouseWheel(ZerovaGL::ZGLAbstractWindow*, i32 delta, i32 x, i32 y, u64 buttons,
                      void*) override;
    bool OnButtonDown(ZerovaGL::ZGLAbstractWindow*, i32 x, i32 y, u64 buttons, void*) override;
    bool OnButtonUp(ZerovaGL::ZGLAbstractWindow*, i32 x, i32 y, u64 buttons, void*) override;
    bool OnButtonDblClk(ZerovaGL::ZGLAbstractWindow*, i32 x, i32 y, u64 buttons, void*) override;

    CallbackTarget target;
};

// A script procedure object posted to a window's thread: the begin hook,
// Run and the end hook call its methods 1, 0 and 2 with the procedure
// object as the only argument. Made with new for one posting; it deletes
// itself in its end hook.
class ScriptProcedureCaller : public SSystem::SProcedure {
public:
    ScriptProcedureCaller(Object* owner, VirtualMachine* machine, u64 procedure)
        : target{owner, machine, procedure} {}

    [[nodiscard]] NBXError Run() override;
    void OnBegin() override;
    void OnEnd() override;

    CallbackTarget target;
};

}  // namespace ULCZerova2
