// VirtualInput: the engine's virtual input mapper for scripts, with its
// two data classes "VirtualInput.InputEvent" and "VirtualInput.Command".
// Scripts fill the tables (pre-filter and input map, by hand or from XML
// filter files), press and release events, count joystick buttons and
// poll the input-event and command queues.
#pragma once

#include "script/class/class.h"
#include "sprite/virtual_input/virtual_input.h"

namespace Pellion {

class PLVirtualInputClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's engine object, or null after raising
    // "this が VirtualInput ではありません".
    static ZerovaGL::ZGLVirtualInput* CastThis(PLContext* ctx, PLObject* self);

    // The event that a script object's members describe: typeDevice (low
    // 32 bits), numDevice and codeKey, strCommand; a missing member or one
    // without an integer reads as 0, a missing text as empty.
    static ZerovaGL::ZGLVirtualInput::InputEvent ReadInputEvent(PLContext* ctx, PLObject* object);
    // Stores the record in the object's members in field order; a member
    // the object lacks is skipped (what the store raised is cleared).
    static void WriteInputEvent(PLContext* ctx, PLObject* object,
                                const ZerovaGL::ZGLVirtualInput::InputEvent& event);
    static void WriteCommand(PLContext* ctx, PLObject* object,
                             const ZerovaGL::ZGLVirtualInput::Command& command);

    // "VirtualInput.InputEvent": typeDevice, numDevice, codeKey, strCommand.
    class InputEventClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };

    // "VirtualInput.Command": strFullID, strID, nParam, nCode, nPriority,
    // fOverwritable, and the command texts the system sends.
    class CommandClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };
};

}  // namespace Pellion
