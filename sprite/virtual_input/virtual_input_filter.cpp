// The input filter: window events as input events, mapped through the
// pre-filter and delivered to the target sprite, or pressed and released
// on the owner as they came.
#include "sprite/core/sprite_lock.h"
#include "sprite/virtual_input/virtual_input.h"

// Packs a window's mouse, key and command callbacks into input events and, the wheel aside, looks
// them up in the pre-filter. A mapped key, command or signal goes to the target sprite and counts
// as consumed; otherwise the raw event goes to the owner, if there is one. Down and up are looked
// up separately. The graphics lock is held throughout a delivery, including the calls into the
// target.
const NBXClassInfo ZerovaGL::ZGLVirtualInput::InputFilter::classInfo = {
    "ZerovaGL::ZGLVirtualInput::InputFilter", &ZerovaGL::ZGLSpriteMouseListener::classInfo,
    &ZerovaGL::ZGLSpriteKeyListener::classInfo};

namespace ZerovaGL {

namespace {

using InputEvent = ZGLVirtualInput::InputEvent;

// The command that polls the owner's joysticks instead of being queued.
constexpr char16_t kPollJoyStickCommand[] = u"ID_WINDOW_POLL_JOY_STICK";

// The arrow key of a joystick direction (up, down, left, right), or 0.
u64 ArrowKey(i64 direction) {
    // 0 can stand for no arrow because no table entry is 0; joystick buttons, with codes from 4
    // up, end there.
    constexpr u64 kArrows[] = {38, 40, 37, 39};
    return direction >= 0 && direction < 4 ? kArrows[direction] : 0;
}

InputEvent MouseEvent(i64 code) {
    return InputEvent{ZGLVirtualInput::deviceMouse, 0, code, {}};
}

InputEvent KeyEvent(u64 key, u64 flags) {
    // Keeps 16 key bits and flag bits 16-23, so other flags cannot prevent a table match. Key 0x41
    // with flags 0x01020000 gives 0x20041.
    return InputEvent{ZGLVirtualInput::deviceKeyboard,
                      0,
                      static_cast<i64>((key & 0xFFFF) | (flags & 0xFF0000)),
                      {}};
}

}  // namespace

bool ZGLVirtualInput::InputFilter::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* ZGLVirtualInput::InputFilter::DynamicCast(const NBXClassInfo* record) {
    if (!IsKindOf(record))
        return nullptr;
    if (record == &classInfo)
        return this;
    // Both bases reach ZGLObject: every shared record gives the first base.
    if (nbxRecordIsKindOf(&ZGLSpriteMouseListener::classInfo, record))
        return static_cast<ZGLSpriteMouseListener*>(this);
    // What remains is reached through the key listener alone. The two bases lie at different
    // addresses, so the cast must pick the matching one before the type is lost in void*.
    return static_cast<ZGLSpriteKeyListener*>(this);
}

const InputEvent* ZGLVirtualInput::InputFilter::Map(const InputEvent& input) {
    SpriteLock lock;
    // The result points into the table and the lock ends on return, so the table must not change
    // while a caller still uses the pointer.
    return prefilter.Map(input);
}

bool ZGLVirtualInput::InputFilter::DeliverDown(const InputEvent& event) {
    SpriteLock lock;
    const InputEvent* mapped = prefilter.Map(event);
    ZGLSprite* sprite = target.Get();
    if (mapped && sprite) {
        // A copy: the target's handlers may change the table.
        const InputEvent output = *mapped;
        switch (output.typeDevice) {
            case deviceKeyboard:
                static_cast<void>(sprite->OnKeyDown(static_cast<u64>(output.codeKey), 0));
                return true;
            case deviceCommand:
                static_cast<void>(sprite->OnCommand(output.strCommand, 0, 0, 0, false));
                return true;
            // A signal goes out with priority 1 and overwritable, a command with 0 and not: in a
            // queue like AddCommand's, repeated signals merge into the waiting one while commands
            // pile up.
            case deviceSignal:
                static_cast<void>(sprite->OnCommand(output.strCommand, 0, 0, 1, true));
                return true;
            case deviceJoyStick:
                // With an owner the mapped press comes in addition to the raw one below. The left
                // button mapped to joystick code 4 queues both events on the owner, and the false
                // result leaves the mouse event unconsumed.
                if (owner) {
                    owner->PressInputEvent(output);
                } else if (const u64 arrow = ArrowKey(output.codeKey)) {
                    static_cast<void>(sprite->OnKeyDown(arrow, 0));
                    return true;
                }
                break;
            default:
                break;
        }
    }
    if (owner)
        owner->PressInputEvent(event);
    return false;
}

bool ZGLVirtualInput::InputFilter::DeliverUp(const InputEvent& event) {
    SpriteLock lock;
    const InputEvent* mapped = prefilter.Map(event);
    ZGLSprite* sprite = target.Get();
    if (mapped && sprite) {
        const InputEvent output = *mapped;
        switch (output.typeDevice) {
            case deviceKeyboard:
                static_cast<void>(sprite->OnKeyUp(static_cast<u64>(output.codeKey), 0));
                return true;
            // Consumed all the same, so the owner gets no release for a press it never saw.
            case deviceCommand:
            case deviceSignal:
                return true;  // delivered with the down event
            case deviceJoyStick:
                if (owner) {
                    owner->ReleaseInputEvent(output);
                } else if (const u64 arrow = ArrowKey(output.codeKey)) {
                    static_cast<void>(sprite->OnKeyUp(arrow, 0));
                    return true;
                }
                break;
            default:
                break;
        }
    }
    if (owner)
        owner->ReleaseInputEvent(event);
    return false;
}

bool ZGLVirtualInput::InputFilter::DeliverCommand(const SSystem::SString& command, i64 parameter,
                                                  i64 code, i32 priority, bool overwritable) {
    SpriteLock lock;
    // Only the text takes part in the lookup. A mapped command loses the caller's parameter, code
    // and priority; the target gets the fixed values of the output type.
    const InputEvent event{deviceCommand, 0, 0, command};
    const InputEvent* mapped = prefilter.Map(event);
    ZGLSprite* sprite = target.Get();
    bool delivered = false;
    if (mapped && sprite) {
        const InputEvent output = *mapped;
        switch (output.typeDevice) {
            case deviceKeyboard:
                static_cast<void>(sprite->OnKeyDown(static_cast<u64>(output.codeKey), 0));
                delivered = true;
                break;
            case deviceCommand:
                static_cast<void>(sprite->OnCommand(output.strCommand, 0, 0, 0, false));
                delivered = true;
                break;
            case deviceSignal:
                static_cast<void>(sprite->OnCommand(output.strCommand, 0, 0, 1, true));
                delivered = true;
                break;
            case deviceJoyStick:
                if (owner) {
                    owner->PressInputEvent(output);
                } else if (const u64 arrow = ArrowKey(output.codeKey)) {
                    static_cast<void>(sprite->OnKeyDown(arrow, 0));
                    delivered = true;
                }
                break;
            default:
                break;
        }
    }
    // A command has no up event, so a mapped key gets its release here: a command mapped to key 13
    // calls OnKeyDown(13, 0), then OnKeyUp(13, 0). Command and signal outputs need no second half.
    if (delivered) {
        // The second half of the press, mapped again: the first may have
        // changed the table. The target may be gone as well.
        const InputEvent* again = prefilter.Map(event);
        sprite = target.Get();
        if (again && sprite) {
            const InputEvent output = *again;
            if (output.typeDevice == deviceKeyboard) {
                static_cast<void>(sprite->OnKeyUp(static_cast<u64>(output.codeKey), 0));
            } else if (output.typeDevice == deviceJoyStick) {
                if (owner)
                    owner->ReleaseInputEvent(output);
                else if (const u64 arrow = ArrowKey(output.codeKey))
                    static_cast<void>(sprite->OnKeyUp(arrow, 0));
            }
        }
        return true;
    }
    // Without an owner nobody took the command, so it stays unconsumed. With one the result is
    // true, even when the poll finds no captured joystick.
    if (!owner)
        return false;
    // The whole text must match; the same name after a slash is queued like other commands.
    if (command.CompareWide(kPollJoyStickCommand) == 0)
        static_cast<void>(owner->PollJoyStick());
    else
        owner->AddCommand(command, parameter, code, priority, overwritable);
    return true;
}

bool ZGLVirtualInput::InputFilter::OnMouseWheel(ZGLSprite*, i32 delta, double, double, u64, u64) {
    if (delta == 0 || !owner)
        return false;
    // The pre-filter does not see the wheel.
    const InputEvent event = MouseEvent(delta < 0 ? kMouseWheelNegative : kMouseWheelPositive);
    owner->PressInputEvent(event);
    owner->ReleaseInputEvent(event);
    return false;
}

// Sprite, position and flags are dropped: the event carries the button code alone, and delivery
// goes to the filter's target, not to the sprite that reported it.
bool ZGLVirtualInput::InputFilter::OnLButtonDown(ZGLSprite*, double, double, u64, u64) {
    return DeliverDown(MouseEvent(kMouseLeft));
}

bool ZGLVirtualInput::InputFilter::OnLButtonUp(ZGLSprite*, double, double, u64, u64) {
    return DeliverUp(MouseEvent(kMouseLeft));
}

bool ZGLVirtualInput::InputFilter::OnRButtonDown(ZGLSprite*, double, double, u64, u64) {
    return DeliverDown(MouseEvent(kMouseRight));
}

bool ZGLVirtualInput::InputFilter::OnRButtonUp(ZGLSprite*, double, double, u64, u64) {
    return DeliverUp(MouseEvent(kMouseRight));
}

bool ZGLVirtualInput::InputFilter::OnKeyDown(ZGLSprite*, u64 key, u64 flags) {
    return DeliverDown(KeyEvent(key, flags));
}

bool ZGLVirtualInput::InputFilter::OnKeyUp(ZGLSprite*, u64 key, u64 flags) {
    // Built by the same KeyEvent as the down event, so with equal flags and an unchanged table
    // both find the same entry.
    return DeliverUp(KeyEvent(key, flags));
}

bool ZGLVirtualInput::InputFilter::OnCommand(ZGLSprite*, const SSystem::SString& command,
                                             i64 parameter, i64 code, i32 priority,
                                             bool overwritable) {
    return DeliverCommand(command, parameter, code, priority, overwritable);
}

}  // namespace ZerovaGL
