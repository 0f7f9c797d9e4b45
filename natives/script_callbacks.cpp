/*
 * Turns window events into calls of script methods. The event functions pack their values into
 * 64-bit argument slots, through Event when plain values are enough, and hand them to
 * CallWindowScript, which pushes texts or records onto the script stack, runs the method and pops
 * them again. The listener classes at the end forward engine calls to these functions; painting
 * first points the render-context object at the current context. The list of busy machines is
 * shared by the calls and is guarded by the graphics lock.
 */
#include "natives/script_callbacks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "natives/render_context_object.h"
#include "raster/paint/paint_context_interface.h"
#include "runtime/object/object_cast.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"
#include "vm/machine/standard_vm.h"
#include "vm/machine/thread_object.h"

namespace ULCZerova2 {

namespace {

// The machines whose call-back thread runs a call now. Read and written
// only under the graphics lock, which every window call-back holds.
std::vector<const VirtualMachine*>& BusyMachines() {
    static std::vector<const VirtualMachine*> busy;
    return busy;
}

// Scope guard for an entry in the busy list: the destructor takes out what the constructor added,
// so every return path of CallWindowScript clears it. A machine is listed at most once, because
// CallWindowScript asks IsBusy before it makes a mark.
class BusyMark {
public:
    explicit BusyMark(const VirtualMachine* vm) : vm_(vm) { BusyMachines().push_back(vm); }
    ~BusyMark() {
        auto& busy = BusyMachines();
        busy.erase(std::find(busy.begin(), busy.end(), vm_));
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

    static bool IsBusy(const VirtualMachine* vm) {
        const auto& busy = BusyMachines();
        return std::find(busy.begin(), busy.end(), vm) != busy.end();
    }

private:
    const VirtualMachine* vm_;
};

StandardVM* StandardMachine(VirtualMachine* machine) {
    return machine ? static_cast<StandardVM*>(machine->DynamicCast(&StandardVM::classInfo))
                   : nullptr;
}

// Pushes each copy onto the thread's stack; the slots pushed so far, or -1
// (everything popped) when the stack cannot take one.
int PushCopies(StandardVM* vm, ThreadObject* thread, u64* args, CallbackCopy* copies, int count) {
    int pushed = 0;
    for (int i = 0; i < count; ++i) {
        CallbackCopy& copy = copies[i];
        int slots = 0;
        std::vector<u8> patched;
        const void* data = copy.data;
        // A record takes the address of an earlier copy through a patched duplicate, which leaves
        // the caller's data untouched. Only an index below i is accepted, because later copies
        // have no address yet, and the eight address bytes must fit: offset 8 in a 24-byte record
        // passes, as 16 <= 24.
        if (!copy.text && copy.pointsAt >= 0 && copy.pointsAt < i &&
            copy.pointerOffset + 8 <= copy.size) {
            patched.assign(static_cast<const u8*>(copy.data),
                           static_cast<const u8*>(copy.data) + copy.size);
            std::memcpy(patched.data() + copy.pointerOffset, &copies[copy.pointsAt].address, 8);
            data = patched.data();
        }
        const char16_t* failure =
            copy.text ? thread->PushString(&slots, static_cast<const char16_t*>(data), -1)
                      : thread->PushBytes(&slots, data, copy.size);
        if (failure) {
            // The earlier copies are popped here, so a caller that gets -1 has nothing left to
            // free.
            vm->ReportUnhandledException(&thread->context, failure);
            thread->FreeStack(pushed);
            return -1;
        }
        pushed += slots;
        // Right after a push the stack pointer is the script address of that copy. The next push
        // moves it, so it is saved here.
        copy.address = thread->context.r[ULCZerova2Processor::kRegSp];
        // The slot must lie inside the caller's args array. A negative one keeps the address out
        // of the arguments, as for a text that only a record points to.
        if (copy.slot >= 0)
            args[copy.slot] = copy.address;
    }
    return pushed;
}

}  // namespace

u64 CallWindowScript(const CallbackTarget& target, int method, u64* args, int count,
                     CallbackCopy* copies, int copyCount,
                     void (*readBack)(Object* owner, CallbackCopy* copies, void* data),
                     void* readBackData) {
    // Declared before the mark and so released after it: the busy list is then changed only under
    // the lock.
    SSystem::ProcessLockScope graphics;
    StandardVM* vm = StandardMachine(target.machine);
    if (!target.owner || target.interface == 0 || !vm)
        return 0;
    if (BusyMark::IsBusy(vm)) {
        // Starting a call on the busy thread would overwrite the running
        // one's instruction pointer and stack.
        SSystem::DebugPrint("call-back refused: the machine's call-back thread is busy (#%d)\n",
                            method);
        return 0;
    }
    BusyMark busy(vm);
    // Callers leave slot 0 as a placeholder; the method gets its own interface object there.
    args[0] = target.interface;
    if (copyCount == 0)
        return vm->CallVirtual(target.interface, method, args, count);
    // The context stays locked from the first push until after FreeStack, so the copies keep their
    // place while the method runs.
    ThreadObject* thread = vm->LockMainContext();
    if (!thread) {
        // The unlock is paired with LockMainContext even when that gave no thread.
        vm->UnlockMainContext(thread);
        return 0;
    }
    const int pushed = PushCopies(vm, thread, args, copies, copyCount);
    if (pushed < 0) {
        vm->UnlockMainContext(thread);
        return 0;
    }
    const u64 result = vm->CallVirtual(target.interface, method, args, count);
    // Reading back has to precede FreeStack, which gives up the memory behind each copy's address.
    if (readBack)
        readBack(target.owner, copies, readBackData);
    thread->FreeStack(pushed);
    vm->UnlockMainContext(thread);
    return result;
}

namespace window_events {

namespace {

// Keeps the sign when a 32-bit value fills a 64-bit slot: -1 becomes 0xFFFFFFFFFFFFFFFF, not
// 0x00000000FFFFFFFF.
u64 Signed(i32 value) {
    return static_cast<u64>(static_cast<i64>(value));
}

// A window event: {interface, owner, values...}.
u64 Event(const CallbackTarget& target, int method, std::initializer_list<u64> values) {
    // Slot 0 is filled in by CallWindowScript. Six slots remain for values; the longest event,
    // MouseWheel, uses four and so passes a count of 6.
    u64 args[8] = {0, target.OwnerReference()};
    int count = 2;
    for (u64 value : values)
        args[count++] = value;
    return CallWindowScript(target, method, args, count);
}

// The composition-window record in script memory.
struct ScriptCompositionWindow {
    u8 head[40];
    u64 faceName;
    u8 reserved[128];
};
// 40 + 8 + 128 bytes. The read-back maps 176 bytes and copies sizeof, so the two numbers must stay
// equal.
static_assert(sizeof(ScriptCompositionWindow) == 176);

struct ScriptCompositionString {
    u32 kind;
    u32 reserved;
    // Falls at offset 8, the pointerOffset that CompositionString gives; moving the field means
    // changing both.
    u64 text;
    u32 reserved2;
    u32 length;
};
static_assert(sizeof(ScriptCompositionString) == 24);

// Fetches the record, as the script left it, into the pair behind data. Clearing the pair's
// machine tells CompositionWindow that there is nothing to take over; the script's answer is still
// returned.
void ReadCompositionWindow(Object*, CallbackCopy* copies, void* data) {
    auto* outcome = static_cast<std::pair<StandardVM*, ScriptCompositionWindow>*>(data);
    const void* record = outcome->first->MapPointer(copies[0].address, 176);
    if (record)
        std::memcpy(&outcome->second, record, sizeof outcome->second);
    else
        outcome->first = nullptr;  // moved away: the engine's record stays
}

}  // namespace

// Method numbers count within one script interface, so the target must hold the interface for this
// kind of event: Paint, Timer, MouseMove, KeyDown, Character and Command each call method 0.
void Paint(const CallbackTarget& target, u64 renderContext) {
    (void)Event(target, 0, {renderContext});
}
void Timer(const CallbackTarget& target, u64 tick) {
    (void)Event(target, 0, {tick});
}
bool MouseMove(const CallbackTarget& target, i32 x, i32 y, u64 buttons) {
    return Event(target, 0, {Signed(x), Signed(y), buttons}) != 0;
}
void MouseLeave(const CallbackTarget& target, u64 buttons) {
    (void)Event(target, 1, {buttons});
}
bool MouseWheel(const CallbackTarget& target, i32 delta, i32 x, i32 y, u64 buttons) {
    return Event(target, 2, {Signed(delta), Signed(x), Signed(y), buttons}) != 0;
}
bool ButtonDown(const CallbackTarget& target, i32 x, i32 y, u64 buttons) {
    return Event(target, 3, {Signed(x), Signed(y), buttons}) != 0;
}
bool ButtonUp(const CallbackTarget& target, i32 x, i32 y, u64 buttons) {
    return Event(target, 4, {Signed(x), Signed(y), buttons}) != 0;
}
bool DoubleClick(const CallbackTarget& target, i32 x, i32 y, u64 buttons) {
    return Event(target, 5, {Signed(x), Signed(y), buttons}) != 0;
}
bool KeyDown(const CallbackTarget& target, u32 virtualKey, u64 shiftState) {
    return Event(target, 0, {virtualKey, shiftState}) != 0;
}
bool KeyUp(const CallbackTarget& target, u32 virtualKey, u64 shiftState) {
    return Event(target, 1, {virtualKey, shiftState}) != 0;
}
void FocusGained(const CallbackTarget& target) {
    (void)Event(target, 2, {});
}
void FocusLost(const CallbackTarget& target) {
    (void)Event(target, 3, {});
}
bool Character(const CallbackTarget& target, char16_t character) {
    return Event(target, 0, {u64{character}}) != 0;
}

bool CompositionWindow(const CallbackTarget& target, ZerovaGL::ZGLIMECompositionLayout* layout) {
    // The face name starts at 0 and not at the layout's own font. A script that answers true
    // without setting it therefore leaves layout->fontFace null.
    ScriptCompositionWindow record{};
    std::memcpy(record.head, layout, sizeof record.head);
    u64 args[3] = {0, target.OwnerReference(), 0};
    CallbackCopy copy;
    copy.data = &record;
    copy.size = sizeof record;
    copy.slot = 2;
    std::pair<StandardVM*, ScriptCompositionWindow> outcome{StandardMachine(target.machine), {}};
    const bool handled =
        CallWindowScript(target, 1, args, 3, &copy, 1, ReadCompositionWindow, &outcome) != 0;
    if (handled && outcome.first) {
        std::memcpy(layout, outcome.second.head, sizeof outcome.second.head);
        // The face name stays where the script keeps it.
        layout->fontFace = outcome.second.faceName
                               ? static_cast<const char16_t*>(
                                     outcome.first->MapPointer(outcome.second.faceName, 2))
                               : nullptr;
    }
    return handled;
}

bool CompositionEnded(const CallbackTarget& target) {
    return Event(target, 2, {}) != 0;
}

bool CompositionString(const CallbackTarget& target, const ZerovaGL::ZGLIMECompositionText* text) {
    // The text is pushed first, without an argument slot; the record follows with that text's
    // address written into it. In the other order the pointsAt < i test would fail and the text
    // field would stay 0.
    ScriptCompositionString record{};
    record.kind = static_cast<u32>(text->flags);
    record.length = static_cast<u32>(text->length);
    u64 args[3] = {0, target.OwnerReference(), 0};
    CallbackCopy copies[2];
    copies[0].data = text->text;
    copies[0].text = true;
    copies[1].data = &record;
    copies[1].size = sizeof record;
    copies[1].slot = 2;
    copies[1].pointsAt = 0;
    copies[1].pointerOffset = 8;
    return CallWindowScript(target, 3, args, 3, copies, 2) != 0;
}

bool Command(const CallbackTarget& target, const char16_t* name, i64 first, i64 second) {
    u64 args[5] = {0, target.OwnerReference(), 0, static_cast<u64>(first),
                   static_cast<u64>(second)};
    CallbackCopy copy;
    copy.data = name;
    copy.text = true;
    copy.slot = 2;
    return CallWindowScript(target, 0, args, 5, &copy, 1) != 0;
}

}  // namespace window_events

void ScriptPaintCaller::OnPaint(ZerovaGL::ZGLAbstractWindow*,
                                ZerovaGL::ZGLPaintContextInterface* context) {
    // Held across both steps, so the context set on the wrapper is the one the script paints with.
    // CallWindowScript takes the lock again on this thread, so it must be one that nests.
    SSystem::ProcessLockScope graphics;
    if (!target.owner || target.interface == 0 || !StandardMachine(target.machine))
        return;
    // The script reaches the context through the window's render-context
    // object, which keeps pointing at it after the call.
    if (renderContext != 0) {
        MachineLock hold(target.machine);
        // The handle is the upper half of the reference: 0x0000000500000000 names object 5. A
        // handle without an object, or with one of another class, only skips the update; Paint is
        // still called.
        Object* object = target.machine->GetObject(static_cast<u32>(renderContext >> 32));
        auto* wrapper = object ? static_cast<RenderContextObject*>(
                                     object->DynamicCast(&RenderContextObject::classInfo))
                               : nullptr;
        if (wrapper)
            wrapper->SetRenderContext(
                SSystem::DynamicCast<ZerovaGL::S3DRenderContextInterface>(context));
    }
    window_events::Paint(target, renderContext);
}

bool ScriptMouseCaller::OnMouseMove(ZerovaGL::ZGLAbstractWindow*, i32 x, i32 y, u64 buttons,
                                    void*) {
    return window_events::MouseMove(target, x, y, buttons);
}
void ScriptMouseCaller::OnMouseLeave(ZerovaGL::ZGLAbstractWindow*, u64 buttons, void*) {
    window_events::MouseLeave(target, buttons);
}
bool ScriptMouseCaller::OnMouseWheel(ZerovaGL::ZGLAbstractWindow*, i32 delta, i32 x, i32 y,
                                     u64 buttons, void*) {
    return window_events::MouseWheel(target, delta, x, y, buttons);
}
bool ScriptMouseCaller::OnButtonDown(ZerovaGL::ZGLAbstractWindow*, i32 x, i32 y, u64 buttons,
                                     void*) {
    return window_events::ButtonDown(target, x, y, buttons);
}
bool ScriptMouseCaller::OnButtonUp(ZerovaGL::ZGLAbstractWindow*, i32 x, i32 y, u64 buttons, void*) {
    return window_events::ButtonUp(target, x, y, buttons);
}
bool ScriptMouseCaller::OnButtonDblClk(ZerovaGL::ZGLAbstractWindow*, i32 x, i32 y, u64 buttons,
                                       void*) {
    return window_events::DoubleClick(target, x, y, buttons);
}

namespace {

// Passes the procedure object alone, without the owner's reference. The owner must be set all the
// same, since CallWindowScript calls nothing without one.
void CallProcedure(const CallbackTarget& target, int method) {
    u64 args[1] = {0};
    (void)CallWindowScript(target, method, args, 1);
}

}  // namespace

void ScriptProcedureCaller::OnBegin() {
    CallProcedure(target, 1);
}

NBXError ScriptProcedureCaller::Run() {
    // The method's result is dropped, and a call that was refused also ends in success.
    CallProcedure(target, 0);
    return NBX_SUCCESS;
}

void ScriptProcedureCaller::OnEnd() {
    CallProcedure(target, 2);
    // Comes last, as the call before it still reads target; no member may be touched afterwards.
    delete this;
}

}  // namespace ULCZerova2
