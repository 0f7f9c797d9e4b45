/*
 * Runs a script object's methods on a script stack held in the object's own buffer. Virtual slot 1
 * is the initialiser, slot 0 the body and slot 2 the finaliser; `phase` records which one is under
 * way. BeginThread runs them on an OS thread through RunProcedure, while BeginFrameThread and
 * ContinueFrameThread run them in slices on the caller's thread. Both begin calls first use Abort
 * to end an earlier run. Suspend, Run and EndSuspend coordinate through the run mode,
 * suspendRequested and the process-wide critical section.
 */
#include "vm/machine/thread_object.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/script_stack.h"
#include "runtime/thread/thread.h"
#include "vm/object/stream_io.h"
#include "vm/object/virtual_machine.h"
#include "vm/processor/exclusive.h"

const NBXClassInfo ULCZerova2::ThreadObject::classInfo = {
    "ULCZerova2::ThreadObject", &ULCZerova2::BufferObject::classInfo, nullptr};

std::atomic<void (*)(ULCZerova2::ThreadObject*, u32)> ULCZerova2::ThreadObject::methodStepHook{
    nullptr};

namespace ULCZerova2 {

using namespace ULCZerova2Processor;

namespace {

// Reads the 64-bit word at a script address under the machine's lock.
bool ReadWord(VirtualMachine* vm, u64 address, u64& out) {
    const void* p = vm ? vm->MapPointer(address, 8) : nullptr;
    if (!p)
        return false;
    // Copied rather than read through a cast pointer, since a script address need not be aligned.
    std::memcpy(&out, p, 8);
    return true;
}

}  // namespace

// Copies UTF-16 text up to its zero unit or the end of the memory block. False means the address
// cannot be read, and `out` is then empty; true with an empty `out` is a real empty text.
bool ReadScriptText(Context* context, u64 address, std::u16string& out) {
    out.clear();
    MemoryBlockInfo block = {};
    const u32 offset = static_cast<u32>(address);
    if (!context || !context->translate ||
        !context->translate(context, &block, offset, static_cast<u32>(address >> 32)) ||
        !block.host || !BlockHolds(block, offset, 2))
        return false;
    // The host pointer stands for offset block.base, not for offset 0, so the index starts from
    // the difference.
    const u32 start = offset - block.base;
    // A lone last byte is ignored: in a block of 7 bytes read from 0, the units at 0, 2 and 4 are
    // taken.
    for (u32 at = start; at + 2 <= block.length; at += 2) {
        char16_t unit;
        std::memcpy(&unit, block.host + at, 2);
        if (unit == 0)
            break;
        out.push_back(unit);
    }
    return true;
}

// Aligns the object to 16 bytes and keeps the raw pointer in the word before it. The 24 extra
// bytes cover 8 for that word and up to 15 for rounding: a raw address ending in 0x10 gives 0x18,
// rounded to 0x20, with the pointer at 0x18. Being noexcept, a null return makes `new` yield null
// without running the constructor.
void* ThreadObject::operator new(std::size_t bytes) noexcept {
    void* raw = Object::operator new(bytes + 24);
    if (!raw)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw) + 8;
    auto* place = reinterpret_cast<void**>((start + 15) & ~std::uintptr_t{15});
    place[-1] = raw;
    return place;
}

// Fetches the raw pointer stored by operator new; the aligned address itself was not what the
// allocator returned.
void ThreadObject::operator delete(void* block) noexcept {
    if (block)
        Object::operator delete(static_cast<void**>(block)[-1]);
}

bool ThreadObject::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || BufferObject::IsKindOf(record);
}

void* ThreadObject::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo)
        return static_cast<Object*>(this);
    return BufferObject::DynamicCast(record);
}

ThreadObject::ThreadObject() {
    NBX_IGNORE_STATUS(suspendedEvent.Create(true, false),
                      "the run mode tells suspension; the event only lets others wait");
}

// The OS thread uses this object's context and stack, so its end is awaited before they go.
ThreadObject::~ThreadObject() {
    NBX_IGNORE_STATUS(Abort(), "refused only on its own thread, which then ends by itself");
    suspendedEvent.Close();
}

// Prepares the context for a new run with an empty stack, which grows down from kStackEnd. The
// handle comes first because the stack address contains it, and a restarted thread keeps the one
// it has. The machine is told last, when the context is complete.
void ThreadObject::AttachMachine(VirtualMachine* vm) {
    if (!handle && vm)
        vm->NewReference(this, 3);
    context.Reset(u64{handle} << 32 | kStackEnd);
    context.machine = vm;
    context.thread = this;
    if (vm)
        vm->OnThreadAttached(this);
}

// Calls a script function and keeps executing until it finishes, so a sleep inside it does not end
// the call. An abort returns null like a success; callers that care must test `aborting`.
const char16_t* ThreadObject::Call(u32 offset, u32 codeHandle, const u64* args, int count) {
    const u32 spBefore = context.SpOffset();
    if (const char16_t* m = CallFunction(offset, codeHandle, args, count))
        return m;
    if (context.LoadRunMode() == kRunFinished)
        return nullptr;
    while (context.LoadRunMode() != kRunFinished) {
        if (const char16_t* m = Execute()) {
            if (context.machine)
                context.machine->ReportUnhandledException(&context, m);
            return m;
        }
        if (aborting.load())
            return nullptr;
    }
    // Drops arguments still on the stack. With two arguments, SP goes from 0x1000 to 0xFF0 and 16
    // is added back; if SP is already at its old place, nothing is done.
    if (count > 0 && context.SpOffset() < spBefore)
        context.SetSpOffset(context.SpOffset() + 8 * static_cast<u32>(count));
    return nullptr;
}

// The object's first word is the address of its method table, whose entries are 8 bytes each, so
// slot 2 is at table + 16. An entry holds the function's offset in the low half and the code
// handle in the high half. An unreadable object or slot is only logged and returns null, so the
// caller goes on as after a normal call.
const char16_t* ThreadObject::CallVirtualMethod(u32 objectOffset, u32 objectHandle, int slot,
                                                const u64* args, int count) {
    VirtualMachine* vm = context.machine;
    const u64 object = u64{objectHandle} << 32 | objectOffset;
    u64 table = 0, function = 0;
    if (!ReadWord(vm, object, table)) {
        SSystem::DebugPrint("invalid object %08X:%08X to call virtual #%d\n", objectHandle,
                            objectOffset, slot);
        return nullptr;
    }
    if (!ReadWord(vm, table + 8 * static_cast<u64>(static_cast<u32>(slot)), function)) {
        SSystem::DebugPrint("invalid index %08X:%08X to call virtual #%d\n", objectHandle,
                            objectOffset, slot);
        return nullptr;
    }
    return Call(static_cast<u32>(function), static_cast<u32>(function >> 32), args, count);
}

const char16_t* ThreadObject::EndFrameThread(const char16_t* message) {
    if (context.machine)
        context.machine->ReportUnhandledException(&context, message);
    // With `entry` at 0, ContinueFrameThread has nothing more to run.
    entry = 0;
    return message;
}

// Executes until the body sleeps, which ends this frame, or finishes, which leads on to the
// finaliser.
const char16_t* ThreadObject::RunToFrameEnd() {
    while (context.LoadRunMode() != kRunFinished && context.LoadRunMode() != kRunSleeping) {
        if (const char16_t* m = Execute())
            return EndFrameThread(m);
    }
    if (context.LoadRunMode() == kRunSleeping)
        return nullptr;
    return RunFinalizer();
}

// Removes the body's argument if it is still on the stack, then runs slot 2 to its end within this
// frame, even if it sleeps. `entry` is cleared afterwards, marking the frame thread as over.
const char16_t* ThreadObject::RunFinalizer() {
    NBX_IGNORE_STATUS(FreeStack(static_cast<int>(frameArgumentSlots)),
                      "the finaliser starts from the frame whatever is left");
    frameArgumentSlots = 0;
    const u64 object = entry;
    phase = kPhaseFinalizer;
    const char16_t* m =
        CallVirtualMethod(static_cast<u32>(object), static_cast<u32>(object >> 32), 2, &object, 1);
    phase = kPhaseIdle;
    entry = 0;
    return m;
}

NBXError ThreadObject::StartOsThread() {
    auto* thread = new SSystem::SThread;
    if (!thread)
        return 1;
    // Stored before Start because the new thread's Run compares it with the current thread to know
    // that it is on its own.
    osThread = thread;
    return thread->Start(&procedure_, SSystem::kScriptStackBytes);
}

const char16_t* ThreadObject::BeginThread(Context* caller, u64 object) {
    if (!Abort()) {
        caller->r[kRegAcc] = 1;  // a thread cannot restart itself
        return nullptr;
    }
    // The context is reset with running code held off.
    EnterExclusive();
    AttachMachine(caller->machine);
    LeaveExclusive();
    // Both are set before the thread starts: RunMethods reads the object from `entry` and takes an
    // idle phase as a fresh start.
    entry = object;
    phase = kPhaseIdle;
    const NBXError started = StartOsThread();
    caller->r[kRegAcc] = static_cast<u64>(static_cast<i64>(static_cast<i32>(started)));
    return nullptr;
}

NBXError ThreadObject::RunProcedure() {
    const NBXError result = RunMethods();
    // `phase` is 0: the context is no longer touched. A suspender that
    // asked while the last method ended waits for this.
    SSystem::SCriticalSectionLock hold(SSystem::ProcessCriticalSection);
    // If the thread ended without passing through Run again, nobody else would answer the
    // suspender, and it would sit out its full 10 seconds.
    if (suspendRequested)
        NBX_IGNORE_STATUS(suspendedEvent.Set(), "the suspender's wait has a time-out");
    return result;
}

// Runs initialiser, body and finaliser in turn and returns 1 if a message was left over, else 0.
// An initialiser that fails or is aborted ends the run with 1 and no finaliser; a failed body
// still gets its finaliser, an aborted one does not.
NBXError ThreadObject::RunMethods() {
    const char16_t* last = nullptr;
    const u64 object = entry;
    const u32 objectOffset = static_cast<u32>(object),
              objectHandle = static_cast<u32>(object >> 32);
    if (phase != kPhaseIdle) {
        // Restored while running: go on where it stopped.
        const char16_t* m = Execute();
        if (m && phase == kPhaseInitializer) {
            phase = kPhaseIdle;
            return 1;
        }
        // The interrupted method was called with one argument of 8 bytes. The Call that would have
        // dropped it is not on this thread's host stack, so it is dropped here.
        if (context.LoadRunMode() == kRunFinished)
            context.SetSpOffset(context.SpOffset() + 8);
        switch (phase.load()) {
            case kPhaseBody:
                phase = kPhaseFinalizer;
                last = CallVirtualMethod(objectOffset, objectHandle, 2, &object, 1);
                phase = kPhaseIdle;
                return last ? 1 : 0;
            case kPhaseFinalizer:
                phase = kPhaseIdle;
                return 0;
            // The initialiser was interrupted and is now done: the body below comes next.
            default:
                break;
        }
    } else {
        phase = kPhaseInitializer;
        AtMethodStep(kPhaseInitializer);
        last = CallVirtualMethod(objectOffset, objectHandle, 1, &object, 1);
        // An aborted call returns null, so the flag has to be tested as well.
        if (last || aborting) {
            phase = kPhaseIdle;
            return 1;
        }
    }
    phase = kPhaseBody;
    AtMethodStep(kPhaseBody);
    last = CallVirtualMethod(objectOffset, objectHandle, 0, &object, 1);
    if (!aborting) {
        phase = kPhaseFinalizer;
        AtMethodStep(kPhaseFinalizer);
        // A message from the finaliser replaces the body's, but a quiet finaliser does not hide
        // that the body failed.
        if (const char16_t* m = CallVirtualMethod(objectOffset, objectHandle, 2, &object, 1))
            last = m;
        AtMethodStep(kPhaseIdle);
    }
    phase = kPhaseIdle;
    return last ? 1 : 0;
}

// Runs the initialiser to its end and the body up to its first sleep, all on the caller's thread.
// The accumulator becomes 5 while the body has more to do, 0 when everything is over, and 1 when a
// thread tries to restart itself.
const char16_t* ThreadObject::BeginFrameThread(Context* caller, u64 object, u32 stackSize) {
    if (!Abort()) {
        caller->r[kRegAcc] = 1;
        return nullptr;
    }
    EnterExclusive();
    bool grown = true;
    // Rounded up to 16 and held to the largest stack: 1000 becomes 1008. An existing larger stack
    // is kept.
    const u32 wanted = std::min<u32>((stackSize + 15) & ~u32{15}, kStackEnd);
    if (size < wanted) {
        MachineLock hold(caller->machine);
        // The second argument keeps the top of the buffer at kStackEnd whatever its size. The old
        // contents do not matter, since AttachMachine empties the stack.
        grown = Resize(wanted, kStackEnd - wanted) == 0;
    }
    AttachMachine(caller->machine);
    LeaveExclusive();
    // Returned only now so that the barrier has been left on every path.
    if (!grown)
        return u"スタックオーバーフロー例外が発生しました";
    entry = object;
    phase = kPhaseIdle;
    caller->r[kRegAcc] = 5;
    const u32 objectOffset = static_cast<u32>(object),
              objectHandle = static_cast<u32>(object >> 32);
    phase = kPhaseInitializer;
    if (const char16_t* m = CallVirtualMethod(objectOffset, objectHandle, 1, &object, 1)) {
        phase = kPhaseIdle;
        entry = 0;
        return m;
    }
    phase = kPhaseBody;
    // The body's argument stays on the stack while it sleeps; this count tells RunFinalizer how
    // many slots to free.
    frameArgumentSlots = 1;
    // The initialiser above is looped to its end by Call, whereas this call may come back with the
    // body asleep, which is what splits it into frames.
    if (const char16_t* m = CallVirtual(objectOffset, objectHandle, 0, &object, 1)) {
        phase = kPhaseIdle;
        entry = 0;  // the call reported it already
        return m;
    }
    if (context.LoadRunMode() == kRunSleeping)
        return nullptr;
    if (context.LoadRunMode() == kRunFinished)
        frameArgumentSlots = 0;  // the call dropped its argument
    const char16_t* m = RunToFrameEnd();
    if (m)
        return m;
    caller->r[kRegAcc] = context.LoadRunMode() == kRunSleeping ? 5 : 0;
    return nullptr;
}

// Runs the next slice of a frame thread. With `entry` at 0 there is none, and the accumulator is
// left alone.
const char16_t* ThreadObject::ContinueFrameThread(Context* caller) {
    if (entry == 0)
        return nullptr;
    caller->r[kRegAcc] = 5;
    if (osThread) {
        // The context runs freely on a thread of its own (started so, or
        // restored while running freely): the caller must not run it too.
        // r0 tells whether that run is still under way (5) or over (0).
        if (!IsRunning())
            caller->r[kRegAcc] = 0;
        return nullptr;
    }
    if (const char16_t* m = Execute())
        return EndFrameThread(m);
    // A body that ends here leaves its argument on the stack (only the call
    // that started it drops it, when the body ends inside that call): the
    // finaliser step frees it.
    if (context.LoadRunMode() != kRunSleeping) {
        if (const char16_t* m = RunToFrameEnd())
            return m;
    }
    caller->r[kRegAcc] = context.LoadRunMode() == kRunSleeping ? 5 : 0;
    return nullptr;
}

// Raises the message in this thread's context, or hands it back to be raised in the caller when
// this context cannot be stopped or does not take it.
const char16_t* ThreadObject::ThrowException(Context* caller, u64 messageAddress) {
    std::u16string text;
    if (!ReadScriptText(caller, messageAddress, text))
        text.clear();
    // A context running on another thread is suspended first: its IP and
    // exception record may change only while it sits still.
    bool acknowledged = true;
    u32 previous = context.LoadRunMode();
    // Suspension is needed only if the context is running on an OS thread other than this one; a
    // finished or sleeping context is left as it is.
    const bool elsewhere = osThread && osThread != SSystem::GetCurrentThread() && IsRunning() &&
                           previous == kRunRunning;
    if (elsewhere)
        previous = Suspend(&acknowledged);
    const char16_t* result = nullptr;
    if (acknowledged && !RaiseException(text.c_str()))
        result = nullptr;
    else {
        // The message is passed through the caller's context because `text` is gone once this
        // method returns.
        caller->SetMessage(text.c_str());
        result = caller->message;
    }
    // Also done when the suspension was not confirmed, since the request must still be withdrawn.
    if (elsewhere)
        EndSuspend(previous);
    return result;
}

// False as soon as the phase is idle, even if the OS thread is still winding down, and false for
// frame threads, which have none.
bool ThreadObject::IsRunning() {
    return phase != kPhaseIdle && osThread && osThread->IsRunning();
}

// Ends the OS thread, waiting as long as it takes, and detaches the context from its machine. It
// refuses only on the thread's own stack, where it would wait for itself.
bool ThreadObject::Abort() {
    if (osThread) {
        if (osThread == SSystem::GetCurrentThread())
            return false;
        SSystem::DebugPrint("aborting thread #%08X...\n", handle);
        // Asked again every second because the thread may overwrite the run mode, as Run does when
        // it stores kRunRunning.
        do {
            aborting = true;
            context.StoreRunMode(kRunFinished);
            context.RaiseState(kStateRunModeChange);
        } while (osThread->Wait(1000) != 0);
        SSystem::DebugPrint("aborted thread #%08X\n", handle);
        delete osThread;
        osThread = nullptr;
        aborting = false;
        // The thread a suspender waited for has ended: a new one must not
        // wait for it to let go.
        suspendRequested = false;
    }
    // Only after the thread has ended, since running code still uses the context's machine.
    if (context.machine) {
        context.machine->OnThreadDetached(this);
        context.machine = nullptr;
        context.thread = nullptr;
    }
    return true;
}

// Asks the OS thread to stand still and waits up to 10 seconds for its answer. The result is the
// mode to hand to EndSuspend. If there is nothing to suspend, it is just the current mode and
// `acknowledged` stays false.
u32 ThreadObject::Suspend(bool* acknowledged) {
    if (acknowledged)
        *acknowledged = false;
    SSystem::ProcessCriticalSection.Lock();
    u32 mode = context.LoadRunMode();
    if (phase != kPhaseIdle && mode <= kRunSleeping && mode != kRunSuspended && osThread &&
        osThread != SSystem::GetCurrentThread() && osThread->IsRunning()) {
        // A signal left from an earlier suspension must not answer this one
        // (one still asked shares its answer).
        if (!suspendRequested)
            NBX_IGNORE_STATUS(suspendedEvent.Reset(), "the run mode tells suspension");
        suspendRequested = true;
        // Only a running loop is stopped through the run mode. The thread
        // may end its function meanwhile (run mode 0, stored outside the
        // lock): then the mode stays its own, for the steps that read it,
        // and the thread holds before it runs again.
        bool changed = false;
        if (mode == kRunRunning) {
            // If the mode is no longer kRunRunning, the exchange fails and puts the mode it found
            // into `mode`, so a finished thread is not marked as suspended.
            changed = std::atomic_ref<u32>(context.runMode)
                          .compare_exchange_strong(mode, kRunSuspended, std::memory_order_acq_rel);
        }
        // Left before the wait, because the thread needs this section in Run to see the request.
        SSystem::ProcessCriticalSection.Unlock();
        if (changed)
            context.RaiseState(kStateRunModeChange);
        if (suspendedEvent.Wait(10000) != 0)
            SSystem::DebugPrint("failed to suspend Zerova2VM thread.\n");
        else if (acknowledged)
            *acknowledged = true;
        // A thread that ended its function after all, or was aborted, holds
        // in the mode it stored over the suspension: that is the one to keep.
        if (changed && context.LoadRunMode() != kRunSuspended)
            mode = context.LoadRunMode();
        return mode;
    }
    SSystem::ProcessCriticalSection.Unlock();
    return mode;
}

// Restores the mode before withdrawing the request, both under the section that Run takes, so a
// held thread goes on only with the right mode in place.
void ThreadObject::EndSuspend(u32 mode) {
    SSystem::SCriticalSectionLock hold(SSystem::ProcessCriticalSection);
    if (context.LoadRunMode() != mode)
        context.SetRunMode(mode);
    suspendRequested = false;
}

u32 ThreadObject::Run() {
    // Frame threads and the machine's contexts run on their callers'
    // threads: no suspender asks them.
    if (!osThread || osThread != SSystem::GetCurrentThread())
        return ContextShell::Run();
    SSystem::ProcessCriticalSection.Lock();
    // Checked again after each hold, as another suspender may have asked meanwhile. The section is
    // not held while holding still, because EndSuspend needs it.
    while (suspendRequested) {
        SSystem::ProcessCriticalSection.Unlock();
        HoldWhileSuspendRequested();
        if (aborting)
            return 0;
        SSystem::ProcessCriticalSection.Lock();
    }
    // On a count of 5 the context stays asleep and the loop is not entered.
    if (context.LoadRunMode() == kRunSleeping && CountSleepFrame() == 5) {
        SSystem::ProcessCriticalSection.Unlock();
        return 0;
    }
    // Stored under the section, so a suspender either has its request seen above or finds
    // kRunRunning to exchange; it cannot fall between the two.
    context.StoreRunMode(kRunRunning);
    SSystem::ProcessCriticalSection.Unlock();
    return RunLoop();
}

// Answers the suspender, then polls until the request is withdrawn. An abort ends the hold too, or
// Abort would wait for a thread that never moves.
void ThreadObject::HoldWhileSuspendRequested() {
    NBX_IGNORE_STATUS(suspendedEvent.Set(), "the suspender's wait has a time-out");
    while (suspendRequested && !aborting)
        nbx::platform::SleepMilliseconds(10);
    NBX_IGNORE_STATUS(suspendedEvent.Reset(), "the flag decides; the event only wakes");
}

// The counterpart for a context stopped through its run mode. Abort ends this as well, because it
// stores kRunFinished.
int ThreadObject::WaitWhileSuspended() {
    NBX_IGNORE_STATUS(suspendedEvent.Set(), "the run mode decides; the event only wakes");
    while (context.LoadRunMode() == kRunSuspended)
        nbx::platform::SleepMilliseconds(10);
    NBX_IGNORE_STATUS(suspendedEvent.Reset(), "the run mode decides; the event only wakes");
    return 0;
}

// Returns 1 at once when there is no OS thread, as for a frame thread.
NBXError ThreadObject::Wait(u64 milliseconds) {
    return osThread ? osThread->Wait(milliseconds) : 1;
}

MemoryBlockInfo* ThreadObject::QueryMemoryBlock(MemoryBlockInfo* info) {
    return DescribeBuffer(*this, info);
}

const char16_t* ThreadObject::GetScriptClassName() {
    return u"SSystem::Thread";
}

// Enlarges the stack downwards until it covers SP and returns the flags without the extension bit,
// plus the overflow bit if that fails. The context's own state is changed in the same way.
u32 ThreadObject::ExtendStack(u32 flags) {
    context.ClearState(kStateStackExtension);
    flags &= ~u32{kStateStackExtension};
    const u32 sp = context.SpOffset();
    // An SP pushed below 0 wraps to a huge value and is caught here.
    if (sp > kStackEnd) {
        context.RaiseState(kStateStackOverflow);
        return flags | kStateStackOverflow;
    }
    VirtualMachine* vm = context.machine;
    // The bytes from the stack's top down to the start of SP's 4096-byte page. With a size of
    // 4096, an equal default and 20480 needed, doubling goes 8192, 16384, 32768.
    const u32 floor = kStackEnd - (sp & ~u32{4095});
    const u32 defaultSize = vm ? vm->GetDefaultStackSize() : 4096;
    u64 newSize = std::max<u64>(u64{size} * 2, defaultSize);
    // Doubling 0 would never reach the floor.
    if (newSize == 0)
        newSize = 4096;
    while (newSize < floor)
        newSize *= 2;
    bool grown = false;
    if (newSize <= kStackEnd) {
        EnterExclusive();
        {
            MachineLock hold(vm);
            const u32 oldSize = size;
            // Stack contents belong at the top of the buffer, so they are set aside and put back
            // at its new end. From 4096 to 8192, the old bytes land at index 4096 and the lower
            // half is zeroed. The base moves down by the same amount, so script addresses stay
            // valid.
            std::vector<unsigned char> old(data, data + oldSize);
            const u32 n = static_cast<u32>(newSize);
            grown = Resize(n, kStackEnd - n) == 0;
            if (grown) {
                std::memset(data, 0, n - oldSize);
                if (oldSize)
                    std::memcpy(data + (n - oldSize), old.data(), oldSize);
            }
        }
        LeaveExclusive();
    }
    if (!grown) {
        context.RaiseState(kStateStackOverflow);
        return flags | kStateStackOverflow;
    }
    return flags;
}

u64 ThreadObject::GetLocalStorage(const std::u16string& name) const {
    // A binary search, which relies on SetLocalStorage keeping the entries sorted by name.
    auto it = std::lower_bound(localStorage.begin(), localStorage.end(), name,
                               [](const auto& e, const std::u16string& n) { return e.first < n; });
    return it != localStorage.end() && it->first == name ? it->second : 0;
}

u64 ThreadObject::SetLocalStorage(const std::u16string& name, u64 value) {
    auto it = std::lower_bound(localStorage.begin(), localStorage.end(), name,
                               [](const auto& e, const std::u16string& n) { return e.first < n; });
    if (it != localStorage.end() && it->first == name)
        return std::exchange(it->second, value);
    // The search gave the first entry not below the name, so inserting there keeps the order.
    localStorage.insert(it, {name, value});
    return 0;
}

}  // namespace ULCZerova2
